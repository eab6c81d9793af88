#include "generators/fireworks_and_smoke.h"

#include "document/class_registry.h"
#include "params/param_fields.h"

namespace saverloom {

void DS_Firework::VisitFireworkFields(Archive& archive) {
  Direct(archive, "launchRate", launchRate);
  Direct(archive, "sparkSize", sparkSize);
  ReadSet(archive, "sparkSpeed", sparkSpeed);
  ReadSet(archive, "furtherSetting", furtherSetting);
}

void DS_FireworkSimple::VisitFields(Archive& archive, uint32_t) {
  VisitFireworkFields(archive);
  DS_ParticleOriginGenerator::VisitFields(archive, DS_ParticleOriginGenerator::kVersion);
}

void DS_Smoke::VisitFields(Archive& archive, uint32_t) {
  ReadSet(archive, "wind", wind);
  DS_ParticleOriginGenerator::VisitFields(archive, DS_ParticleOriginGenerator::kVersion);
}

void DS_RadialRays::VisitFields(Archive& archive, uint32_t) {
  Direct(archive, "rayLength", rayLength);
  Direct(archive, "rayWidth", rayWidth);
  Direct(archive, "rayCount", rayCount);
  Direct(archive, "furtherInteger", furtherInteger);
  Direct(archive, "randomise", randomise);
  Direct(archive, "seed", seed);
  ReadSet(archive, "minimumLength", minimumLength);
  ReadSet(archive, "rotationSpeed", rotationSpeed);
  Direct(archive, "rotationMode", rotationMode);
  ReadSet(archive, "minimumSize", minimumSize);
  ReadSet(archive, "swingAmplitude", swingAmplitude);
  VisitBase<DS_StaticGenerator>(archive, *this);
}

void DS_SingleRectGN::VisitFields(Archive& archive, uint32_t version) {
  Direct(archive, "rectangle", rectangle);
  if (version < 2 && archive.Loading()) {
    float discarded = 0.0f;  // two floats of the old layout, no longer used
    archive.Value("discarded1", discarded);
    archive.Value("discarded2", discarded);
  }
  VisitBase<DS_StaticGenerator>(archive, *this);
}

void DS_Plant::VisitFields(Archive& archive, uint32_t) {
  ReadSet(archive, "speed", speed);
  ReadSet(archive, "frequency", frequency);
  ReadSet(archive, "waveMagnitude", waveMagnitude);
  ReadSet(archive, "bendMagnitude", bendMagnitude);
  VisitBase<DS_SingleRectGN>(archive, *this);
}

void DS_StaticAnimation::VisitFields(Archive& archive, uint32_t) {
  ReadSet(archive, "speed", speed);
  Direct(archive, "playBackwards", playBackwards);
  VisitBase<DS_SingleRectGN>(archive, *this);
}

void DS_StringGenerator::VisitFields(Archive& archive, uint32_t) {
  Direct(archive, "startPoint", startPoint);
  Direct(archive, "endPoint", endPoint);
  VisitBase<DS_TexParticleGenerator>(archive, *this);
}

void DS_LightningGN::VisitFields(Archive& archive, uint32_t version) {
  Direct(archive, "segmentWidth", segmentWidth);
  Direct(archive, "generations", generations);
  ReadSet(archive, "maximumOffset", maximumOffset);
  Direct(archive, "seed", seed);
  ReadSet(archive, "branchLength", branchLength);
  ReadSet(archive, "branchAngle", branchAngle);
  ReadSet(archive, "startWidth", startWidth);
  Direct(archive, "firstBranchCount", firstBranchCount);
  Direct(archive, "secondBranchCount", secondBranchCount);
  Direct(archive, "thirdBranchCount", thirdBranchCount);
  const bool legacy = version < 2 && archive.Loading();
  std::array<uint32_t, kLegacyTimeLineValues> legacyTimeLine{};
  if (legacy) {
    for (uint32_t& value : legacyTimeLine) archive.Value("legacyTimeLine", value);
  }
  ReadSet(archive, "flicker", flicker);
  Direct(archive, "glowWidth", glowWidth);
  Direct(archive, "newShapeEachTime", newShapeEachTime);
  VisitBase<DS_StringGenerator>(archive, *this);
  if (legacy) {
    // Milliseconds to hundredths, in the time line's own order of durations, once
    // the time line itself has been read; the seventh value has no place left.
    timeLine.invisibleDuration.minimum.SetValue(legacyTimeLine[0] / 10);
    timeLine.invisibleDuration.maximum.SetValue(legacyTimeLine[1] / 10);
    timeLine.visibleDuration.minimum.SetValue(legacyTimeLine[2] / 10);
    timeLine.visibleDuration.maximum.SetValue(legacyTimeLine[3] / 10);
    timeLine.fadeInDuration.SetValue(legacyTimeLine[4] / 10);
    timeLine.fadeOutDuration.SetValue(legacyTimeLine[5] / 10);
  }
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_FireworkSimple)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_LightningGN)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_Plant)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_RadialRays)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_Smoke)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_StaticAnimation)

}  // namespace saverloom
