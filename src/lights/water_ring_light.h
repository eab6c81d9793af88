// An image layer that shows the picture under a rippling water surface with falling drops.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "lights/light_layer.h"
#include "lights/water_surface.h"

namespace saverloom {

class DS_WaterRingLight;

// The water's run state: the surface and its drops, their generator and clock, the texture of
// the surface's slopes and the effect that draws it; it advances the ripples and draws the water.
class WaterRingRuntime {
 public:
  explicit WaterRingRuntime(DS_WaterRingLight& light) : light_(light) {}
  // A flat surface, its slope texture and one drop; the simulation clock restarts.
  void RestartWater();
  // The light and material of the lit surface.
  void SetWaterStates();
  void ReleaseBuffers();
  void Advance(float t);
  // The picture (or scene copy) `texture` under the water, laid on the picture's place.
  void DrawWater(const std::shared_ptr<gfx::Texture>& texture);

  const WaterSurface& surface() const { return surface_; }
  float lastDropTime() const { return lastDropTime_; }

 private:
  void UpdateSlopes();
  // For every pair of slope levels (red, green): the slopes on a linear scale in place of
  // theirs, blue the shade, alpha the highlight; rebuilt when the highlight's weights change.
  void BuildLightTable(const std::array<float, 3>& glint);

  DS_WaterRingLight& light_;
  WaterSurface surface_;
  LocalRandom random_;
  std::shared_ptr<gfx::Texture> slopes_;
  std::shared_ptr<gfx::Effect> effect_;
  std::vector<uint32_t> lightTable_;  // texels as A8R8G8B8, by red << 8 | green
  std::array<float, 3> tableGlint_{};
  bool slopesStale_ = true;
  int64_t stepsDone_ = 0;
  float lastTime_ = 0.0f;
  float lastDropTime_ = 0.0f;
};

class DS_WaterRingLight final : public LightLayer<DS_WaterRingLight, WaterRingRuntime> {
  SL_DOCUMENT_CLASS("DS_WaterRingLight", 2);

  bool MayChangeScreen() const override { return true; }

  DS_WaterRingLight() = default;

  // Seconds of show time per simulation step (four iterations): the frame loop's pace.
  static constexpr float kStepSeconds = 0.03f;

  // The velocity damping factor of a damping slider value: 0 -> 0.9, 50 -> 0.99, 100 -> 0.999.
  static float DampingFactor(unsigned int value);

  void AcquireResources() override;
  void PrepareDevice() override;
  void ReleaseTargets() override;
  void DrawPicture(bool keepTarget) override;
  void DrawBorders(bool keepTarget) override;
  void AdvanceCamera(float t) override;
  void SetTargetSize(int width, int height) override;
  void SetPlacement(int mode) override;
  bool NeedsOwnSceneCopy() const override { return sceneMode.Get() == 1; }
  void BeginSceneCopy() override;
  std::shared_ptr<gfx::Texture> EndSceneCopy(bool clear) override;
  void DrawGeometry(const Geometry& geometry, gfx::Effect* effect, uint32_t primitives) override;
  void DrawModel(const ModelDrawList& model) override;
  void DrawModelTwoSided(const ModelDrawList& model) override;
  void DrawSpriteArray(const SpriteBatch& sprites) override;
  void DrawFadeQuad(const FadeOverlay* overlay) override;
  void DrawUnitOverlay(const UnitOverlay& overlay) override;


  MediaParamT<unsigned int> waveSpeed{0};       // speed factor 1 + 0.02 * value
  MediaParamT<unsigned int> gridDepthScale{0};  // row-count factor 1 + 0.01 * value
  MediaParamT<unsigned int> gridResolution{0};  // column-count factor 1 + 0.01 * value
  MediaParamT<unsigned int> dropStrength{50};   // drop depth 0.1 + 0.7 * 0.01 * value
  MediaParamT<unsigned int> damping{50};        // see DampingFactor
  MediaParamT<unsigned int> refraction{20};     // refraction depth 0.01 * value
  UINTSclaleTo<float> dropRate{30, 1.0f / 60.0f, 0.0f};    // drops per second
  UINTSclaleTo<float> specularLevel{90, 0.01f, 0.0f};      // grey level of the highlight
  UINTSclaleTo<float> specularPower{50, 0.8f, 0.0f};
  MediaParamT<int> sceneMode{0};  // 1: the water shows the picture with its effects

 private:
  template <class Draw>
  void Unlit(Draw&& draw);

};

}  // namespace saverloom
