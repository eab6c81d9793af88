// The slide show as one display unit plays it: every slide's effect and sound runtimes made
// from the slide's descriptions, the current slide, the fade through black and what the last
// frame drew. The show itself (the document) only describes.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "drawing/image_layer.h"
#include "drawing/unit_context.h"
#include "effect/effect_bases.h"
#include "playback/picture_folder.h"
#include "playback/slide_show.h"

namespace saverloom {

// One slide's runtimes, made once after the load.
struct SlidePlayer {
  DS_SlideContainer* slide = nullptr;
  std::vector<std::unique_ptr<DS_ABObj>> effects;
  std::vector<std::unique_ptr<DS_ABObj>> sounds;
};

class ShowPlayer {
 public:
  // Binds every slide's layer to `unit` and makes its effects' and sounds' runtimes there;
  // the show and the unit outlive the player.
  ShowPlayer(DS_SlideShow_Light& show, UnitContext& unit);
  // A folder's show: the show's one slide played again for every picture the feed gives, its
  // picture replaced at each start (only the current picture's texture is kept). The feed
  // outlives the player; a feed that gives no picture leaves no slides and a skipped line.
  ShowPlayer(DS_SlideShow_Light& show, UnitContext& unit, PictureFeed& feed);
  ShowPlayer(const ShowPlayer&) = delete;
  ShowPlayer& operator=(const ShowPlayer&) = delete;

  void SetPicturePosition(int mode);
  // Advances the show to show time `t`: starts the next slide when the current one's time is
  // up, sets the darkness of the fade, then advances the slide's camera and effects.
  void AdvanceTime(float t);
  // The current slide (picture, effects with scene copies where asked, borders), then the fade.
  void Render(int a);
  // Whether the next Render may draw anything else than the last one did: another slide or
  // darkness, a layer that moves or animates, an effect that may change.
  bool MayChangeScreen() const;
  // Around a device reset: the layers' targets and every effect's default-pool objects.
  void ReleaseDeviceObjects();
  void RestoreDeviceObjects();

  std::vector<SlidePlayer>& slides() { return slides_; }
  // One line for each slide left out because its picture cannot be read.
  const std::vector<std::string>& skipped() const { return skipped_; }
  // Null until the first AdvanceTime (and for a show without slides).
  SlidePlayer* current() const { return current_; }
  DS_SlideContainer* currentSlide() const { return current_ ? current_->slide : nullptr; }
  float slideStartTime() const { return slideStartTime_; }
  // Absent until the show starts.
  const FadeOverlay* overlay() const { return overlay_.get(); }

 private:
  void StartSlide();
  // The feed's next picture on the folder slide's layer, the one before it released.
  bool TakeFedPicture();
  void DrawSlide(SlidePlayer& slide, int a);
  bool SlideMayChange() const;  // the current slide's layer or an effect of it
  void SetSoundsActive(SlidePlayer& slide, bool on);

  UnitContext& unit_;
  std::vector<SlidePlayer> slides_;
  std::vector<std::string> skipped_;
  SlidePlayer* current_ = nullptr;
  float slideStartTime_ = 0.0f;
  size_t nextSlideIndex_ = 1;
  std::unique_ptr<FadeOverlay> overlay_;
  PictureFeed* feed_ = nullptr;
  int64_t fedKey_ = 0;      // the key of the link of the picture fed last
  bool fedFirst_ = false;   // the picture taken at construction waits for the first start
  // What the last Render drew.
  const SlidePlayer* renderedSlide_ = nullptr;
  std::array<uint32_t, 4> renderedFade_{};
  bool renderedStill_ = false;
};

}  // namespace saverloom
