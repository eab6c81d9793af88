#include "particles/explosion.h"

#include "document/class_registry.h"
#include "params/param_fields.h"

namespace saverloom {

DS_ExplosionConstructor::DS_ExplosionConstructor() {
  baseSize.SetValue(250);
  speed.SetValue(100);
}

void DS_ExplosionConstructor::VisitFields(Archive& archive, uint32_t version) {
  ReadSet(archive, "noise1", noise1);
  ReadSet(archive, "noise2", noise2);
  ReadSet(archive, "noise3", noise3);
  Direct(archive, "driftDirection", driftDirection);
  if (archive.Loading()) driftDirection.UpdateDirection();
  ReadSet(archive, "driftSpeed", driftSpeed);
  std::array<uint32_t, 5> legacy{};  // milliseconds
  if (version < 2) {
    for (uint32_t& value : legacy) archive.Value("legacyTiming", value);
  }
  Direct(archive, "seed", seed);
  Direct(archive, "newPattern", newPattern);
  Direct(archive, "secondColor", secondColor);
  VisitBase<DS_StatBaseFXCtrl>(archive, *this);
  if (archive.Loading() && version < 2) {
    ApplyLegacyTiming(timeLine, legacy[3] + legacy[4], legacy[1], legacy[0], legacy[2]);
    timeLine.mode.SetValue(1);
  }
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_ExplosionConstructor)

}  // namespace saverloom
