// An image layer with flames rising over the lower part of the picture (an
// embedded fire brush on a quad of its own) and an optional heat shimmer over the
// whole slide.
#pragma once

#include <memory>

#include "brushes/brush_base.h"
#include "drawing/render_targets.h"
#include "lights/light_layer.h"

namespace saverloom {

class DS_FireFX;
class DS_FlameLight;

// The flames' run state: the fire brush's runtime, the flame quad, the heat distortion's effect
// and bump map, the picture's aspect; it advances the fire and the shimmer and draws the flames
// and the distortion.
class FlameLightRuntime {
 public:
  explicit FlameLightRuntime(DS_FlameLight& light) : light_(light) {}
  void AcquireResources();
  void OnPictureChanged();
  void Advance(float t);
  void DrawFlames();
  void ReleaseTargets();
  // The fire brush changed: its runtime is made anew at the next use.
  void ResetFire() { fire_.Reset(); }
  // Ends the scene copy and draws it through the heat distortion, when that is on.
  void DrawDistortion();
  // This frame draws the picture, the flames and the shimmer straight into the target: the
  // shimmer is on and no effects follow.
  bool Direct() const;
  // The picture, shimmering from the flames' top down, with the flames over it.
  void DrawDirect(bool keepTarget);

  float aspect() const { return aspect_; }  // picture height / width
  const Geometry& flameQuad() const { return flameQuad_; }  // strip over the lower part, layer pixels
  const std::shared_ptr<gfx::Effect>& distortion() const { return distortion_; }

 private:
  void BuildFlameQuad();
  // The flames into their half-size target; null when they are off or drawn as they are.
  std::shared_ptr<gfx::Texture> DrawHalfFlames();
  // The target's row where the shimmer begins (the flames' top) under the current placement.
  int32_t ShimmerTop(const gfx::IntRect& whole) const;

  DS_FlameLight& light_;
  EmbeddedBrush fire_;
  float aspect_ = 1.0f;
  SpeedClock shimmer_;  // runs at distortionSpeed
  Geometry flameQuad_;
  std::shared_ptr<gfx::Effect> distortion_;
  std::shared_ptr<gfx::Texture> bumpTexture_;
  RenderTargetSet flameTarget_;  // the flames at half the target's size
  // The flames drawn this frame and not laid yet: the distortion lays them in its own pass.
};

class DS_FlameLight final : public LightLayer<DS_FlameLight, FlameLightRuntime> {
  SL_DOCUMENT_CLASS("DS_FlameLight", 2);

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
  bool NeedsOwnSceneCopy() const override { return distortionOn.Get() == 1 && !(HasRuntime() && runtime().Direct()); }
  // Resizes the flame quad with the picture.
  void OnPictureChanged() override;
  void ReleaseTargets() override;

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
};

}  // namespace saverloom
