#include "brushes/distortion_brushes.h"

#include "document/class_registry.h"
#include "params/param_fields.h"

namespace saverloom {

// DS_ExpandFX

DS_ExpandFX::DS_ExpandFX() {
  effectFile.value = CommonResource(102);
  SetSlider(speed, 50, 0.02f, 0.0f);
}

void DS_ExpandFX::VisitFields(Archive& archive, uint32_t) {
  ReadSet(archive, "amplitude1", amplitude1);
  ReadSet(archive, "amplitude2", amplitude2);
  Direct(archive, "waveMode", waveMode);
  VisitBase<DS_CentralBased>(archive, *this);
}

// DS_RadialWaveFX

DS_RadialWaveFX::DS_RadialWaveFX() {
  effectFile.value = CommonResource(103);
  speed.SetValue(50);
}

void DS_RadialWaveFX::VisitFields(Archive& archive, uint32_t version) {
  // The first layout stored only the centre.
  if (version > 1) {
    ReadSet(archive, "amplitude", amplitude);
    ReadSet(archive, "wavelength", wavelength);
    ReadSet(archive, "ringScale", ringScale);
    Direct(archive, "outward", outward);
  }
  VisitBase<DS_CentralBased>(archive, *this);
}

// DS_RotationFX

DS_RotationFX::DS_RotationFX() {
  speed.SetScaleOffset(0.005f, 0.0f);
  timeLine.fadeStyle.SetValue(2);  // the swirl's time runs with the visibility
}

void DS_RotationFX::VisitFields(Archive& archive, uint32_t) {
  ReadSet(archive, "ellipse", ellipse);
  Direct(archive, "tilt", tilt);
  Direct(archive, "reverse", reverse);
  VisitBase<DS_CentralBased>(archive, *this);
}

// DS_BendFX

DS_BendFX::DS_BendFX() { speed.SetScaleOffset(0.02f, 0.0f); }

void DS_BendFX::VisitFields(Archive& archive, uint32_t) {
  ReadSet(archive, "bend1", bend1);
  ReadSet(archive, "bend2", bend2);
  ReadSet(archive, "bendAmount", bendAmount);
  Direct(archive, "noiseMode", noiseMode);
  VisitBase<DS_CentralBased>(archive, *this);
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_ExpandFX)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_RadialWaveFX)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_RotationFX)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_BendFX)

}  // namespace saverloom
