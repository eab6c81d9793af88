/*
 * Animates water, waves, moving and falling picture parts, and clouds by computing effect
 * parameters from stored settings and the phase. Document objects hold the settings, and
 * MakeRuntime builds the runtime that draws them. Where a runtime has its own AdvanceTime, it
 * stores the moving values that Render later hands over, so time has to be advanced before
 * drawing. The waterfall also keeps a list of bands, created on attaching, moved with time and cut
 * down to the strongest few for drawing. Sliders used as divisors are clamped, replaced by 1 at
 * zero or kept above 0 by their offset.
 */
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
// A document asking for thousands of bands gets this many.
constexpr unsigned int kMaxBands = 64;
}  // namespace

// DS_WaterFX

DS_WaterFX::DS_WaterFX() {
  effectFile.value = CommonResource(90);
  // A raw 50 at 0.02 gives a speed of 1.
  SetSlider(speed, 50, 0.02f, 0.0f);
  scale.SetValue(30);
}

// The stored angle is in whole degrees; the helper is given radians.
Vector4 DS_WaterFX::FlowDirection() const { return RotatedUnitX(static_cast<float>(angle.Get()) * kPi / 180.0f); }

std::unique_ptr<DS_BrushObj> DS_WaterFX::MakeRuntime(UnitContext& unit) const {
  return MakeBrush<WaterRuntime>(*this, unit);
}

void WaterRuntime::AttachResources(DS_DocResManager& table, MaskSlot& maskSlot) {
  bumpTexture = CurrentTexture(table, desc().bumpImage.value);
  DS_BrushObj::AttachResources(table, maskSlot);
}

void WaterRuntime::AdvanceTime(float localTime) {
  DS_BrushObj::AdvanceTime(localTime);
  const float t = phase() * 0.5f, b = desc().bumpAmplitude.Mapped();
  // A rotation scaled by the bump amplitude, stored row by row. It turns 4.5 radians per unit of
  // phase, as t is half the phase. At phase 0 it is b times the identity, and an amplitude of 0
  // makes every entry 0.
  bumpMatrix = {b * std::cos(9.0f * t), -b * std::sin(9.0f * t), b * std::sin(9.0f * t), b * std::cos(9.0f * t)};
}

void WaterRuntime::Render(DS_2D_Light& layer) {
  if (!effect_) return;
  const DS_WaterFX& w = desc();
  effect_->SetTexture("BumpMap", bumpTexture);
  effect_->SetFloatArray("BampTrans", bumpMatrix.data(), 4);
  // The perspective terms divide by p and by q - 1: keep p inside (0, 1).
  const float p = std::clamp(w.pointAmount.Mapped(), 1e-4f, 0.9f);
  // With p clamped, p - 1 stays between -0.9999 and -0.1 and so never reaches 0.
  const float p1[3] = {p - 1.0f, -1.0f, p - 1.0f};
  effect_->SetFloatArray("P1", p1, 3);
  // For p = 0.5, q is 3 and the middle term below is (1.732 + 3) / 2 = 2.366. At p = 1, q would be
  // 1 and that divisor 0, which is why the clamp stops at 0.9.
  const float q = 2.0f / p - 1.0f;
  const float p2[3] = {1.0f, (std::sqrt(q) + q) / (q - 1.0f), 1.0f};
  effect_->SetFloatArray("P2", p2, 3);
  effect_->SetFloat("Time", 2.0f * phase());
  const Vector4 d = w.FlowDirection();
  // This amount is a divisor, so 0 is replaced by 1. The second amount multiplies and needs no
  // such guard.
  const float a1 = w.direction1Amount.Mapped() != 0.0f ? w.direction1Amount.Mapped() : 1.0f;
  const float a2 = w.direction2Amount.Mapped();
  // The two amounts work in opposite ways: a value of 2 gives -0.25 times the flow here and -1
  // times the flow in direction2.
  const float direction1[2] = {-0.5f * d[0] / a1, -0.5f * d[1] / a1};
  const float direction2[2] = {-0.5f * d[0] * a2, -0.5f * d[1] * a2};
  effect_->SetFloatArray("Direction1", direction1, 2);
  effect_->SetFloatArray("Direction2", direction2, 2);
  effect_->SetFloat("Shadows", w.shadows.Mapped());
  const float z = w.vhalfZ.Mapped();
  // Normalises (1, 2, z). The sum under the root is at least 5, so the division below cannot fail.
  // With z = 2 the length is 3 and the vector (1/3, 2/3, 2/3).
  const float length = std::sqrt(1.0f + 4.0f + z * z);
  const float vhalf[3] = {1.0f / length, 2.0f / length, z / length};
  effect_->SetFloatArray("Vhalf", vhalf, 3);
  // Our effect's light: the half vector leaned towards the viewer, and its squared length.
  const float light[3] = {0.4f * vhalf[0], 0.4f * vhalf[1], 1.0f + 0.4f * vhalf[2]};
  // The fourth component must be computed from the same three values. For z = 2 they are about
  // (0.133, 0.267, 1.267), with a squared length of about 1.693.
  const float lightHalf[4] = {light[0], light[1], light[2], light[0] * light[0] + light[1] * light[1] + light[2] * light[2]};
  effect_->SetFloatArray("LightHalf", lightHalf, 4);
  // The temporary array lives only until the end of this statement, so its pointer must not be
  // stored for later use.
  effect_->SetFloatArray("Color", ColourFloats(w.color.Get()).data(), 3);
  effect_->SetFloat("Horizon", maskBounds().v0);  // the far edge of the water
  DrawFullTarget(layer);
}

// direction2Amount is stored before direction1Amount. Sorting these lines would swap the two
// values in existing documents.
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
}

// Subtracting from 360 reverses the sense of the turn: a stored 90 becomes 270 degrees, which is
// 90 the other way.
Vector4 DS_WavesFX::WaveDirection() const {
  return RotatedUnitX((360.0f - static_cast<float>(angle.Get())) * kPi / 180.0f);
}

// Gives the axis along which the picture is displaced. A non-zero mode returns the reversed travel
// direction, so the push is along the motion; otherwise it is at right angles to it. For travel
// along (1, 0) the results are (-1, 0) and (0, 1).
Vector4 DS_WavesFX::WaveNormal() const {
  const Vector4 along = WaveDirection();
  return normalMode.Get() != 0 ? Vector4{-along[0], -along[1], 0.0f, 1.0f} : Vector4{-along[1], along[0], 0.0f, 1.0f};
}

std::unique_ptr<DS_BrushObj> DS_WavesFX::MakeRuntime(UnitContext& unit) const {
  return MakeBrush<WavesRuntime>(*this, unit);
}

void WavesRuntime::Render(DS_2D_Light& layer) {
  if (!effect_) return;
  const DS_WavesFX& w = desc();
  const Vector4 along = w.WaveDirection();
  // Reversed in the same way as WaveNormal's non-zero mode, so in that mode both arrays hold the
  // same vector.
  const float direction[2] = {-along[0], -along[1]};
  effect_->SetFloatArray("direction", direction, 2);
  // Only the first two of the four components are passed.
  effect_->SetFloatArray("direction_n", w.WaveNormal().data(), 2);
  effect_->SetFloat("frequency", 1.0f / w.wavelength.Mapped());  // the offset keeps it above 0
  // Visibility scales the amplitude, so the waves flatten out as the brush fades.
  effect_->SetFloat("amplitude", w.amplitude.Mapped() * Visibility());
  effect_->SetFloat("time", phase() * 0.08f);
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

std::unique_ptr<DS_BrushObj> DS_UnderwaterFX::MakeRuntime(UnitContext& unit) const {
  return MakeBrush<UnderwaterRuntime>(*this, unit);
}

void UnderwaterRuntime::Render(DS_2D_Light& layer) {
  if (!effect_) return;
  // The wavelength is a divisor below, so 0 counts as 1.
  const float w = desc().wavelength.Mapped() != 0.0f ? desc().wavelength.Mapped() : 1.0f;
  // The aspect goes into the first component only. An aspect of 1.6 with a wavelength of 0.5 gives
  // (3.2, 2), which evens out the layer's unequal sides.
  const float frequency[2] = {LayerAspect(layer) / w, 1.0f / w};
  effect_->SetFloatArray("frequency", frequency, 2);
  effect_->SetFloat("amplitude", desc().amplitude.Mapped());
  effect_->SetFloat("time", phase() * 0.08f);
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
  // A raw 50 at 0.0002 gives a swing of 0.01.
  SetSlider(amount, 50, 0.0002f, 0.0f);
}

void DS_MoveFX::VisitFields(Archive& archive, uint32_t version) {
  Direct(archive, "noiseMode", noiseMode);
  // A version 1 record has no such field, and asking for it would take the bytes of the next one.
  if (version > 1) ReadSet(archive, "amplitude2", amplitude2);
  VisitBase<DS_DirectionBased>(archive, *this);
  // Must come after the base level, because amount is read there. Scale and offset are copied with
  // the raw value so that both ends map alike, and saving leaves the object untouched.
  if (archive.Loading() && version <= 1) {
    // The first layout had one amplitude for both ends of the swing.
    SetSlider(amplitude2, amount.Get(), amount.scale(), amount.offset());
  }
}

std::unique_ptr<DS_BrushObj> DS_MoveFX::MakeRuntime(UnitContext& unit) const {
  return MakeBrush<MoveRuntime>(*this, unit);
}

// Works out the displacement for this moment and leaves it in swing, which Render passes on
// unchanged.
void MoveRuntime::AdvanceTime(float localTime) {
  DS_BrushObj::AdvanceTime(localTime);
  const DS_MoveFX& m = desc();
  const float a1 = m.amount.Mapped(), a2 = m.amplitude2.Mapped();
  // As used below, middle is half the span of the swing and half is its centre. With a1 = 0.01 and
  // a2 = 0.004 they are 0.007 and 0.003.
  const float middle = (a1 + a2) * 0.5f, half = (a1 - a2) * 0.5f;
  // Mode 1 moves irregularly; any other mode swings evenly with the sine.
  const float n = m.noiseMode.Get() == 1 ? FractalNoise(phase() * 50.0f, 75.0f, 0.5f, 1) : std::sin(phase());
  // With the values above, n = 1 gives -0.01 and n = -1 gives +0.004, so the two amounts limit
  // opposite ends. Visibility shrinks the whole swing to nothing.
  const float s = -(n * middle + half) * Visibility();
  const Vector4 direction = m.Direction();
  swing = {direction[0] * s, direction[1] * s};
}

void MoveRuntime::Render(DS_2D_Light& layer) {
  if (!effect_) return;
  effect_->SetFloatArray("Direction", swing.data(), 2);
  DrawFullTarget(layer);
}

// DS_WaterfallFX

DS_WaterfallFX::DS_WaterfallFX() {
  // Only the mapping is changed here; the raw values stay as they were.
  speed.SetScaleOffset(0.02f, 0.0f);
  amount.SetScaleOffset(0.004f, 0.0f);
}

std::unique_ptr<DS_BrushObj> DS_WaterfallFX::MakeRuntime(UnitContext& unit) const {
  return MakeBrush<WaterfallRuntime>(*this, unit);
}

void WaterfallRuntime::AttachResources(DS_DocResManager& table, MaskSlot& maskSlot) {
  const unsigned int count = desc().waveCount.Get();
  // Replaces any earlier bands, so attaching again starts afresh. A count of 0 leaves the list
  // empty, which Render treats as noise alone.
  bands.assign(count > kMaxBands ? kMaxBands : count, WaterfallBand{});
  noiseTexture = CurrentTexture(table, desc().noiseImage.value);
  if (!noiseTexture) noiseTexture = CurrentTexture(table, CommonResource(125));  // our own streaks
  DS_BrushObj::AttachResources(table, maskSlot);
  // The grid has to be set up before BuildGeometry fills it, and without a device this step is
  // left out.
  if (gfx::Device* device = table.device()) SetupGrid(*device, 2, 2);
  BuildGeometry();
}

// Spreads the bands evenly over one cycle and moves each from its start to the flow length. With 4
// bands at phase 0.25 the fractions are 0.25, 0.5, 0.75 and 0.
void WaterfallRuntime::AdvanceTime(float localTime) {
  DS_BrushObj::AdvanceTime(localTime);
  const DS_WaterfallFX& w = desc();
  const Vector4 direction = w.Direction();
  const float count = static_cast<float>(bands.size());
  const float length = w.flowLength().Mapped();
  float t = phase();
  for (WaterfallBand& band : bands) {
    const float f = t - std::trunc(t);
    band.shiftX = -length * f * direction[0];
    band.shiftY = -length * f * direction[1];
    // A triangle that is 0 at both ends of the cycle and 1 in the middle, so a band is invisible
    // when it jumps back to its start. The fractions 0.25, 0.5, 0.75 and 0 give 0.5, 1, 0.5 and 0
    // times the wave opacity.
    band.opacity = w.waveOpacity.Mapped() * (1.0f - std::fabs(2.0f * f - 1.0f));
    // The division cannot meet a count of 0, because the loop does not run for an empty list.
    t += 1.0f / count;
  }
  const float s = w.scale.Mapped() != 0.0f ? w.scale.Mapped() : 1.0f;
  // Needed by Render only when there are no bands. The scale divides, so 0 counts as 1 here too.
  noiseShift = {-0.1f * phase() * direction[0] / s, -0.1f * phase() * direction[1] / s};
}

void WaterfallRuntime::Render(DS_2D_Light& layer) {
  if (!effect_) return;
  const DS_WaterfallFX& w = desc();
  effect_->SetTexture("Mask", mask_);
  effect_->SetTexture("Background", layer.GetSceneTexture());
  if (w.disabled.Get() != 0) return;
  const bool noise = w.noiseAmplitude.Get() > 0;
  // Without noise and without bands there is nothing to show.
  if (!noise && bands.empty()) return;
  // From a scene copy the target starts cleared: the picture so far goes back first.
  if (w.sceneCopyFlag.Get() != 0 && effect_->SetTechnique("Copy")) {
    layer.DrawMeshWithEffect(layer.GetScreenMesh(), *effect_);
  }
  const Vector4 d = w.Direction();
  const float s = w.scale.Mapped() != 0.0f ? w.scale.Mapped() : 1.0f;
  effect_->SetTexture("NoiseMap", noiseTexture);
  // Selected after the copy step, which may have switched to "Copy".
  effect_->SetTechnique("Fall");
  const float bumpScale[2] = {LayerAspect(layer) / s, 1.0f / s};
  effect_->SetFloatArray("bump_scale", bumpScale, 2);
  // With the noise off, the bands are still drawn, but with an amplitude of 0.
  effect_->SetFloat("noise_amplitude", noise ? w.noiseAmplitude.Mapped() : 0.0f);
  effect_->SetFloatArray("base_color", ColourFloats(w.baseColor.Get()).data(), 3);
  effect_->SetFloat("treshold", w.threshold.Mapped());
  const float flow[2] = {d[0], d[1]};
  effect_->SetFloatArray("flow", flow, 2);
  // Four floats for each drawn band: the first is the distance along the flow, the third the
  // weight, and the other two stay 0. The size must keep to four times kDrawnBands.
  std::array<float, 4 * kDrawnBands> layers{};
  if (bands.empty()) {
    // The noise alone: one layer drifting slowly, refraction and light without foam.
    layers[0] = noiseShift[0] * d[0] + noiseShift[1] * d[1];
    // The single layer takes the whole weight.
    layers[2] = 1.0f;
    effect_->SetFloat("foam_amount", 0.0f);
  } else {
    const std::array<FallLayer, kDrawnBands> strongest = StrongestBands(bands);
    for (unsigned int i = 0; i < kDrawnBands; ++i) {
      // Projects the shift onto the flow direction, leaving one signed distance. For a unit
      // direction, a flow length of 0.4 and a fraction of 0.5 this is -0.2.
      layers[4 * i] = strongest[i].shiftX * d[0] + strongest[i].shiftY * d[1];
      layers[4 * i + 2] = strongest[i].weight;
    }
    // The weights below are shares that add up to 1, so the overall strength has to be passed
    // separately.
    effect_->SetFloat("foam_amount", w.waveOpacity.Mapped());
  }
  effect_->SetFloatArray("bands", layers.data(), static_cast<uint32_t>(layers.size()));
  DrawGridCells(layer);
}

// Picks the bands with the highest opacity and turns them into shares. Slots without a band keep a
// weight of 0.
std::array<FallLayer, kDrawnBands> StrongestBands(const std::vector<WaterfallBand>& bands) {
  // Sorts a copy, as the caller's list keeps its bands in phase order.
  std::vector<WaterfallBand> sorted = bands;
  // A stable sort keeps bands of equal opacity in their old order, so ties do not depend on the
  // sorting method.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const WaterfallBand& a, const WaterfallBand& b) { return a.opacity > b.opacity; });
  // Each drawn band weighs what it has over the first band left out, so a band enters and
  // leaves the drawing at weight 0.
  const float floor = sorted.size() > kDrawnBands ? sorted[kDrawnBands].opacity : 0.0f;
  std::array<FallLayer, kDrawnBands> layers{};
  float total = 0.0f;
  for (unsigned int i = 0; i < kDrawnBands && i < sorted.size(); ++i) {
    // If two bands were drawn, opacities of 0.9, 0.6 and 0.3 would give 0.6 and 0.3 here, and
    // shares of 2/3 and 1/3 after the division at the end.
    layers[i] = {sorted[i].shiftX, sorted[i].shiftY, std::max(0.0f, sorted[i].opacity - floor)};
    total += layers[i].weight;
  }
  // Dividing by this total would fail. It happens when every drawn band only equals the first one
  // left out, or when all opacities are 0.
  if (total <= 0.0f) {
    // All alike (or faded out): share evenly.
    const unsigned int n = static_cast<unsigned int>(std::min<size_t>(kDrawnBands, sorted.size()));
    // For an empty list n is 0, the loop does not run and no division takes place.
    for (unsigned int i = 0; i < n; ++i) layers[i].weight = 1.0f / static_cast<float>(n);
    return layers;
  }
  for (FallLayer& layer : layers) layer.weight /= total;
  return layers;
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

std::unique_ptr<DS_BrushObj> DS_CloudFX::MakeRuntime(UnitContext& unit) const {
  return MakeBrush<CloudRuntime>(*this, unit);
}

void CloudRuntime::AttachResources(DS_DocResManager& table, MaskSlot& maskSlot) {
  // A document without a cloud picture gets our own clouds.
  const FileLinkValue& link = desc().cloudImage.value;
  // Either a path or a key is enough to name a picture.
  const bool named = !link.path.empty() || link.key != 0;
  const ImageEntry* image = named ? &table.GetImage(link) : nullptr;
  // Covers an unnamed picture as well as one whose first texture is missing. The replacement can
  // be empty too, so the next line tests again.
  if (!image || image->textures.empty() || !image->textures.front()) image = &table.GetImage(CommonResource(124));
  cloudTexture = image->textures.empty() ? nullptr : image->textures.front();
  DS_BrushObj::AttachResources(table, maskSlot);
  if (gfx::Device* device = table.device()) SetupGrid(*device, 2, 2);
  BuildGeometry();
}

// Works out where the brush quad lies in the view, so that the mask, which covers the view, can be
// found from the quad's own coordinates.
void CloudRuntime::BuildGeometry() {
  const LayerGlobals& view = unit().globals;
  // An unknown view size counts as 1 to avoid dividing by 0.
  const float w = view.width > 0 ? view.width : 1.0f;
  const float h = view.height > 0 ? view.height : 1.0f;
  const MediaQuad& quad = desc().quad;
  const Vector3 p0 = quad.corners[0].Get(), p2 = quad.corners[2].Get(), p3 = quad.corners[3].Get();
  // Scale and offset for x, then for y. In a view 800 wide, a quad from x = 200 to x = 600 gives
  // 0.5 and 0.25. Width and height come from single edges, so this suits an upright quad and not a
  // turned one.
  maskShift = {(p2.x - p0.x) / w, p0.x / w, (p3.y - p2.y) / h, p0.y / h};
  FillGrid({{{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}}});
}

void CloudRuntime::Render(DS_2D_Light& layer) {
  if (!effect_) return;
  const DS_CloudFX& c = desc();
  effect_->SetTexture("Mask", mask_);
  // In this effect "Background" is the cloud picture; the scene itself is passed as "Scene"
  // further down.
  effect_->SetTexture("Background", cloudTexture);
  const float s = c.scale.Mapped() != 0.0f ? c.scale.Mapped() : 1.0f;
  const float scaleValues[2] = {LayerAspect(layer) / s, 1.0f / s};
  effect_->SetFloatArray("Scale", scaleValues, 2);
  effect_->SetFloat("Threshold", c.threshold.Mapped());
  effect_->SetFloat("Density", c.density.Mapped());
  effect_->SetFloatArray("ColorK1", ColourFloats(c.color1.Get()).data(), 3);
  effect_->SetFloatArray("ColorK2", ColourFloats(c.color2.Get()).data(), 3);
  const Vector4 direction = c.Direction();
  // Already multiplied by the phase, so this is a distance travelled and not a rate.
  const float velocity[2] = {-direction[0] * phase(), -direction[1] * phase()};
  effect_->SetFloatArray("Velocity", velocity, 2);
  effect_->SetFloatArray("mask_tex_shift", maskShift.data(), 4);
  effect_->SetTexture("Scene", layer.GetSceneTexture());  // what our "MainFX" draws the clouds over
  // x is a divisor in two of the terms below, so 0 counts as 1; y only multiplies and may be 0.
  const float x = c.shape.xScale.Mapped() != 0.0f ? c.shape.xScale.Mapped() : 1.0f;
  const float y = c.shape.yScale.Mapped();
  // With x = 1 and y = 0 the three values are 0, 1 and 0. With x = 2 and y = 0.5 they are 0.5,
  // 1.25 and 0.5.
  effect_->SetFloat("PX_Transform", (x - 1.0f) / x);
  effect_->SetFloat("PY_TransformH", 1.0f + y / x);
  effect_->SetFloat("PY_TransformZ", y);
  const bool mirror = c.shape.mirror.Get() != 0;
  // Two factors followed by two offsets. Mirroring pairs a factor of -1 with an offset of 1,
  // turning 0 to 1 into 1 to 0, so both must change together.
  const float texShift[4] = {1.0f, mirror ? -1.0f : 1.0f, -c.shape.shift.Mapped(), mirror ? 1.0f : 0.0f};
  effect_->SetFloatArray("tex_shift", texShift, 4);
  effect_->SetTechnique(c.MainTechnique());
  // A scene copy does not take the half-size path.
  if (c.sceneCopyFlag.Get() != 0) {
    DrawGridOrFullTarget(layer);
  } else if (!DrawGridCellsHalf(layer)) {  // the clouds are soft: half the size is enough
    DrawGridCells(layer);
  }
}

void DS_CloudFX::VisitFields(Archive& archive, uint32_t) {
  Direct(archive, "color1", color1);
  Direct(archive, "color2", color2);
  LinkField(archive, "cloudImage", cloudImage);
  LinkField(archive, "secondImage", secondImage);
  ReadSet(archive, "threshold", threshold);
  ReadSet(archive, "density", density);
  // The shape is a record of its own between density and the base level. The spare fields must
  // stay in it to keep the layout.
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
