// Water and flow brushes: reflective water, directional waves, the underwater
// wobble, the swinging move, the waterfall and the clouds.
#pragma once

#include <vector>

#include "brushes/brush_base.h"

namespace saverloom {

class DS_WaterFX final : public DS_FX_Constructor {
  SL_DOCUMENT_CLASS("DS_WaterFX", 1);

  DS_WaterFX();
  DS_WaterFX(const DS_WaterFX&) = default;
  SL_CLONEABLE(DS_WaterFX)
  std::unique_ptr<DS_BrushObj> MakeRuntime(UnitContext& unit) const override;

  // (1, 0) rotated by the angle itself.
  Vector4 FlowDirection() const;

  UINTSclaleTo<float> pointAmount{20, 0.0001f, 0.0f};
  UINTSclaleTo<float> bumpAmplitude{20, 0.001f, 0.0f};
  UINTSclaleTo<float> direction2Amount{20, 0.00025f, 0.0f};
  UINTSclaleTo<float> direction1Amount{20, 0.0005f, 0.001f};
  MediaParamT<unsigned int> angle{40};
  UINTSclaleTo<float> shadows{0, 0.01f, 0.0f};
  UINTSclaleTo<float> vhalfZ{0, 0.1f, 0.0f};
  MediaColor color{0xFFFFFF};
  DS_ImageFileLink bumpImage{u"common_res.dll", 89};
};

class WaterRuntime final : public BrushRuntime<DS_WaterFX> {
 public:
  using BrushRuntime::BrushRuntime;
  void AttachResources(DS_DocResManager& table, MaskSlot& mask) override;
  // The bump matrix turns with the phase.
  void AdvanceTime(float localTime) override;
  void Render(DS_2D_Light& layer) override;

  Vector4 bumpMatrix{0.0f, 0.0f, 0.0f, 0.0f};
  std::shared_ptr<gfx::Texture> bumpTexture;
};

class DS_WavesFX final : public DS_FX_Constructor {
  SL_DOCUMENT_CLASS("DS_WavesFX", 1);

  DS_WavesFX();
  DS_WavesFX(const DS_WavesFX&) = default;
  SL_CLONEABLE(DS_WavesFX)
  std::unique_ptr<DS_BrushObj> MakeRuntime(UnitContext& unit) const override;

  // (1, 0) rotated by 360 - angle.
  Vector4 WaveDirection() const;
  // (0, 1), or (-1, 0) in normal mode, turned by the same rotation.
  Vector4 WaveNormal() const;

  UINTSclaleTo<float> amplitude{50, 0.00025f, 0.0f};
  UINTSclaleTo<float> wavelength{50, 0.0005f, 0.001f};
  MediaParamT<unsigned int> angle;
  MediaParamT<int> normalMode;
};

class WavesRuntime final : public BrushRuntime<DS_WavesFX> {
 public:
  using BrushRuntime::BrushRuntime;
  void Render(DS_2D_Light& layer) override;
};

// Not registered: it is only ever embedded (the underwater image layer holds one). Its owner
// attaches it, advances it with the layer's time and draws it through the layer, which then
// binds everything drawn so far as "Background" (see EmbeddedBrush).
class DS_UnderwaterFX final : public DS_FX_Constructor {
  SL_DOCUMENT_CLASS("DS_UnderwaterFX", 1);

  DS_UnderwaterFX();
  DS_UnderwaterFX(const DS_UnderwaterFX&) = default;
  SL_CLONEABLE(DS_UnderwaterFX)
  std::unique_ptr<DS_BrushObj> MakeRuntime(UnitContext& unit) const override;

  UINTSclaleTo<float> amplitude{50, 0.000125f, 0.0f};
  UINTSclaleTo<float> wavelength{50, 0.002f, 0.001f};
};

class UnderwaterRuntime final : public BrushRuntime<DS_UnderwaterFX> {
 public:
  using BrushRuntime::BrushRuntime;
  void Render(DS_2D_Light& layer) override;
};

// The direction base's amount is the first amplitude here.
class DS_MoveFX final : public DS_DirectionBased {
  SL_DOCUMENT_CLASS("DS_MoveFX", 2);

  DS_MoveFX();
  DS_MoveFX(const DS_MoveFX&) = default;
  SL_CLONEABLE(DS_MoveFX)
  std::unique_ptr<DS_BrushObj> MakeRuntime(UnitContext& unit) const override;

  UINTSclaleTo<float>& amplitude1() { return amount; }

  MediaParamT<int> noiseMode;
  UINTSclaleTo<float> amplitude2{0, 0.0002f, 0.0f};
};

class MoveRuntime final : public BrushRuntime<DS_MoveFX> {
 public:
  using BrushRuntime::BrushRuntime;
  // The swing: sin(phase) (or noise) between -amplitude2 and +amplitude1 along the direction.
  void AdvanceTime(float localTime) override;
  void Render(DS_2D_Light& layer) override;

  std::array<float, 2> swing{0.0f, 0.0f};
};

// One colour band of the waterfall.
struct WaterfallBand {
  float shiftX = 0.0f;
  float shiftY = 0.0f;
  float opacity = 0.0f;
};

// The bands a frame of the waterfall draws: the strongest few, weighted to sum to 1.
constexpr unsigned int kDrawnBands = 2;
struct FallLayer {
  float shiftX = 0.0f, shiftY = 0.0f;
  float weight = 0.0f;
};
std::array<FallLayer, kDrawnBands> StrongestBands(const std::vector<WaterfallBand>& bands);

// The direction base's amount is the flow length here.
class DS_WaterfallFX final : public DS_DirectionBased {
  SL_DOCUMENT_CLASS("DS_WaterfallFX", 1);

  DS_WaterfallFX();
  DS_WaterfallFX(const DS_WaterfallFX&) = default;
  SL_CLONEABLE(DS_WaterfallFX)
  std::unique_ptr<DS_BrushObj> MakeRuntime(UnitContext& unit) const override;
  FileLinkValue BuiltInEffect() const override { return CommonResource(120); }

  UINTSclaleTo<float>& flowLength() { return amount; }
  const UINTSclaleTo<float>& flowLength() const { return amount; }

  UINTSclaleTo<float> waveOpacity{0, -0.01f, 1.0f};
  MediaParamT<unsigned int> waveCount;
  UINTSclaleTo<float> noiseAmplitude{0, 0.0001f, 0.0f};  // 0 turns the noise pass off
  UINTSclaleTo<float> reserved2{0, 1.0f, 0.0f};
  UINTSclaleTo<float> threshold{0, -0.004f, 1.0f};
  DS_ImageFileLink noiseImage;
  MediaColor baseColor{0};
  MediaParamT<int> disabled;  // non-zero: the brush draws nothing
};

class WaterfallRuntime final : public BrushRuntime<DS_WaterfallFX> {
 public:
  using BrushRuntime::BrushRuntime;
  // The bands (sized once here), the noise picture, the grid.
  void AttachResources(DS_DocResManager& table, MaskSlot& mask) override;
  // The bands slide along the direction over one unit of phase each, evenly staggered.
  void AdvanceTime(float localTime) override;
  // One pass over the brush's own quad: the strongest bands as streaks of falling water.
  void Render(DS_2D_Light& layer) override;

  std::vector<WaterfallBand> bands;
  std::array<float, 2> noiseShift{0.0f, 0.0f};
  std::shared_ptr<gfx::Texture> noiseTexture;
};

// The cloud brush's shape settings, stored as one group.
struct CloudShape {
  UINTSclaleTo<float> xScale{0, 0.02f, 1.0f};
  UINTSclaleTo<float> yScale{0, 0.25f, 0.0f};
  UINTSclaleTo<float> shift{0, 0.01f, 0.0f};
  MediaParamT<int> mirror;
  UINTSclaleTo<float> spare1{0, 0.1f, 1.0f};
  UINTSclaleTo<float> spare2{0, 0.01f, 0.0f};
};

// The direction base's amount is not used by the clouds.
class DS_CloudFX final : public DS_DirectionBased {
  SL_DOCUMENT_CLASS("DS_CloudFX", 1);

  DS_CloudFX();
  DS_CloudFX(const DS_CloudFX&) = default;
  SL_CLONEABLE(DS_CloudFX)
  std::unique_ptr<DS_BrushObj> MakeRuntime(UnitContext& unit) const override;
  FileLinkValue BuiltInEffect() const override { return CommonResource(121); }

  MediaColor color1{0};
  MediaColor color2{0};
  DS_ImageFileLink cloudImage;
  DS_ImageFileLink secondImage;  // stored and copied; playback does not load it
  UINTSclaleTo<float> threshold{0, 0.02f, 1.0f};
  UINTSclaleTo<float> density{0, 0.02f, 0.0f};
  CloudShape shape;
};

class CloudRuntime final : public BrushRuntime<DS_CloudFX> {
 public:
  using BrushRuntime::BrushRuntime;
  // The cloud picture (ours when the document names none it has), the grid.
  void AttachResources(DS_DocResManager& table, MaskSlot& mask) override;
  // The corners with texture coordinates 0-1 over the quad, and where the quad sits in the mask.
  void BuildGeometry() override;
  void Render(DS_2D_Light& layer) override;

  std::shared_ptr<gfx::Texture> cloudTexture;
  Vector4 maskShift{0.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace saverloom
