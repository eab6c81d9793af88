#include "brushes/water_brushes.h"

#include <algorithm>
#include <cmath>

#include "document/class_registry.h"
#include "media/resource_table.h"
#include "drawing/image_layer.h"
#include "drawing/layer_globals.h"
#include "params/param_fields.h"
#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"

namespace saverloom {

namespace {
constexpr float kPi = 3.1415927f;
// Each band is a pass over the quad; a document asking for thousands gets this many.
constexpr unsigned int kMaxBands = 64;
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

void DS_WaterFX::AttachResources(DS_DocResManager& table, MaskSlot& maskSlot) {
  bumpTexture = CurrentTexture(table, bumpImage.value);
  DS_FX_Constructor::AttachResources(table, maskSlot);
}

void DS_WaterFX::Advance(float localTime) {
  DS_FX_Constructor::Advance(localTime);
  const float t = speed.phase * 0.5f, b = bumpAmplitude.Mapped();
  bumpMatrix = {b * std::cos(9.0f * t), -b * std::sin(9.0f * t), b * std::sin(9.0f * t), b * std::cos(9.0f * t)};
}

void DS_WaterFX::Draw(DS_2D_Light& layer) {
  if (!effect) return;
  effect->SetTexture("BumpMap", bumpTexture);
  effect->SetFloatArray("BampTrans", bumpMatrix.data(), 4);
  // The perspective terms divide by p and by q - 1: keep p inside (0, 1).
  const float p = std::clamp(pointAmount.Mapped(), 1e-4f, 0.9f);
  const float p1[3] = {p - 1.0f, -1.0f, p - 1.0f};
  effect->SetFloatArray("P1", p1, 3);
  const float q = 2.0f / p - 1.0f;
  const float p2[3] = {1.0f, (std::sqrt(q) + q) / (q - 1.0f), 1.0f};
  effect->SetFloatArray("P2", p2, 3);
  effect->SetFloat("Time", 2.0f * speed.phase);
  const Vector4& d = flowDirection;
  const float a1 = direction1Amount.Mapped() != 0.0f ? direction1Amount.Mapped() : 1.0f;
  const float a2 = direction2Amount.Mapped();
  const float direction1[2] = {-0.5f * d[0] / a1, -0.5f * d[1] / a1};
  const float direction2[2] = {-0.5f * d[0] * a2, -0.5f * d[1] * a2};
  effect->SetFloatArray("Direction1", direction1, 2);
  effect->SetFloatArray("Direction2", direction2, 2);
  effect->SetFloat("Shadows", shadows.Mapped());
  const float z = vhalfZ.Mapped();
  const float length = std::sqrt(1.0f + 4.0f + z * z);
  const float vhalf[3] = {1.0f / length, 2.0f / length, z / length};
  effect->SetFloatArray("Vhalf", vhalf, 3);
  effect->SetFloatArray("Color", ColourFloats(color.Get()).data(), 3);
  DrawFullTarget(layer);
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

void DS_WavesFX::Draw(DS_2D_Light& layer) {
  if (!effect) return;
  const float direction[2] = {-waveDirection[0], -waveDirection[1]};
  effect->SetFloatArray("direction", direction, 2);
  effect->SetFloatArray("direction_n", waveNormal.data(), 2);
  effect->SetFloat("frequency", 1.0f / wavelength.Mapped());  // the offset keeps it above 0
  effect->SetFloat("amplitude", amplitude.Mapped() * Visibility());
  effect->SetFloat("time", speed.phase * 0.08f);
  DrawFullTarget(layer);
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

void DS_UnderwaterFX::Draw(DS_2D_Light& layer) {
  if (!effect) return;
  const float w = wavelength.Mapped() != 0.0f ? wavelength.Mapped() : 1.0f;
  const float frequency[2] = {LayerAspect(layer) / w, 1.0f / w};
  effect->SetFloatArray("frequency", frequency, 2);
  effect->SetFloat("amplitude", amplitude.Mapped());
  effect->SetFloat("time", speed.phase * 0.08f);
  DrawFullTarget(layer);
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

void DS_WaterfallFX::AttachResources(DS_DocResManager& table, MaskSlot& maskSlot) {
  bands.assign(waveCount.Get() > kMaxBands ? kMaxBands : waveCount.Get(), WaterfallBand{});
  noiseTexture = CurrentTexture(table, noiseImage.value);
  if (!noiseTexture) noiseTexture = CurrentTexture(table, CommonResource(8));  // our own noise
  DS_FX_Constructor::AttachResources(table, maskSlot);
  if (gfx::Device* device = table.device()) SetupGrid(*device, 2, 2);
  BuildGeometry();
}

void DS_WaterfallFX::Advance(float localTime) {
  DS_FX_Constructor::Advance(localTime);
  const float count = static_cast<float>(bands.size());
  const float length = flowLength().Mapped();
  float t = speed.phase;
  for (WaterfallBand& band : bands) {
    const float f = t - std::trunc(t);
    band.shiftX = -length * f * direction[0];
    band.shiftY = -length * f * direction[1];
    band.opacity = waveOpacity.Mapped() * (1.0f - std::fabs(2.0f * f - 1.0f));
    t += 1.0f / count;
  }
  const float s = scale.Mapped() != 0.0f ? scale.Mapped() : 1.0f;
  noiseShift = {-0.1f * speed.phase * direction[0] / s, -0.1f * speed.phase * direction[1] / s};
}

void DS_WaterfallFX::Draw(DS_2D_Light& layer) {
  if (!effect) return;
  effect->SetTexture("Mask", mask);
  effect->SetTexture("Background", layer.GetSceneTexture());
  if (disabled.Get() != 0) return;
  // From a scene copy the target starts cleared: the picture so far goes back first.
  if (sceneCopyFlag.Get() != 0 && effect->SetTechnique("Copy")) {
    layer.DrawMeshWithEffect(layer.GetScreenMesh(), *effect);
  }
  if (noiseAmplitude.Get() > 0) {
    const float s = scale.Mapped() != 0.0f ? scale.Mapped() : 1.0f;
    effect->SetTexture("NoiseMap", noiseTexture);
    effect->SetTechnique("Noise");
    effect->SetFloatArray("noise_shift", noiseShift.data(), 2);
    const float bumpScale[2] = {LayerAspect(layer) / s, 1.0f / s};
    effect->SetFloatArray("bump_scale", bumpScale, 2);
    effect->SetFloat("noise_amplitude", noiseAmplitude.Mapped());
    DrawGrid(layer);
  }
  if (bands.empty()) return;
  effect->SetTechnique("ColorWaves");
  effect->SetFloatArray("base_color", ColourFloats(baseColor.Get()).data(), 3);
  effect->SetFloat("treshold", threshold.Mapped());
  for (const WaterfallBand& band : bands) {
    if (band.opacity < 1.0f / 512.0f) continue;  // a band that has faded out changes no pixel
    const float shift[2] = {band.shiftX, band.shiftY};
    effect->SetFloatArray("shift", shift, 2);
    effect->SetFloat("transluency", band.opacity);
    DrawGrid(layer);
  }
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

void DS_CloudFX::AttachResources(DS_DocResManager& table, MaskSlot& maskSlot) {
  cloudTextures.clear();
  imageIndex = 0;
  // A document without a cloud picture gets our own clouds.
  const bool named = !cloudImage.value.path.empty() || cloudImage.value.key != 0;
  const ImageEntry* image = named ? &table.GetImage(cloudImage.value) : nullptr;
  if (!image || image->textures.empty() || !image->textures.front()) image = &table.GetImage(CommonResource(124));
  cloudTextures = image->textures;
  DS_FX_Constructor::AttachResources(table, maskSlot);
  if (gfx::Device* device = table.device()) SetupGrid(*device, 2, 2);
  BuildGeometry();
}

void DS_CloudFX::BuildGeometry() {
  const LayerGlobals& globals = View();
  const float w = globals.width > 0 ? globals.width : 1.0f;
  const float h = globals.height > 0 ? globals.height : 1.0f;
  const Vector3 p0 = quad.corners[0].Get(), p2 = quad.corners[2].Get(), p3 = quad.corners[3].Get();
  maskShift = {(p2.x - p0.x) / w, p0.x / w, (p3.y - p2.y) / h, p0.y / h};
  FillGrid({{{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}}});
}

void DS_CloudFX::Draw(DS_2D_Light& layer) {
  if (!effect) return;
  effect->SetTexture("Mask", mask);
  effect->SetTexture("Background", imageIndex < cloudTextures.size() ? cloudTextures[imageIndex] : nullptr);
  const float s = scale.Mapped() != 0.0f ? scale.Mapped() : 1.0f;
  const float scaleValues[2] = {LayerAspect(layer) / s, 1.0f / s};
  effect->SetFloatArray("Scale", scaleValues, 2);
  effect->SetFloat("Threshold", threshold.Mapped());
  effect->SetFloat("Density", density.Mapped());
  effect->SetFloatArray("ColorK1", ColourFloats(color1.Get()).data(), 3);
  effect->SetFloatArray("ColorK2", ColourFloats(color2.Get()).data(), 3);
  const float velocity[2] = {-direction[0] * speed.phase, -direction[1] * speed.phase};
  effect->SetFloatArray("Velocity", velocity, 2);
  effect->SetFloatArray("mask_tex_shift", maskShift.data(), 4);
  effect->SetTexture("Scene", layer.GetSceneTexture());  // what our "MainFX" draws the clouds over
  const float x = shape.xScale.Mapped() != 0.0f ? shape.xScale.Mapped() : 1.0f;
  const float y = shape.yScale.Mapped();
  effect->SetFloat("PX_Transform", (x - 1.0f) / x);
  effect->SetFloat("PY_TransformH", 1.0f + y / x);
  effect->SetFloat("PY_TransformZ", y);
  const bool mirror = shape.mirror.Get() != 0;
  const float texShift[4] = {1.0f, mirror ? -1.0f : 1.0f, -shape.shift.Mapped(), mirror ? 1.0f : 0.0f};
  effect->SetFloatArray("tex_shift", texShift, 4);
  DrawGridOrFullTarget(layer);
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
