/*
 * Drives four shader brushes that warp the picture about a centre point: a swinging expansion,
 * travelling rings, a tilted elliptical swirl and a bend. Each stored description makes a runtime
 * around its own clone, and the runtime draws nothing until attaching has given it an effect.
 * AdvanceTime must run before Render: it moves the shared speed phase, and three of the runtimes
 * turn that into a value they keep, while the rings read the phase directly. Render then hands the
 * effect its parameters and ends in one of the base's drawing steps.
 */
#include "brushes/distortion_brushes.h"

#include <algorithm>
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

std::unique_ptr<DS_BrushObj> DS_ExpandFX::MakeRuntime(UnitContext& unit) const {
  return MakeBrush<ExpandRuntime>(*this, unit);
}

// Swings between amplitude1 and minus amplitude2: with 0.4 and 0.2, middle is 0.3 and half is 0.1,
// so n = 1 gives 0.4 and n = -1 gives -0.2. The base call comes first because it moves the phase
// read here.
void ExpandRuntime::AdvanceTime(float localTime) {
  DS_BrushObj::AdvanceTime(localTime);
  const float a1 = desc().amplitude1.Mapped(), a2 = desc().amplitude2.Mapped();
  const float middle = (a1 + a2) * 0.5f, half = (a1 - a2) * 0.5f;
  float n;
  if (desc().waveMode.Get() == 0) {
    // A triangle wave with the sine's period: f = 0 gives -1, 0.25 gives 0 and 0.5 gives 1, then
    // it falls back. It therefore starts at its lowest point, where the sine starts at 0.
    const float x = phase() / 6.2831853f;
    const float f = x - std::floor(x);
    n = ((f <= 0.5f ? f : 1.0f - f) - 0.25f) * 4.0f;
  } else {
    n = std::sin(phase());
  }
  expansion = (n * middle + half) * Visibility();
}

void ExpandRuntime::Render(DS_2D_Light& layer) {
  if (!effect_) return;
  // The effect takes the two directions as separate non-negative amounts, and at least one is
  // always 0: an expansion of -0.2 is sent as (0, 0.2).
  const float amplitude[2] = {expansion > 0.0f ? expansion : 0.0f, expansion > 0.0f ? 0.0f : std::fabs(expansion)};
  effect_->SetFloatArray("amplitude", amplitude, 2);
  effect_->SetFloatArray("center", desc().CentreIn(layer).data(), 2);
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

std::unique_ptr<DS_BrushObj> DS_RadialWaveFX::MakeRuntime(UnitContext& unit) const {
  return MakeBrush<RadialWaveRuntime>(*this, unit);
}

void RadialWaveRuntime::Render(DS_2D_Light& layer) {
  if (!effect_) return;
  const DS_RadialWaveFX& d = desc();
  const LayerSize size = SizeOf(layer);
  // A ring scale of 0 would divide by zero below, so it counts as 1. At 1920 x 1080 with a ring
  // scale of 75, the second factor is 1080 / 1920 = 0.5625.
  const float rings = d.ringScale.Mapped() != 0.0f ? d.ringScale.Mapped() : 1.0f;
  const float bgScale[2] = {1.0f, 75.0f * size.height / (rings * size.width)};
  effect_->SetFloatArray("bg_scale_factor", bgScale, 2);
  effect_->SetFloatArray("center", d.CentreIn(layer).data(), 2);
  effect_->SetFloat("frequency", 1.0f / d.wavelength.Mapped());  // the offset keeps it above 0
  // Visibility flattens the wave instead of making the brush transparent: at 0 the amplitude is 0.
  effect_->SetFloat("amplitude", d.amplitude.Mapped() * Visibility());
  // The flag only changes the sign of time, so the same rings travel the other way.
  effect_->SetFloat("time", phase() * (d.outward.Get() != 0 ? 0.08f : -0.08f));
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
  // Visited for every version, since the centre belongs to the base part.
  VisitBase<DS_CentralBased>(archive, *this);
}

// DS_RotationFX

DS_RotationFX::DS_RotationFX() {
  speed.SetScaleOffset(0.005f, 0.0f);
  timeLine.fadeStyle.SetValue(2);  // the swirl's time runs with the visibility
}

std::unique_ptr<DS_BrushObj> DS_RotationFX::MakeRuntime(UnitContext& unit) const {
  return MakeBrush<RotationRuntime>(*this, unit);
}

void RotationRuntime::AdvanceTime(float localTime) {
  DS_BrushObj::AdvanceTime(localTime);
  turn = desc().reverse.Get() == 0 ? phase() : -phase();
}

void RotationRuntime::Render(DS_2D_Light& layer) {
  if (!effect_) return;
  const DS_RotationFX& d = desc();
  // An ellipse of 0 would divide by zero: it counts as a circle.
  const float k = d.ellipse.Mapped() != 0.0f ? d.ellipse.Mapped() : 1.0f;
  const float tiltRadians = static_cast<float>(d.tilt.Get()) * 3.1415927f / 180.0f;
  // Turns along an ellipse: into the tilted axes, round by the angle with the off-diagonal terms
  // stretched by k and 1 / k, and back. Their product is unchanged, so the determinant stays 1 and
  // repeated turns neither grow nor shrink the picture. With k = 2 and no tilt, a quarter turn
  // takes (1, 0) to (0, 2) and (0, 1) to (-0.5, 0).
  auto turnedBy = [&](float angle) {
    gfx::Matrix r = gfx::MatrixRotationZ(angle);
    r.m[0][1] *= k;
    r.m[1][0] /= k;
    const gfx::Matrix m = gfx::MatrixRotationZ(-tiltRadians) * r * gfx::MatrixRotationZ(tiltRadians);
    return std::array<float, 4>{m.m[0][0], m.m[0][1], m.m[1][0], m.m[1][1]};
  };
  effect_->SetFloatArray("coord_transf", turnedBy(turn).data(), 4);
  // Our swirl weights the angle by the mask: cos + sin times the quarter turn turns by any angle.
  effect_->SetFloat("turn", turn);
  effect_->SetFloatArray("quarter_turn", turnedBy(1.5707963f).data(), 4);
  const auto centre = d.CentreIn(layer);
  const float offset[2] = {-centre[0], -centre[1]};
  effect_->SetFloatArray("offset", offset, 2);
  // A point's orbit: back from the tilt, then the ellipse made round.
  const gfx::Matrix untilt = gfx::MatrixRotationZ(-tiltRadians);
  // Dividing the second column by k undoes the stretch, so a point keeps its distance from the
  // centre as it turns: (1, 0) and (0, 2) both measure 1 when k = 2.
  const float orbit[4] = {untilt.m[0][0], untilt.m[0][1] / k, untilt.m[1][0], untilt.m[1][1] / k};
  effect_->SetFloatArray("orbit_transf", orbit, 4);
  // The swirl reaches the farthest corner of the mask's bounds.
  const UvRect& area = maskBounds();
  const float aspect = LayerAspect(layer);
  // Distance is convex, so checking the four corners is enough to find the farthest point. The
  // small start value keeps the radius above 0.
  float radius = 1e-3f;
  for (float u : {area.u0, area.u1}) {
    for (float v : {area.v0, area.v1}) {
      // The aspect factor puts x in units of the layer's height, like y, so distances are not
      // skewed on a wide layer.
      const float x = (u - centre[0]) * aspect, y = v - centre[1];
      radius = std::max(radius, std::hypot(x * orbit[0] + y * orbit[2], x * orbit[1] + y * orbit[3]));
    }
  }
  effect_->SetFloat("swirl_radius", radius);
  // Only fade style 1 fades through alpha; any other style keeps it at 1 whatever the visibility.
  const float alpha = d.timeLine.fadeStyle.Get() == 1 ? Visibility() : 1.0f;
  const float mixColor[4] = {1.0f, 1.0f, 1.0f, alpha};
  effect_->SetFloatArray("mix_color", mixColor, 4);
  // Must be set on every draw and before it, because the member keeps its value between frames and
  // decides whether the opaque technique may be used.
  opaqueWhereFull_ = alpha >= 1.0f;  // a fading swirl lets the picture through
  DrawFullTarget(layer);
}

void DS_RotationFX::VisitFields(Archive& archive, uint32_t) {
  ReadSet(archive, "ellipse", ellipse);
  Direct(archive, "tilt", tilt);
  Direct(archive, "reverse", reverse);
  VisitBase<DS_CentralBased>(archive, *this);
}

// DS_BendFX

namespace {
constexpr unsigned int kBendGridCells = 32;
}  // namespace

DS_BendFX::DS_BendFX() { speed.SetScaleOffset(0.02f, 0.0f); }

std::unique_ptr<DS_BrushObj> DS_BendFX::MakeRuntime(UnitContext& unit) const {
  return MakeBrush<BendRuntime>(*this, unit);
}

// The new 32 x 32 grid has 33 x 33 vertices that still need the quad's corners spread over them,
// so BuildGeometry has to follow SetupGrid.
void BendRuntime::AttachResources(DS_DocResManager& table, MaskSlot& maskSlot) {
  DS_BrushObj::AttachResources(table, maskSlot);
  // Our effect bends the grid's vertices: fine enough that the pixels between follow.
  if (gfx::Device* device = table.device()) SetupGrid(*device, kBendGridCells, kBendGridCells);
  BuildGeometry();
}

// Swings between bend1 and minus bend2, as the expansion does with its amplitudes. In noise mode
// the factor stays within 0 to 2, so it can cancel or double the bend but never reverse it.
void BendRuntime::AdvanceTime(float localTime) {
  DS_BrushObj::AdvanceTime(localTime);
  const float b1 = desc().bend1.Mapped(), b2 = desc().bend2.Mapped();
  float v = std::sin(phase()) * (b1 + b2) * 0.5f + (b1 - b2) * 0.5f;
  if (desc().noiseMode.Get() == 1) v *= 1.0f + std::sin(FractalNoise(50.0f * phase(), 75.0f, 0.5f, 3));
  bendAngle = v;
}

void BendRuntime::Render(DS_2D_Light& layer) {
  if (!effect_) return;
  // Comes before the technique is chosen below, because it leaves the set-up's own technique
  // current.
  SetCentreParameters(layer, desc().CentreIn(layer));
  // Visibility is applied here and not in bendAngle, so a hidden brush gets an angle of 0.
  effect_->SetFloat("Angle", Visibility() * bendAngle);
  effect_->SetFloat("Bend", desc().bendAmount.Mapped());
  // Over the picture with a full mask the bend replaces what it covers: drawn opaque.
  if (desc().sceneCopyFlag.Get() == 0 && maskFull() && effect_->SetTechnique("MainFull")) {
    DrawGrid(layer);
    return;
  }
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
