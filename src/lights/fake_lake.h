// An image layer that mirrors the picture in a lake below a horizon.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "lights/light_layer.h"

namespace saverloom {

class FakeLake2D;

// The lake's two triangles (position, bump and reflection coordinates) and the tint quads.
struct LakeVertex {
  float x, y, z;
  float bu, bv;  // coordinate set 0: the bump map
  float u, v;    // coordinate set 1: the mirrored picture
};
struct LakeColorVertex {
  float x, y, z;
  uint32_t color;
};

// A lake's run state: its mesh and tint quads, the reflection, the bump map and its turning
// matrix; it advances the waves and draws the lake.
class FakeLakeRuntime {
 public:
  explicit FakeLakeRuntime(FakeLake2D& lake) : lake_(lake) {}
  void AcquireResources();
  void OnPictureChanged();
  void PrepareDevice();
  void Advance(float t);
  void Draw();
  void DrawGlowSprite(GlowSprite& sprite, int argument);

  const std::array<LakeVertex, 6>& lakeMesh() const { return lakeMesh_; }
  const std::shared_ptr<gfx::Texture>& reflection() const { return reflection_; }

 private:
  void BuildGeometry();
  void BuildReflection();
  void SetBumpStates();
  // The lake through our effect: ripples in perspective, the tint in the same pass.
  void DrawLake(gfx::Device& dev);
  // The target row of the horizon when the picture covers the whole target, else its bottom.
  int32_t HorizonRow(const gfx::IntRect& target) const;

  FakeLake2D& lake_;
  bool rebuild_ = true;
  SpeedClock waves_;  // runs at waveSpeed
  float bumpMatrix_[4] = {0.04f, 0.0f, 0.0f, 0.04f};
  std::array<LakeVertex, 6> lakeMesh_{};
  std::array<LakeColorVertex, 4> tintQuad_{};
  std::array<LakeColorVertex, 4> hazeQuad_{};
  std::shared_ptr<gfx::Texture> reflection_;
  std::shared_ptr<gfx::Texture> bump_;
  std::shared_ptr<gfx::Effect> effect_;
};

class FakeLake2D final : public LightLayer<FakeLake2D, FakeLakeRuntime> {
  SL_DOCUMENT_CLASS("FakeLake2D", 2);

  bool MayChangeScreen() const override { return true; }

  FakeLake2D();
  ~FakeLake2D() override;

  // The reflection texture's side: 128 << shift, the shift held to 0..4 (128 to 2048 pixels).
  static uint32_t ReflectionSize(int shift);

  void AcquireResources() override;
  void PrepareDevice() override;
  void DrawPicture(bool keepTarget) override;
  void AdvanceCamera(float t) override;
  void OnPictureChanged() override;
  void DrawGlowSprite(GlowSprite& sprite, int argument) override;

  UINTSclaleTo<float> waveScale{100, 0.01f, 0.0f};    // bump repeat across the lake
  MediaSpeedParam waveSpeed{50, 0.02f, 0.0f};         // the wave clock
  UINTSclaleTo<float> horizon{25, -0.005f, 0.5f};     // fraction of the height under water
  UINTSclaleTo<float> bumpMix{100, 0.01f, 0.0f};      // travels with the bump texture
  UINTSclaleTo<float> nearTint{31, 0.008f, 0.0f};     // tint opacity at the bottom
  UINTSclaleTo<float> tintFade{58, 0.01f, 0.0f};      // horizon tint = nearTint * (1 - tintFade)
  MediaParamT<unsigned int> normalAmplitude{25};      // travels with the bump texture
  MediaParamT<unsigned int> hazeHeight{7};            // picture pixels above the horizon
  MediaParamT<int> reflectionSizeShift{1};            // reflection texture is 128 << shift square
  MediaColor waterColour{0x408000};
  Guid maskId;  // key of the bump texture in the resource table
  ds_string identityText;
  bool identityFlag = true;
};

}  // namespace saverloom
