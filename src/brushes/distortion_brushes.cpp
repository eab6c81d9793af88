#include "brushes/distortion_brushes.h"

#include <array>
#include <cmath>

#include "document/class_registry.h"
#include "media/resource_table.h"
#include "drawing/image_layer.h"
#include "params/param_fields.h"
#include "platform/gfx/d3dx_math.h"
#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"

namespace saverloom {

// DS_ExpandFX

DS_ExpandFX::DS_ExpandFX() {
  effectFile.value = CommonResource(102);
  SetSlider(speed, 50, 0.02f, 0.0f);
}

void DS_ExpandFX::Advance(float localTime) {
  DS_FX_Constructor::Advance(localTime);
  const float a1 = amplitude1.Mapped(), a2 = amplitude2.Mapped();
  const float middle = (a1 + a2) * 0.5f, half = (a1 - a2) * 0.5f;
  float n;
  if (waveMode.Get() == 0) {
    const float x = speed.phase / 6.2831853f;
    const float f = x - std::floor(x);
    n = ((f <= 0.5f ? f : 1.0f - f) - 0.25f) * 4.0f;
  } else {
    n = std::sin(speed.phase);
  }
  expansion = (n * middle + half) * Visibility();
}

void DS_ExpandFX::Draw(DS_2D_Light& layer) {
  if (!effect) return;
  const float amplitude[2] = {expansion > 0.0f ? expansion : 0.0f, expansion > 0.0f ? 0.0f : std::fabs(expansion)};
  effect->SetFloatArray("amplitude", amplitude, 2);
  const LayerSize size = SizeOf(layer);
  const float center[2] = {centre.Get().x / size.width, centre.Get().y / size.height};
  effect->SetFloatArray("center", center, 2);
  DrawFullTarget(layer);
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

void DS_RadialWaveFX::Draw(DS_2D_Light& layer) {
  if (!effect) return;
  const LayerSize size = SizeOf(layer);
  const float rings = ringScale.Mapped() != 0.0f ? ringScale.Mapped() : 1.0f;
  const float bgScale[2] = {1.0f, 75.0f * size.height / (rings * size.width)};
  effect->SetFloatArray("bg_scale_factor", bgScale, 2);
  const float center[2] = {centre.Get().x / size.width, centre.Get().y / size.height};
  effect->SetFloatArray("center", center, 2);
  effect->SetFloat("frequency", 1.0f / wavelength.Mapped());  // the offset keeps it above 0
  effect->SetFloat("amplitude", amplitude.Mapped() * Visibility());
  effect->SetFloat("time", speed.phase * (outward.Get() != 0 ? 0.08f : -0.08f));
  DrawFullTarget(layer);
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

void DS_RotationFX::Advance(float localTime) {
  DS_FX_Constructor::Advance(localTime);
  turn = reverse.Get() == 0 ? speed.phase : -speed.phase;
}

void DS_RotationFX::Draw(DS_2D_Light& layer) {
  if (!effect) return;
  // An ellipse of 0 would divide by zero: it counts as a circle.
  const float k = ellipse.Mapped() != 0.0f ? ellipse.Mapped() : 1.0f;
  const float tiltRadians = static_cast<float>(tilt.Get()) * 3.1415927f / 180.0f;
  auto turnedBy = [&](float angle) {
    gfx::Matrix r = gfx::MatrixRotationZ(angle);
    r.m[0][1] *= k;
    r.m[1][0] /= k;
    const gfx::Matrix m = gfx::MatrixRotationZ(-tiltRadians) * r * gfx::MatrixRotationZ(tiltRadians);
    return std::array<float, 4>{m.m[0][0], m.m[0][1], m.m[1][0], m.m[1][1]};
  };
  effect->SetFloatArray("coord_transf", turnedBy(turn).data(), 4);
  // Our swirl weights the angle by the mask: cos + sin times the quarter turn turns by any angle.
  effect->SetFloat("turn", turn);
  effect->SetFloatArray("quarter_turn", turnedBy(1.5707963f).data(), 4);
  const LayerSize size = SizeOf(layer);
  const float offset[2] = {-centre.Get().x / size.width, -centre.Get().y / size.height};
  effect->SetFloatArray("offset", offset, 2);
  const float alpha = timeLine.fadeStyle.Get() == 1 ? Visibility() : 1.0f;
  const float mixColor[4] = {1.0f, 1.0f, 1.0f, alpha};
  effect->SetFloatArray("mix_color", mixColor, 4);
  DrawFullTarget(layer);
}

void DS_RotationFX::VisitFields(Archive& archive, uint32_t) {
  ReadSet(archive, "ellipse", ellipse);
  Direct(archive, "tilt", tilt);
  Direct(archive, "reverse", reverse);
  VisitBase<DS_CentralBased>(archive, *this);
}

// DS_BendFX

DS_BendFX::DS_BendFX() { speed.SetScaleOffset(0.02f, 0.0f); }

void DS_BendFX::AttachResources(DS_DocResManager& table, MaskSlot& maskSlot) {
  DS_FX_Constructor::AttachResources(table, maskSlot);
  if (gfx::Device* device = table.device()) SetupGrid(*device, 2, 2);
  BuildGeometry();
}

void DS_BendFX::Advance(float localTime) {
  DS_FX_Constructor::Advance(localTime);
  const float b1 = bend1.Mapped(), b2 = bend2.Mapped();
  float v = std::sin(speed.phase) * (b1 + b2) * 0.5f + (b1 - b2) * 0.5f;
  if (noiseMode.Get() == 1) v *= 1.0f + std::sin(FractalNoise(50.0f * speed.phase, 75.0f, 0.5f, 3));
  bendAngle = v;
}

void DS_BendFX::Draw(DS_2D_Light& layer) {
  if (!effect) return;
  SetCentreParameters(layer);
  effect->SetFloat("Angle", Visibility() * bendAngle);
  effect->SetFloat("Bend", bendAmount.Mapped());
  DrawGridOrFullTarget(layer);
}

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
