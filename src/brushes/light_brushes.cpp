/*
 * Turns stored brush settings into effect parameters and draws flames, light, tiled patterns and a
 * shifted copy of the picture. Each brush is a document object with the settings, and its
 * MakeRuntime builds a runtime object that reads them through desc(). Resources are attached
 * first, then time is advanced to move the phase, and Render combines phase, visibility and
 * settings before drawing. The runtimes share the inherited effect_, and each Render does nothing
 * without it. Each VisitFields passes a class's own fields to the archive before its base level,
 * and that order is the stored layout.
 */
#include "brushes/light_brushes.h"

#include <algorithm>
#include <cmath>

#include "document/class_registry.h"
#include "media/resource_table.h"
#include "drawing/layer_globals.h"
#include "drawing/image_layer.h"
#include "drawing/render_context.h"
#include "params/param_fields.h"
#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"

namespace saverloom {

// DS_FireFX

DS_FireFX::DS_FireFX() {
  effectFile.value = CommonResource(92);
  // A raw 50 at 0.02 gives a speed of 1.
  SetSlider(speed, 50, 0.02f, 0.0f);
}

std::unique_ptr<DS_BrushObj> DS_FireFX::MakeRuntime(UnitContext& unit) const {
  return MakeBrush<FireRuntime>(*this, unit);
}

// The base attaches first, then the two textures are fetched, and the grid is set up before
// BuildGeometry fills it.
void FireRuntime::AttachResources(DS_DocResManager& table, MaskSlot& maskSlot) {
  DS_BrushObj::AttachResources(table, maskSlot);
  patternTexture = CurrentTexture(table, desc().patternImage.value);
  noiseTexture = CurrentTexture(table, desc().noiseImage.value);
  // Without a device only the grid setup is skipped; the textures are still looked up and
  // BuildGeometry still runs.
  if (gfx::Device* device = table.device()) SetupGrid(*device, 8, 8);
  BuildGeometry();
}

void FireRuntime::BuildGeometry() {
  // A height of 0 would stretch the pattern without end: it counts as 1.
  const float h = desc().height.Mapped() > 0.0f ? desc().height.Mapped() : 1.0f;
  // The corners go top left, bottom left, top right, bottom right. A height of raw 50 maps to 0.5,
  // so the texture runs from 0 to 2 across the quad.
  FillGrid({{{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f / h, 0.0f}, {1.0f / h, 1.0f}}});
}

// Takes the world matrix from the caller, so another form of the fire can place itself
// differently. It tests effect_ itself because it can be called without going through Render.
void FireRuntime::SetSharedParameters(DS_2D_Light& layer, const gfx::Matrix& world) {
  if (!effect_) return;
  const RenderContext& context = layer.context();
  effect_->SetMatrix("WorldViewProj", context.WorldViewProjection(world));
  effect_->SetMatrix("ViewProj", context.ViewProjection());
  effect_->SetTexture("Noise", noiseTexture);
  effect_->SetTexture("Pattern", patternTexture);
  const float p = phase();
  // The first component stays 0, so the three offsets move along one axis only, at unequal rates:
  // a phase of 1 gives 1.3, 2.1 and 2.3. Equal rates would move the layers in step.
  const float c11[2] = {0.0f, 1.3f * p}, c12[2] = {0.0f, 2.1f * p}, c13[2] = {0.0f, 2.3f * p};
  effect_->SetFloatArray("c11", c11, 2);
  effect_->SetFloatArray("c12", c12, 2);
  effect_->SetFloatArray("c13", c13, 2);
}

void FireRuntime::Render(DS_2D_Light& layer) {
  if (!effect_) return;
  const DS_FireFX& d = desc();
  SetSharedParameters(layer, grid_.geometry.world);
  // The flame starts at color2 and ends at color1, so the order of the two names is reversed here.
  const auto from = ColourFloats(d.color2.Get()), to = ColourFloats(d.color1.Get());
  effect_->SetFloatArray("ColorK1", from.data(), 3);
  // The effect gets a start and a range, and start plus range is color1. With the default red and
  // yellow only the green part of the range is non-zero.
  const float range[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  effect_->SetFloatArray("ColorK2", range, 3);
  const RenderContext& context = layer.context();
  const float bgScale[2] = {context.placement == kSceneCopy ? 1.0f : context.pixelsPerUnitX,
                            context.placement == kSceneCopy ? 1.0f : context.pixelsPerUnitY};
  effect_->SetFloatArray("bg_scale_factor", bgScale, 2);
  effect_->SetTexture("Mask", mask_);
  effect_->SetTexture("Background", layer.GetSceneTexture());
  // Our effect places the mask by the quad's layer pixels.
  const LayerSize size = SizeOf(layer);
  const float pictureSize[2] = {size.width, size.height};
  effect_->SetFloatArray("picture_size", pictureSize, 2);
  const float v = Visibility();
  // Visibility counts twice, so a brush at half visibility has a quarter of its brightness.
  effect_->SetFloat("Brightness", d.brightness.Mapped() * v * v);
  // Fades the density towards -1, the value of raw 0, and not towards 0. With a mapped density of
  // 0, a visibility of 1 gives 0, 0.5 gives -0.5 and 0 gives -1.
  effect_->SetFloat("Density", v * (d.density.Mapped() + 1.0f) - 1.0f);
  // From a scene copy the target starts cleared: the picture so far goes back first.
  if (d.sceneCopyFlag.Get() != 0 && effect_->SetTechnique("Copy")) {
    layer.DrawMeshWithEffect(layer.GetScreenMesh(), *effect_);
  }
  // Has to follow the copy step, which may have left "Copy" selected.
  effect_->SetTechnique("Main");
  // The full-size draw runs only when the half-size one reports that it did not draw.
  if (!DrawGridCellsHalf(layer)) DrawGridCells(layer);  // soft flames: half the size is enough
}

void DS_FireFX::VisitFields(Archive& archive, uint32_t version) {
  // Version 1 stored none of the fire's own fields; version 2 stored the brush
  // quad and the reserved integer here rather than in the base level.
  if (version >= 2) {
    // True only for version 2. Later versions leave the quad and the reserved integer to the base
    // level, and reading them here as well would shift the fields that follow.
    const bool second = version == 2;
    if (second) Direct(archive, "quad", quad);
    Direct(archive, "color1", color1);
    Direct(archive, "color2", color2);
    Direct(archive, "reserved3", reserved3);
    LinkField(archive, "patternImage", patternImage);
    LinkField(archive, "noiseImage", noiseImage);
    if (second) Direct(archive, "reserved", reserved);
    ReadSet(archive, "density", density);
    ReadSet(archive, "brightness", brightness);
    ReadSet(archive, "height", height);
  }
  // Runs for every version, after the fire's own fields. For version 1 those fields keep the
  // values the constructor gave them.
  VisitBase<DS_FX_Constructor>(archive, *this);
}

// DS_LightFX

DS_LightFX::DS_LightFX() {
  effectFile.value = CommonResource(76);
  speed.SetValue(40);
}

// Pulse follows a sine whose cycle lasts 10 pi, about 31.4 units of phase. Blink is that sine cut
// at its middle: lit for one half of the cycle, dark for the other. At phase 0 the pulse is
// exactly 0.5, which is not above the cut, so blinking starts dark.
float LightLevel(LightCurve curve, float phase) {
  const float pulse = (std::sin(0.2f * phase) + 1.0f) * 0.5f;
  switch (curve) {
    case LightCurve::Pulse: return pulse;
    case LightCurve::Blink: return pulse > 0.5f ? 1.0f : 0.0f;
    // Shifts the noise so that -1 becomes 0 and 1 becomes 1; nothing clamps the result.
    case LightCurve::Flicker: return (FractalNoise(10.0f * phase, 75.0f, 0.5f, 2) + 1.0f) * 0.5f;
    case LightCurve::Steady: break;
  }
  // Reached by Steady and by a value outside the enumeration, so both give full light.
  return 1.0f;
}

std::unique_ptr<DS_BrushObj> DS_LightFX::MakeRuntime(UnitContext& unit) const {
  return MakeBrush<LightRuntime>(*this, unit);
}

void LightRuntime::Render(DS_2D_Light& layer) {
  if (!effect_) return;
  const int mode = desc().pulseMode.Get();
  // The numbers differ from those of DS_LightFX_II: here 0 and negative values pulse, and no mode
  // is steady.
  const LightCurve curve = mode >= 2 ? LightCurve::Flicker : mode == 1 ? LightCurve::Blink : LightCurve::Pulse;
  // The three factors multiply, so intensity 0.4 at half visibility with a pulse of 0.5 gives 0.1.
  effect_->SetFloat("multiplier", Visibility() * desc().intensity.Mapped() * LightLevel(curve, phase()));
  DrawFullTarget(layer);
}

void DS_LightFX::VisitFields(Archive& archive, uint32_t) {
  ReadSet(archive, "intensity", intensity);
  Direct(archive, "pulseMode", pulseMode);
  VisitBase<DS_FX_Constructor>(archive, *this);
}

// DS_LightFX_II

DS_LightFX_II::DS_LightFX_II() { effectFile.value = CommonResource(76); }

std::unique_ptr<DS_BrushObj> DS_LightFX_II::MakeRuntime(UnitContext& unit) const {
  return MakeBrush<SecondLightRuntime>(*this, unit);
}

// Base first, then the grid, then its geometry, as in the fire brush.
void SecondLightRuntime::AttachResources(DS_DocResManager& table, MaskSlot& maskSlot) {
  DS_BrushObj::AttachResources(table, maskSlot);
  if (gfx::Device* device = table.device()) SetupGrid(*device, 2, 2);
  BuildGeometry();
}

void SecondLightRuntime::Render(DS_2D_Light& layer) {
  if (!effect_) return;
  const DS_LightFX_II& d = desc();
  // The position in the table is the stored mode number, so entries must not be reordered.
  static constexpr LightCurve kCurves[] = {LightCurve::Steady, LightCurve::Pulse, LightCurve::Blink,
                                           LightCurve::Flicker};
  const int mode = d.pulseMode.Get();
  // The range test keeps a stray stored number from indexing outside the table; such a mode shines
  // steadily.
  const LightCurve curve = mode >= 1 && mode <= 3 ? kCurves[mode] : LightCurve::Steady;
  const float a = LightLevel(curve, phase()) * Visibility();
  const auto rgb = ColourFloats(d.color.Get());
  // The colour goes in unchanged, and only the fourth component carries strength. Intensity 0.5
  // with a pulse of 0.5 at full visibility gives 0.25; the default intensity of 0 gives 0.
  const float blend[4] = {rgb[0], rgb[1], rgb[2], d.intensity.Mapped() * a};
  effect_->SetFloatArray("BlendColor", blend, 4);
  effect_->SetTexture("Texture2", mask_);
  effect_->SetTexture("Texture1", layer.GetSceneTexture());
  static const char* const kTechniques[] = {"Blend_Normal", "Blend_Screen", "PS_ColorDodge", "Blend_Sum"};
  // Any other mode keeps the technique the shared effect last had.
  const int blendMode = d.blendMode.Get();
  if (blendMode >= 0 && blendMode <= 3) effect_->SetTechnique(kTechniques[blendMode]);
  // Over the picture only the mask's part changes; from a scene copy the whole target is ours.
  DrawScreenPart(layer, d.sceneCopyFlag.Get() != 0 ? UvRect{} : maskBounds());
}

void DS_LightFX_II::VisitFields(Archive& archive, uint32_t) {
  ReadSet(archive, "intensity", intensity);
  Direct(archive, "pulseMode", pulseMode);
  Direct(archive, "blendMode", blendMode);
  Direct(archive, "color", color);
  VisitBase<DS_FX_Constructor>(archive, *this);
}

// DS_PatternBrush

DS_PatternBrush::DS_PatternBrush() {
  effectFile.value = CommonResource(78);
  SetSlider(speed, 50, 0.02f, 0.0f);
  timeLine.fadeStyle.SetValue(1);  // the pattern's alpha follows the visibility
}

std::unique_ptr<DS_BrushObj> DS_PatternBrush::MakeRuntime(UnitContext& unit) const {
  return MakeBrush<PatternRuntime>(*this, unit);
}

// Everything is reset before the early returns, so attaching again with no picture or a missing
// one leaves no frames or size from the earlier picture.
void PatternRuntime::AttachResources(DS_DocResManager& table, MaskSlot& maskSlot) {
  DS_BrushObj::AttachResources(table, maskSlot);
  frames.clear();
  frameDurations.clear();
  patternWidth = patternHeight = 0;
  frameIndex = 0;
  lastChange = 0.0f;
  const FileLinkValue& link = desc().patternImage.value;
  // A link with neither path nor key names no picture, so the table is not asked.
  if (link.path.empty() && link.key == 0) return;
  const ImageEntry& image = table.GetImage(link);
  if (image.textures.empty() || !image.textures.front()) return;  // missing: nothing is drawn
  frames = image.textures;
  frameDurations = image.durations;
  patternWidth = image.width;
  patternHeight = image.height;
}

void PatternRuntime::AdvanceTime(float localTime) {
  DS_BrushObj::AdvanceTime(localTime);
  const float p = phase();
  // The phase has gone back, for example from 12 to 0. Without this the difference would stay
  // negative and the frame would not change until the phase had passed 12 again.
  if (p - lastChange < 0.0f) lastChange = p;
  if (frames.empty()) return;
  const float duration = frameIndex < frameDurations.size() ? frameDurations[frameIndex] : 0.0f;
  // A still picture has no durations: it never changes frame.
  if (frames.size() > 1 && frameIndex < frameDurations.size() && duration < p - lastChange) {
    // Counts from the current phase, not from when the frame was due, so an overshoot is dropped.
    // With a duration of 0.5 and a step of 1.3, one frame is advanced and the next has its whole
    // duration ahead.
    lastChange = p;
    // Wraps from the last frame to the first.
    frameIndex = (frameIndex + 1) % static_cast<unsigned int>(frames.size());
  }
}

void PatternRuntime::Render(DS_2D_Light& layer) {
  if (!effect_) return;
  const DS_PatternBrush& d = desc();
  const float alpha = d.timeLine.fadeStyle.Get() == 1 ? Visibility() : 1.0f;
  const float mixColor[4] = {1.0f, 1.0f, 1.0f, alpha};
  effect_->SetFloatArray("mix_color", mixColor, 4);
  // A size of 0 means no picture was attached; going on would divide by it below.
  if (patternHeight == 0 || patternWidth == 0) return;
  // An index past the end falls back to the first frame.
  if (!frames.empty()) effect_->SetTexture("Pattern", frames[frameIndex < frames.size() ? frameIndex : 0]);
  const float w = static_cast<float>(patternWidth), h = static_cast<float>(patternHeight);
  // The picture's own proportions: 200 by 100 gives (2, 1).
  const float patternScale[2] = {w / h, 1.0f};
  effect_->SetFloatArray("scale", patternScale, 2);
  // The x slider has a negative scale and the y slider a positive one, so raw 25 in both gives
  // (-0.25, 0.25).
  const float offset[2] = {d.offsetX.Mapped(), d.offsetY.Mapped()};
  effect_->SetFloatArray("offset", offset, 2);
  // A zoom of 0 would tile the pattern without end: the smallest zoom is 1 %.
  const float z = std::max(d.zoom.Mapped(), 0.01f);
  const LayerSize size = SizeOf(layer);
  // The number of repeats across the layer: 800 units over a 200 wide picture at zoom 0.5 gives 8.
  float sx = size.width / (w * z), sy = size.height / (h * z);
  // A flip is a negative scale, so it takes effect before the rotation in the matrix below.
  if (d.flipHorizontal.Get() != 0) sx = -sx;
  if (d.flipVertical.Get() != 0) sy = -sy;
  const float angle = static_cast<float>(d.rotation.Get()) * 3.1415927f / 180.0f;
  const float c = std::cos(angle), s = std::sin(angle);
  // Scaling(sx, sy) x RotationZ(angle), row-vector: rows (sx c, sx s), (-sy s, sy c).
  const float transform[4] = {sx * c, sx * s, -sy * s, sy * c};
  effect_->SetFloatArray("coord_transf", transform, 4);
  DrawFullTarget(layer);
}

void DS_PatternBrush::VisitFields(Archive& archive, uint32_t) {
  LinkField(archive, "patternImage", patternImage);
  Direct(archive, "flipVertical", flipVertical);
  Direct(archive, "flipHorizontal", flipHorizontal);
  Direct(archive, "rotation", rotation);
  ReadSet(archive, "zoom", zoom);
  ReadSet(archive, "offsetX", offsetX);
  ReadSet(archive, "offsetY", offsetY);
  VisitBase<DS_FX_Constructor>(archive, *this);
}

// Has no fields of its own, but the pattern brush must go through VisitBase so that it is stored
// as a separate level.
void DS_PatternBrushC::VisitFields(Archive& archive, uint32_t) {
  VisitBase<DS_PatternBrush>(archive, *this);
}

// DS_BackgroundCopy

DS_BackgroundCopy::DS_BackgroundCopy() { effectFile.value = CommonResource(75); }

void DS_BackgroundCopy::VisitFields(Archive& archive, uint32_t) {
  // The record must be closed before the wrap flags, which lie outside it. The shifts are kept in
  // the rectangle's two extra integers, and wrapY comes before wrapX.
  archive.BeginRecord("area");
  Direct(archive, "left", area.left);
  Direct(archive, "right", area.right);
  Direct(archive, "top", area.top);
  Direct(archive, "bottom", area.bottom);
  Direct(archive, "shiftX", area.extra1);
  Direct(archive, "shiftY", area.extra2);
  archive.EndRecord();
  Direct(archive, "wrapY", wrapY);
  Direct(archive, "wrapX", wrapX);
  VisitBase<DS_FX_Constructor>(archive, *this);
}

std::unique_ptr<DS_BrushObj> DS_BackgroundCopy::MakeRuntime(UnitContext& unit) const {
  return MakeBrush<BackgroundCopyRuntime>(*this, unit);
}

void BackgroundCopyRuntime::Render(DS_2D_Light& layer) {
  if (!effect_) return;
  const DS_BackgroundCopy& d = desc();
  const LayerSize size = SizeOf(layer);
  // A shift of 80 on a layer 800 wide gives 0.1.
  float offset[2] = {static_cast<float>(d.ShiftX()) / size.width, static_cast<float>(d.ShiftY()) / size.height};
  // Adding a whole layer keeps a backward shift of less than one layer positive: -0.1 becomes 0.9.
  if (d.wrapY.Get() != 0) offset[1] += 1.0f;
  if (d.wrapX.Get() != 0) offset[0] += 1.0f;
  effect_->SetFloatArray("offset", offset, 2);
  DrawFullTarget(layer);
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_BackgroundCopy)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_LightFX)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_PatternBrush)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_PatternBrushC)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_FireFX)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_LightFX_II)

}  // namespace saverloom
