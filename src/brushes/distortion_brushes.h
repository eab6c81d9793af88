// Distortions about a centre point: pulsing magnification, spreading rings,
// a swirl and a bend.
#pragma once

#include "brushes/brush_base.h"

namespace saverloom {

// Both amplitudes hold raw slider integers and map to raw times scale plus offset, so a raw 50 at
// 0.005 becomes 0.25.
class DS_ExpandFX final : public DS_CentralBased {
  SL_DOCUMENT_CLASS("DS_ExpandFX", 1);

  DS_ExpandFX();
  DS_ExpandFX(const DS_ExpandFX&) = default;
  SL_CLONEABLE(DS_ExpandFX)
  std::unique_ptr<DS_BrushObj> MakeRuntime(UnitContext& unit) const override;

  UINTSclaleTo<float> amplitude1{50, 0.005f, 0.0f};
  // At its default of 0 the wave never goes below zero: expansion then runs between 0 and 0.25.
  UINTSclaleTo<float> amplitude2{0, 0.005f, 0.0f};
  MediaParamT<int> waveMode;  // 0 triangle wave, otherwise sine
};

class ExpandRuntime final : public BrushRuntime<DS_ExpandFX> {
 public:
  // Our bulge is worked out at the vertices of a fine grid.
  ExpandRuntime(std::unique_ptr<DS_ExpandFX> description, UnitContext& unit)
      : BrushRuntime(std::move(description), unit) {
    // The member is inherited, so it is set in the body once the base is built; an initialiser
    // list here could not name it.
    partSubdivisions_ = kWarpCellCuts;
  }
  // expansion: a triangle or sine wave between -amplitude2 and +amplitude1.
  void AdvanceTime(float localTime) override;
  // Draws with the expansion that AdvanceTime left behind, so the time step has to come first in a
  // frame.
  void Render(DS_2D_Light& layer) override;

  float expansion = 0.0f;
};

class DS_RadialWaveFX final : public DS_CentralBased {
  SL_DOCUMENT_CLASS("DS_RadialWaveFX", 2);

  DS_RadialWaveFX();
  DS_RadialWaveFX(const DS_RadialWaveFX&) = default;
  SL_CLONEABLE(DS_RadialWaveFX)
  std::unique_ptr<DS_BrushObj> MakeRuntime(UnitContext& unit) const override;

  UINTSclaleTo<float> amplitude{50, 0.00025f, 0.0f};
  // The offset of 0.001 keeps the mapped length above 0 even at raw 0; the default 50 maps to
  // 0.006.
  UINTSclaleTo<float> wavelength{50, 0.0001f, 0.001f};
  // Raw 0 still gives 25 and the default 50 gives 75, so the scale cannot reach 0.
  UINTSclaleTo<float> ringScale{50, 1.0f, 25.0f};
  MediaParamT<int> outward;  // non-zero: the rings run outwards
};

class RadialWaveRuntime final : public BrushRuntime<DS_RadialWaveFX> {
 public:
  using BrushRuntime::BrushRuntime;
  void Render(DS_2D_Light& layer) override;
};

class DS_RotationFX final : public DS_CentralBased {
  SL_DOCUMENT_CLASS("DS_RotationFX", 1);

  DS_RotationFX();
  DS_RotationFX(const DS_RotationFX&) = default;
  SL_CLONEABLE(DS_RotationFX)
  std::unique_ptr<DS_BrushObj> MakeRuntime(UnitContext& unit) const override;
  FileLinkValue BuiltInEffect() const override { return CommonResource(122); }

  UINTSclaleTo<float> ellipse{0, 0.001f, 0.0f};
  // Held in degrees, whereas the runtime's turn is in radians; convert before mixing the two.
  MediaParamT<unsigned int> tilt;  // degrees
  MediaParamT<int> reverse;
};

class RotationRuntime final : public BrushRuntime<DS_RotationFX> {
 public:
  // Our swirl is worked out at the vertices of a fine grid.
  RotationRuntime(std::unique_ptr<DS_RotationFX> description, UnitContext& unit)
      : BrushRuntime(std::move(description), unit) {
    // Assigned after the base constructor has run, because the field belongs to a base class.
    partSubdivisions_ = kWarpCellCuts;
  }
  void AdvanceTime(float localTime) override;
  void Render(DS_2D_Light& layer) override;

  float turn = 0.0f;  // radians
};

class DS_BendFX final : public DS_CentralBased {
  SL_DOCUMENT_CLASS("DS_BendFX", 1);

  DS_BendFX();
  DS_BendFX(const DS_BendFX&) = default;
  SL_CLONEABLE(DS_BendFX)
  std::unique_ptr<DS_BrushObj> MakeRuntime(UnitContext& unit) const override;
  FileLinkValue BuiltInEffect() const override { return CommonResource(123); }

  // All three bend sliders start at raw 0 with no offset, so each of them maps to 0 until a
  // document sets it.
  UINTSclaleTo<float> bend1{0, 0.002f, 0.0f};
  UINTSclaleTo<float> bend2{0, 0.002f, 0.0f};
  UINTSclaleTo<float> bendAmount{0, 0.02f, 0.0f};
  MediaParamT<int> noiseMode;
};

class BendRuntime final : public BrushRuntime<DS_BendFX> {
 public:
  using BrushRuntime::BrushRuntime;
  void AttachResources(DS_DocResManager& table, MaskSlot& mask) override;
  void AdvanceTime(float localTime) override;
  void Render(DS_2D_Light& layer) override;

  // Kept between calls, as AdvanceTime and Render are separate steps.
  float bendAngle = 0.0f;
};

}  // namespace saverloom
