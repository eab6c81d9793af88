// Water and flow brushes: reflective water, directional waves, the underwater
// wobble, the swinging move, the waterfall and the clouds.
#pragma once

#include <vector>

#include "brushes/brush_base.h"

namespace saverloom {

class DS_WaterFX final : public DS_FX_Constructor {
  SL_DOCUMENT_CLASS(DS_WaterFX, 1);

  DS_WaterFX();
  DS_WaterFX(const DS_WaterFX& other);
  SL_CLONEABLE(DS_WaterFX)
  bool Draws() const override { return true; }
  void AttachResources(DS_DocResManager& table, MaskSlot& mask) override;
  // The bump matrix turns with the phase.
  void Advance(float localTime) override;
  void Draw(DS_2D_Light& layer) override;

  // flowDirection = (1, 0) rotated by the angle itself.
  void UpdateFlowDirection();

  UINTSclaleTo<float> pointAmount{20, 0.0001f, 0.0f};
  UINTSclaleTo<float> bumpAmplitude{20, 0.001f, 0.0f};
  UINTSclaleTo<float> direction2Amount{20, 0.00025f, 0.0f};
  UINTSclaleTo<float> direction1Amount{20, 0.0005f, 0.001f};
  MediaParamT<unsigned int> angle{40};
  UINTSclaleTo<float> shadows{0, 0.01f, 0.0f};
  UINTSclaleTo<float> vhalfZ{0, 0.1f, 0.0f};
  MediaColor color{0xFFFFFF};
  DS_ImageFileLink bumpImage{u"common_res.dll", 89};

  // Run state, not stored.
  Vector4 flowDirection{1.0f, 0.0f, 0.0f, 1.0f};
  Vector4 bumpMatrix{0.0f, 0.0f, 0.0f, 0.0f};
  std::shared_ptr<gfx::Texture> bumpTexture;

 private:
  ControlSet controls_;
};

class DS_WavesFX final : public DS_FX_Constructor {
  SL_DOCUMENT_CLASS(DS_WavesFX, 1);

  DS_WavesFX();
  DS_WavesFX(const DS_WavesFX& other);
  SL_CLONEABLE(DS_WavesFX)
  bool Draws() const override { return true; }
  void Draw(DS_2D_Light& layer) override;

  // Both vectors from the angle (as 360 - angle) and the normal mode.
  void UpdateVectors();

  UINTSclaleTo<float> amplitude{50, 0.00025f, 0.0f};
  UINTSclaleTo<float> wavelength{50, 0.0005f, 0.001f};
  MediaParamT<unsigned int> angle;
  MediaParamT<int> normalMode;

  // Run state, not stored.
  Vector4 waveDirection{1.0f, 0.0f, 0.0f, 1.0f};
  Vector4 waveNormal{0.0f, 1.0f, 0.0f, 1.0f};

 private:
  void AttachControls();
  ControlSet controls_;
};

// Not registered: it is only ever embedded (the underwater image layer holds one). Its owner
// attaches it (AttachResources), advances it with the layer's time (Advance) and draws it
// through the layer (Draw), which then binds everything drawn so far as "Background".
class DS_UnderwaterFX final : public DS_FX_Constructor {
  SL_DOCUMENT_CLASS(DS_UnderwaterFX, 1);

  DS_UnderwaterFX();
  DS_UnderwaterFX(const DS_UnderwaterFX&) = default;
  SL_CLONEABLE(DS_UnderwaterFX)
  bool Draws() const override { return true; }
  void Draw(DS_2D_Light& layer) override;

  UINTSclaleTo<float> amplitude{50, 0.000125f, 0.0f};
  UINTSclaleTo<float> wavelength{50, 0.002f, 0.001f};
};

// The direction base's amount is the first amplitude here.
class DS_MoveFX final : public DS_DirectionBased {
  SL_DOCUMENT_CLASS(DS_MoveFX, 2);

  DS_MoveFX();
  DS_MoveFX(const DS_MoveFX&) = default;
  SL_CLONEABLE(DS_MoveFX)
  bool Draws() const override { return true; }
  // The swing: sin(phase) (or noise) between -amplitude2 and +amplitude1 along the direction.
  void Advance(float localTime) override;
  void Draw(DS_2D_Light& layer) override;

  UINTSclaleTo<float>& amplitude1() { return amount; }

  MediaParamT<int> noiseMode;
  UINTSclaleTo<float> amplitude2{0, 0.0002f, 0.0f};

  // Run state, not stored.
  std::array<float, 2> swing{0.0f, 0.0f};
};

// One colour band of the waterfall (run state).
struct WaterfallBand {
  float shiftX = 0.0f;
  float shiftY = 0.0f;
  float opacity = 0.0f;
};

// The direction base's amount is the flow length here.
class DS_WaterfallFX final : public DS_DirectionBased {
  SL_DOCUMENT_CLASS(DS_WaterfallFX, 1);

  DS_WaterfallFX();
  DS_WaterfallFX(const DS_WaterfallFX&) = default;
  SL_CLONEABLE(DS_WaterfallFX)
  bool Draws() const override { return true; }
  FileLinkValue BuiltInEffect() const override { return CommonResource(120); }
  void AttachResources(DS_DocResManager& table, MaskSlot& mask) override;
  // The bands slide along the direction over one unit of phase each, evenly staggered.
  void Advance(float localTime) override;
  // A noise pass, then one pass per band, over the brush's own quad.
  void Draw(DS_2D_Light& layer) override;

  UINTSclaleTo<float>& flowLength() { return amount; }

  UINTSclaleTo<float> waveOpacity{0, -0.01f, 1.0f};
  MediaParamT<unsigned int> waveCount;
  UINTSclaleTo<float> noiseAmplitude{0, 0.0001f, 0.0f};  // 0 turns the noise pass off
  UINTSclaleTo<float> reserved2{0, 1.0f, 0.0f};
  UINTSclaleTo<float> threshold{0, -0.004f, 1.0f};
  DS_ImageFileLink noiseImage;
  MediaColor baseColor{0};
  MediaParamT<int> disabled;  // non-zero: the brush draws nothing

  // Run state, not stored: sized once when the brush is attached for drawing.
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
  SL_DOCUMENT_CLASS(DS_CloudFX, 1);

  DS_CloudFX();
  DS_CloudFX(const DS_CloudFX&) = default;
  SL_CLONEABLE(DS_CloudFX)
  bool Draws() const override { return true; }
  FileLinkValue BuiltInEffect() const override { return CommonResource(121); }
  void AttachResources(DS_DocResManager& table, MaskSlot& mask) override;
  // The corners with texture coordinates 0-1 over the quad, and where the quad sits in the mask.
  void BuildGeometry() override;
  void Draw(DS_2D_Light& layer) override;

  MediaColor color1{0};
  MediaColor color2{0};
  DS_ImageFileLink cloudImage;
  DS_ImageFileLink secondImage;  // stored and copied; playback does not load it
  UINTSclaleTo<float> threshold{0, 0.02f, 1.0f};
  UINTSclaleTo<float> density{0, 0.02f, 0.0f};
  CloudShape shape;

  // Run state, not stored.
  std::vector<std::shared_ptr<gfx::Texture>> cloudTextures;
  unsigned int imageIndex = 0;
  Vector4 maskShift{0.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace saverloom
