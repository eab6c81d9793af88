#include "brushes/brush_base.h"

#include <cmath>
#include <random>

#include "layers/layer_globals.h"
#include "params/param_fields.h"

namespace saverloom {

namespace {
constexpr float kPi = 3.1415927f;
}  // namespace


Vector4 RotatedUnitX(float radians) { return {std::cos(radians), std::sin(radians), 0.0f, 1.0f}; }

void SetSlider(UINTSclaleTo<float>& slider, unsigned int value, float scale, float offset) {
  slider.SetScaleOffset(scale, offset);
  slider.SetValue(value);
}

// DS_FX_Constructor

DS_FX_Constructor::DS_FX_Constructor() : maskId(NewRandomGuid()) {}

void DS_FX_Constructor::RenewIdentity() {
  maskId = NewRandomGuid();
  identityText.clear();
  identityFlag = true;
}

void DS_FX_Constructor::VisitFields(Archive& archive, uint32_t version) {
  ReadSet(archive, "speed", speed);
  Direct(archive, "sceneCopyFlag", sceneCopyFlag);
  archive.Value("maskId", maskId);
  archive.Value("identityText", identityText);
  archive.Value("identityFlag", identityFlag);
  LinkField(archive, "effectFile", effectFile);
  if (version > 1) ReadSet(archive, "scale", scale);
  if (version > 2) {
    Direct(archive, "quad", quad);
    Direct(archive, "reserved", reserved);
  }
  VisitBase<DS_ABObj_Constructor>(archive, *this);
}

// DS_DirectionBased

DS_DirectionBased::DS_DirectionBased() {
  UpdateDirection();
  AttachCallback(directionControls_, this, &DS_DirectionBased::UpdateDirection, angle);
}

DS_DirectionBased::DS_DirectionBased(const DS_DirectionBased& other)
    : DS_FX_Constructor(other), amount(other.amount), angle(other.angle) {
  // The angle is read directly, so the copy made for playback is where a stored
  // angle first turns into a direction.
  UpdateDirection();
  AttachCallback(directionControls_, this, &DS_DirectionBased::UpdateDirection, angle);
}

void DS_DirectionBased::UpdateDirection() {
  direction = RotatedUnitX((360.0f - static_cast<float>(angle.Get())) * kPi / 180.0f);
}

void DS_DirectionBased::VisitFields(Archive& archive, uint32_t) {
  ReadSet(archive, "amount", amount);
  Direct(archive, "angle", angle);
  VisitBase<DS_FX_Constructor>(archive, *this);
}

// DS_CentralBased

DS_CentralBased::DS_CentralBased() {
  const LayerGlobals& layer = CurrentLayerGlobals();
  centre.Ref() = Vector3{layer.width / 2.0f, layer.height / 2.0f, 0.0f};
}

void DS_CentralBased::VisitFields(Archive& archive, uint32_t) {
  Direct(archive, "centre", centre);
  VisitBase<DS_FX_Constructor>(archive, *this);
}

}  // namespace saverloom
