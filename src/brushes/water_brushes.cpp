#include "brushes/water_brushes.h"

#include <cmath>

#include "document/class_registry.h"
#include "layers/image_layer.h"
#include "params/param_fields.h"
#include "platform/gfx/effect.h"

namespace saverloom {

namespace {
constexpr float kPi = 3.1415927f;
}  // namespace

// DS_WaterFX

DS_WaterFX::DS_WaterFX() {
  effectFile.value = CommonResource(90);
  SetSlider(speed, 50, 0.02f, 0.0f);
  scale.SetValue(30);
  UpdateFlowDirection();
  AttachCallback(controls_, this, &DS_WaterFX::UpdateFlowDirection, angle);
}

DS_WaterFX::DS_WaterFX(const DS_WaterFX& other)
    : DS_FX_Constructor(other),
      pointAmount(other.pointAmount),
      bumpAmplitude(other.bumpAmplitude),
      direction2Amount(other.direction2Amount),
      direction1Amount(other.direction1Amount),
      angle(other.angle),
      shadows(other.shadows),
      vhalfZ(other.vhalfZ),
      color(other.color),
      bumpImage(other.bumpImage),
      flowDirection(other.flowDirection),
      bumpMatrix(other.bumpMatrix) {
  UpdateFlowDirection();
  AttachCallback(controls_, this, &DS_WaterFX::UpdateFlowDirection, angle);
}

void DS_WaterFX::UpdateFlowDirection() {
  flowDirection = RotatedUnitX(static_cast<float>(angle.Get()) * kPi / 180.0f);
}

void DS_WaterFX::VisitFields(Archive& archive, uint32_t) {
  ReadSet(archive, "pointAmount", pointAmount);
  ReadSet(archive, "bumpAmplitude", bumpAmplitude);
  ReadSet(archive, "direction2Amount", direction2Amount);
  ReadSet(archive, "direction1Amount", direction1Amount);
  Direct(archive, "angle", angle);
  ReadSet(archive, "shadows", shadows);
  ReadSet(archive, "vhalfZ", vhalfZ);
  Direct(archive, "color", color);
  LinkField(archive, "bumpImage", bumpImage);
  VisitBase<DS_FX_Constructor>(archive, *this);
}

// DS_WavesFX

DS_WavesFX::DS_WavesFX() {
  effectFile.value = CommonResource(77);
  speed.SetValue(25);
  UpdateVectors();
  AttachControls();
}

DS_WavesFX::DS_WavesFX(const DS_WavesFX& other)
    : DS_FX_Constructor(other),
      amplitude(other.amplitude),
      wavelength(other.wavelength),
      angle(other.angle),
      normalMode(other.normalMode),
      waveDirection(other.waveDirection),
      waveNormal(other.waveNormal) {
  UpdateVectors();
  AttachControls();
}

void DS_WavesFX::AttachControls() {
  AttachCallback(controls_, this, &DS_WavesFX::UpdateVectors, angle);
  AttachCallback(controls_, this, &DS_WavesFX::UpdateVectors, normalMode);
}

void DS_WavesFX::UpdateVectors() {
  const float theta = (360.0f - static_cast<float>(angle.Get())) * kPi / 180.0f;
  waveDirection = RotatedUnitX(theta);
  const Vector4 along = waveDirection;
  // (-1, 0) or (0, 1), turned by the same rotation.
  waveNormal = normalMode.Get() != 0 ? Vector4{-along[0], -along[1], 0.0f, 1.0f}
                                     : Vector4{-along[1], along[0], 0.0f, 1.0f};
}

void DS_WavesFX::VisitFields(Archive& archive, uint32_t) {
  ReadSet(archive, "amplitude", amplitude);
  ReadSet(archive, "wavelength", wavelength);
  Direct(archive, "angle", angle);
  Direct(archive, "normalMode", normalMode);
  VisitBase<DS_FX_Constructor>(archive, *this);
}

// DS_UnderwaterFX

DS_UnderwaterFX::DS_UnderwaterFX() {
  effectFile.value = CommonResource(88);
  speed.SetValue(25);
}

void DS_UnderwaterFX::VisitFields(Archive& archive, uint32_t) {
  ReadSet(archive, "amplitude", amplitude);
  ReadSet(archive, "wavelength", wavelength);
  VisitBase<DS_FX_Constructor>(archive, *this);
}

// DS_MoveFX

DS_MoveFX::DS_MoveFX() {
  effectFile.value = CommonResource(91);
  SetSlider(speed, 50, 0.02f, 0.0f);
  SetSlider(amount, 50, 0.0002f, 0.0f);
}

void DS_MoveFX::VisitFields(Archive& archive, uint32_t version) {
  Direct(archive, "noiseMode", noiseMode);
  if (version > 1) ReadSet(archive, "amplitude2", amplitude2);
  VisitBase<DS_DirectionBased>(archive, *this);
  if (archive.Loading() && version <= 1) {
    // The first layout had one amplitude for both ends of the swing.
    SetSlider(amplitude2, amount.Get(), amount.scale(), amount.offset());
  }
}

void DS_MoveFX::Advance(float localTime) {
  DS_FX_Constructor::Advance(localTime);
  const float a1 = amount.Mapped(), a2 = amplitude2.Mapped();
  const float middle = (a1 + a2) * 0.5f, half = (a1 - a2) * 0.5f;
  const float n = noiseMode.Get() == 1 ? FractalNoise(speed.phase * 50.0f, 75.0f, 0.5f, 1) : std::sin(speed.phase);
  const float s = -(n * middle + half) * Visibility();
  swing = {direction[0] * s, direction[1] * s};
}

void DS_MoveFX::Draw(DS_2D_Light& layer) {
  if (!effect) return;
  effect->SetFloatArray("Direction", swing.data(), 2);
  DrawFullTarget(layer);
}

// DS_WaterfallFX

DS_WaterfallFX::DS_WaterfallFX() {
  speed.SetScaleOffset(0.02f, 0.0f);
  amount.SetScaleOffset(0.004f, 0.0f);
}

void DS_WaterfallFX::VisitFields(Archive& archive, uint32_t) {
  ReadSet(archive, "waveOpacity", waveOpacity);
  Direct(archive, "waveCount", waveCount);
  ReadSet(archive, "noiseAmplitude", noiseAmplitude);
  ReadSet(archive, "reserved2", reserved2);
  ReadSet(archive, "threshold", threshold);
  LinkField(archive, "noiseImage", noiseImage);
  Direct(archive, "baseColor", baseColor);
  Direct(archive, "disabled", disabled);
  VisitBase<DS_DirectionBased>(archive, *this);
}

// DS_CloudFX

DS_CloudFX::DS_CloudFX() {
  speed.SetScaleOffset(0.001f, 0.0f);
  scale.SetScaleOffset(0.008f, 0.0f);
}

void DS_CloudFX::VisitFields(Archive& archive, uint32_t) {
  Direct(archive, "color1", color1);
  Direct(archive, "color2", color2);
  LinkField(archive, "cloudImage", cloudImage);
  LinkField(archive, "secondImage", secondImage);
  ReadSet(archive, "threshold", threshold);
  ReadSet(archive, "density", density);
  archive.BeginRecord("shape");
  ReadSet(archive, "xScale", shape.xScale);
  ReadSet(archive, "yScale", shape.yScale);
  ReadSet(archive, "shift", shape.shift);
  Direct(archive, "mirror", shape.mirror);
  ReadSet(archive, "spare1", shape.spare1);
  ReadSet(archive, "spare2", shape.spare2);
  archive.EndRecord();
  VisitBase<DS_DirectionBased>(archive, *this);
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_WavesFX)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_WaterFX)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_MoveFX)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_WaterfallFX)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_CloudFX)

}  // namespace saverloom
