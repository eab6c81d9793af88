/*
 * Stores and restores the settings of three water layers and registers their classes under
 * DS_2D_Light. One VisitFields per class serves both reading and writing, taking the class's own
 * fields before the base layer's. Settings that an older stored version lacks are skipped and keep
 * their defaults.
 */
#include "layers/water_lights.h"

#include <random>

#include "brushes/water_brushes.h"
#include "document/class_registry.h"
#include "params/param_fields.h"

namespace saverloom {

// Two straight pieces that meet at 0.99, the upper one a tenth as steep: 25 gives 0.945, 75 gives
// 0.9945. Nothing is clamped; the factor stays below 1 up to a value of 105.
float DS_WaterRingLight::DampingFactor(unsigned int value) {
  const float v = static_cast<float>(value);
  if (value < 50) return 0.9f + v * 0.09f * 0.02f;
  return 0.99f + (v - 50.0f) * 0.009f * 0.02f;
}

void DS_WaterRingLight::VisitFields(Archive& archive, uint32_t version) {
  if (version > 1) {
    Direct(archive, "waveSpeed", waveSpeed);
    Direct(archive, "gridDepthScale", gridDepthScale);
    Direct(archive, "gridResolution", gridResolution);
    Direct(archive, "dropStrength", dropStrength);
    Direct(archive, "damping", damping);
    Direct(archive, "refraction", refraction);
    ReadSet(archive, "dropRate", dropRate);
    ReadSet(archive, "specularLevel", specularLevel);
    ReadSet(archive, "specularPower", specularPower);
  }
  // Outside the version test, so it is visited for version 1 layers as well.
  Direct(archive, "sceneMode", sceneMode);
  VisitBase<DS_2D_Light>(archive, *this);
}

// A new lake starts with a key of its own; loading puts the stored one in its place.
FakeLake2D::FakeLake2D() : maskId(NewRandomGuid()) {}

void FakeLake2D::VisitFields(Archive& archive, uint32_t version) {
  if (version > 1) {
    ReadSet(archive, "waveScale", waveScale);
    ReadSet(archive, "waveSpeed", waveSpeed);
    ReadSet(archive, "horizon", horizon);
    ReadSet(archive, "bumpMix", bumpMix);
    ReadSet(archive, "nearTint", nearTint);
    ReadSet(archive, "tintFade", tintFade);
    Direct(archive, "normalAmplitude", normalAmplitude);
    Direct(archive, "hazeHeight", hazeHeight);
    Direct(archive, "reflectionSizeShift", reflectionSizeShift);
    Direct(archive, "waterColour", waterColour);
  }
  archive.Value("maskId", maskId);
  archive.Value("identityText", identityText);
  archive.Value("identityFlag", identityFlag);
  VisitBase<DS_2D_Light>(archive, *this);
}

FakeUndervater::FakeUndervater() : brush(std::make_unique<DS_UnderwaterFX>()) {}
FakeUndervater::~FakeUndervater() = default;

void FakeUndervater::VisitFields(Archive& archive, uint32_t version) {
  if (version < 2) {
    // Older layers stored only the wobble speed, at twice its present scale.
    ReadSet(archive, "brushSpeed", brush->speed);
    // Only on loading, or writing would halve the live value too. The shift drops the odd half: 75
    // becomes 37.
    if (archive.Loading()) brush->speed.SetValue(brush->speed.Get() >> 1);
  } else if (archive.Loading()) {
    // The document's brush replaces the embedded one as a whole.
    auto read = std::make_unique<DS_UnderwaterFX>();
    VisitMember(archive, "brush", *read);
    // Swapped in after the read, so the brush is never empty; pointers to the old brush dangle
    // from here on.
    brush = std::move(read);
  } else {
    VisitMember(archive, "brush", *brush);
  }
  VisitBase<DS_2D_Light>(archive, *this);
}

SL_REGISTER_CLASS(DS_2D_Light, DS_WaterRingLight)
SL_REGISTER_CLASS(DS_2D_Light, FakeLake2D)
SL_REGISTER_CLASS(DS_2D_Light, FakeUndervater)

}  // namespace saverloom
