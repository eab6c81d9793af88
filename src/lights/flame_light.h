// An image layer with flames rising over the lower part of the picture (an
// embedded fire brush on a quad of its own) and an optional heat shimmer over the
// whole slide.
#pragma once

#include <memory>

#include "brushes/brush_base.h"
#include "drawing/image_layer.h"

namespace saverloom {

class DS_FireFX;

class DS_FlameLight final : public DS_2D_Light {
  SL_DOCUMENT_CLASS(DS_FlameLight, 2);

  bool MayChangeScreen() const override { return true; }

  DS_FlameLight();
  ~DS_FlameLight() override;

  // The picture, the flame quad, the distortion effect and bump map, the fire brush (no mask).
  void AcquireResources() override;
  // The picture with the flames over it; the target is always cleared first.
  void DrawPicture(bool keepTarget) override;
  // Ends the scene copy and draws everything through the heat distortion, then the borders.
  void DrawBorders(bool keepTarget) override;
  // The fire's clock, the camera, then the distortion's drift and strength.
  void AdvanceCamera(float t) override;
  bool NeedsOwnSceneCopy() const override { return distortionOn.Get() == 1; }
  // Resizes the flame quad with the picture.
  void OnPictureChanged() override;

  MediaParamT<int> flameOn{1};
  MediaParamT<int> distortionOn{1};  // cleared when the distortion effect cannot be loaded
  MediaParamT<unsigned int> flameOffset{0};  // moves the flames down by offset * 0.5 % of the height
  DS_ImageFileLink bumpImage{u"common_res.dll", 62};
  DS_HLSLEffectFile distortionEffect{u"common_res.dll", 63};
  MediaSpeedParam distortionSpeed{50, 0.001f, 0.0f};
  UINTSclaleTo<float> distortionStrength{25, 0.002f, 0.0f};  // before the factor 0.05
  UINTSclaleTo<float> bumpScale{88, -0.009f, 1.0f};          // bump map tiling
  // The flame brush; never empty. Reading replaces it with the brush the document holds.
  std::unique_ptr<DS_FireFX> fire;

  // Run state, not stored.
  float aspect = 1.0f;  // picture height / width
  Geometry flameQuad;   // strip over the lower part of the picture, layer pixels
  std::shared_ptr<gfx::Effect> distortion;
  std::shared_ptr<gfx::Texture> bumpTexture;
  EmbeddedBrush fireRuntime;

 private:
  void BuildFlameQuad();
};

}  // namespace saverloom
