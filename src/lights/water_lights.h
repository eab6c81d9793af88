// Image layers that put the picture under or beside water: a rippling water
// surface with falling drops, a mirrored lake below a horizon, and an underwater
// wobble over the whole slide.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "brushes/brush_base.h"
#include "lights/light_layer.h"

namespace saverloom {

class DS_UnderwaterFX;

// The water ring's height field: one cell a vertex, drops pushing cells down, four relaxation
// iterations a step, and the lit, refracting mesh written from it.
class WaterSurface {
 public:
  // Refraction into water at 256 cosines of the incidence angle (built once per process).
  struct RefractionEntry {
    float f0, f1;
    uint32_t color;  // alpha only: more opaque the flatter the view
  };
  static const std::vector<RefractionEntry>& RefractionTable();
  // The inward spiral strip over a columns x rows grid: 2 x columns x rows 16-bit indices.
  static std::vector<uint16_t> SpiralIndices(uint32_t columns, uint32_t rows);
  // Grid size for a picture of `aspect` (height / width): 128 x (1 + resolution / 100) columns
  // and as many rows as keep the proportions, both even, at least 4, at most 65536 cells.
  static void GridSize(float aspect, unsigned int gridDepthScale, unsigned int gridResolution, uint32_t* columns,
                       uint32_t* rows);

  // A flat surface for a picture of `aspect`; no cells when the aspect is not a usable number.
  void Configure(float aspect, unsigned int gridDepthScale, unsigned int gridResolution);
  // A drop at a random inner cell.
  void Drop(LocalRandom& random);
  void Drop(uint32_t row, uint32_t column);
  // One relaxation iteration.
  void Iterate();
  // The vertices (position, normal, colour, texture coordinate; 36 bytes each).
  void WriteVertices(void* out) const;

  uint32_t columns() const { return columns_; }
  uint32_t rows() const { return rows_; }
  uint32_t cellCount() const { return columns_ * rows_; }
  float width() const { return width_; }
  float depth() const { return depth_; }
  float height(uint32_t row, uint32_t column) const { return heights_[row * columns_ + column]; }

  float speed = 1.0f;
  float dropStrength = 0.5f;
  float damping = 0.99f;
  float refraction = 0.2f;

 private:
  uint32_t columns_ = 0, rows_ = 0;
  float width_ = 0.0f, depth_ = 30.0f;
  std::vector<float> heights_, velocities_;
};

class DS_WaterRingLight final : public DS_2D_Light {
  SL_DOCUMENT_CLASS(DS_WaterRingLight, 2);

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

  const WaterSurface& surface() const { return surface_; }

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

  // Run state, not stored.
  float lastDropTime = 0.0f;

 private:
  // A flat surface, its buffers and one drop; the simulation clock restarts.
  void RestartWater();
  void UpdateVertices();
  void DrawWater(const std::shared_ptr<gfx::Texture>& texture);
  void SetWaterStates();
  template <class Draw>
  void Unlit(Draw&& draw);

  WaterSurface surface_;
  LocalRandom random_;
  std::shared_ptr<gfx::VertexBuffer> vertices_;
  std::shared_ptr<gfx::IndexBuffer> indices_;
  bool verticesStale_ = true;
  int64_t stepsDone_ = 0;
  float lastTime_ = 0.0f;
};

class FakeLake2D final : public DS_2D_Light {
  SL_DOCUMENT_CLASS(FakeLake2D, 2);

  bool MayChangeScreen() const override { return true; }

  FakeLake2D();

  // The reflection texture's side: 128 << shift, the shift held to 0..4 (128 to 2048 pixels).
  static uint32_t ReflectionSize(int shift);

  void AcquireResources() override;
  void PrepareDevice() override;
  void DrawPicture(bool keepTarget) override;
  void AdvanceCamera(float t) override;
  void OnPictureChanged() override;
  void DrawGlowSprite(GlowSprite& sprite, int argument) override;

  // The lake's two triangles (position, bump and reflection coordinates) and the tint quads.
  struct LakeVertex {
    float x, y, z;
    float bu, bv;  // coordinate set 0: the bump map
    float u, v;    // coordinate set 1: the mirrored picture
  };
  struct ColorVertex {
    float x, y, z;
    uint32_t color;
  };
  const std::array<LakeVertex, 6>& lakeMesh() const { return lakeMesh_; }
  const std::shared_ptr<gfx::Texture>& reflection() const { return reflection_; }
  float bumpMatrix[4] = {0.04f, 0.0f, 0.0f, 0.04f};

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

  // Run state, not stored.
  bool rebuild = true;

 private:
  void BuildGeometry();
  void BuildReflection();
  void SetBumpStates();

  std::array<LakeVertex, 6> lakeMesh_{};
  std::array<ColorVertex, 4> tintQuad_{};
  std::array<ColorVertex, 4> hazeQuad_{};
  std::shared_ptr<gfx::Texture> reflection_;
  std::shared_ptr<gfx::Texture> bump_;
};

class FakeUndervater final : public DS_2D_Light {
  SL_DOCUMENT_CLASS(FakeUndervater, 2);

  bool MayChangeScreen() const override { return true; }

  FakeUndervater();
  ~FakeUndervater() override;

  void AcquireResources() override;
  void DrawBorders(bool keepTarget) override;
  void AdvanceCamera(float t) override;
  bool NeedsOwnSceneCopy() const override { return true; }

  // Never empty.
  std::unique_ptr<DS_UnderwaterFX> brush;

  // Run state, not stored.
  EmbeddedBrush wobble;
};

}  // namespace saverloom
