// The document's root: an endless loop over slides, each one picture (its image
// layer), the visual effects drawn over it and the sounds that play with it.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "audio/audio_file.h"
#include "document/document_object.h"
#include "drawing/image_layer.h"
#include "params/media_param.h"
#include "effect/effect_bases.h"

namespace saverloom {

class DS_SlideContainer : public DS_IOF_Item {
  SL_DOCUMENT_CLASS(DS_SlideContainer, 4);

  DS_SlideContainer();
  DS_SlideContainer(const DS_SlideContainer&) = delete;
  DS_SlideContainer& operator=(const DS_SlideContainer&) = delete;

  // Once, after the load: makes every effect's runtime object and drops the descriptions.
  // Binds the slide to `unit` and makes its effects' runtimes there.
  void Instantiate(UnitContext& unit);
  // Slide start: every visual effect's time line from zero.
  void Begin();
  void SetSoundsActive(bool on);
  // The camera, then each effect with the local time its time line gives.
  void AdvanceTime(float t);
  // The picture, the effects (with scene copies where asked) and the borders.
  void Draw(int a);
  // Around a device reset: the layer's targets and every effect's default-pool objects.
  void ReleaseDeviceObjects();
  void RestoreDeviceObjects();
  void SetPicturePosition(int mode) { layer->SetPlacement(mode); }
  void SetViewSize(int width, int height) { layer->SetTargetSize(width, height); }
  // Seconds from the start of the fade-in to the end of the fade-out.
  float TotalSeconds() const;

  MediaParamT<unsigned int> fadeInSeconds{1};
  MediaParamT<unsigned int> fadeOutSeconds{1};
  MediaParamT<unsigned int> showSeconds{10};
  MediaParamT<int> further{0};
  MediaParamTB<ds_string> name;
  TimeParam duration{1000};
  std::unique_ptr<DS_2D_Light> layer;
  std::vector<std::unique_ptr<DS_ABObj>> effects;
  std::vector<std::unique_ptr<DS_ABObj>> sounds;
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> effectDescriptions;
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> soundDescriptions;
};

class DS_SlideShow_Light final : public DS_IOF_Item {
  SL_DOCUMENT_CLASS(DS_SlideShow_Light, 1);

  void InstantiateAll(UnitContext& unit);
  void SetPicturePositionAll(int mode);
  // Advances the show to show time `t`: starts the next slide when the current
  // one's time is up and sets the darkness of the fade.
  void AdvanceTime(float t);
  void StartSlide();
  // The current slide, then the fade overlay.
  void Render(int a);
  // Whether the next Render may draw anything else than the last one did: another slide or
  // darkness, a layer that moves or animates, an effect that may change.
  bool MayChangeScreen() const;
  void ReleaseDeviceObjects();
  void RestoreDeviceState();
  // The whole back buffer as a quad.
  Quad4& GetScreenQuad(Quad4& out) const;

  std::vector<std::unique_ptr<DS_SlideContainer>> slides;
  std::vector<std::unique_ptr<DS_AudioFile>> audioFiles;
  DS_SlideContainer* currentSlide = nullptr;
  float slideStartTime = 0.0f;
  unsigned int nextSlideIndex = 1;
  std::unique_ptr<FadeOverlay> overlay;  // absent until the show starts

 private:
  bool SlideMayChange() const;  // the current slide's layer or an effect of it
  UnitContext* unit_ = nullptr;  // the unit the show was instantiated for
  // What the last Render drew.
  const DS_SlideContainer* renderedSlide_ = nullptr;
  std::array<uint32_t, 4> renderedFade_{};
  bool renderedStill_ = false;
};

}  // namespace saverloom
