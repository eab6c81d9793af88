/*
 * Runs the glyph rain on show time and draws it as screen-space quads, over the picture or shaded
 * by its brightness. The document class passes device, placement and target events to its base
 * first and then to the runtime, which owns the rain, the sprite buffers and the luminance table.
 * Advancing the camera only stores the time; the draw then moves the base camera, runs the steps
 * that have fallen due and turns the cells holding a glyph into quads. The glyph texture has to be
 * looked up before the rain is rebuilt, because the rain's config takes its glyph count from it.
 */
#include "lights/matrix_code_light.h"

#include <algorithm>
#include <cmath>

#include "document/class_registry.h"
#include "media/resource_table.h"
#include "platform/gfx/device.h"
#include "params/param_fields.h"

namespace saverloom {

namespace {

using namespace gfx::states;

// Stage 0 colour and alpha modulated, the arguments as they are.
constexpr gfx::StateBlock kModulateOps{Stage(0, gfx::StageState::ColorOp, gfx::TextureOp::Modulate),
                                       Stage(0, gfx::StageState::AlphaOp, gfx::TextureOp::Modulate)};
constexpr gfx::StateBlock kModulateAlpha{Stage(0, gfx::StageState::AlphaOp, gfx::TextureOp::Modulate)};
// The colour a share t (0..1) of the way from a to b (0xRRGGBB).
uint32_t Toward(uint32_t a, uint32_t b, float t) {
  // Channels are blended one at a time at shifts 0, 8 and 16, so the top byte stays 0 and the
  // caller can put its alpha there. Clamping t keeps a channel within 0..255 and out of its
  // neighbour: 0x00 towards 0xFF at t = 0.5 gives 128.
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const float x = static_cast<float>((a >> shift) & 0xFF), y = static_cast<float>((b >> shift) & 0xFF);
    out |= static_cast<uint32_t>(std::lround(x + (y - x) * std::clamp(t, 0.0f, 1.0f))) << shift;
  }
  return out;
}

// The glyph sprites: texture x diffuse, blended, both sides.
constexpr gfx::StateBlock kGlyphs = kModulateTexture + kBlendOn + kCullNone;

}  // namespace

// A version 1 document has no glyph link, so the member keeps the value it was constructed with.
void DS_MatrixCodeLight::VisitFields(Archive& archive, uint32_t version) {
  Direct(archive, "cellSize", cellSize);
  Direct(archive, "density", density);
  Direct(archive, "spinnerCount", spinnerCount, kSpinnerCountRange);
  Direct(archive, "glitchOn", glitchOn);
  Direct(archive, "pictureMode", pictureMode, kMatrixPictureModeRange);
  Direct(archive, "dropMode", dropMode);
  Direct(archive, "trailColour", trailColour);
  Direct(archive, "headColour", headColour);
  ReadSet(archive, "transparency", transparency, kPercentRange);
  if (version > 1) LinkField(archive, "glyphImage", glyphImage);
  VisitBase<DS_2D_Light>(archive, *this);
}

void DS_MatrixCodeLight::AcquireResources() {
  DS_2D_Light::AcquireResources();
  DS_2D_Light::SetTargetSize(1, 1);
  runtime().AcquireResources();
}

void DS_MatrixCodeLight::PrepareDevice() {
  DS_2D_Light::PrepareDevice();
  runtime().PrepareDevice();
}

// The rebuild empties the grid and sets the step count to 0, so the next draw replays the steps up
// to the stored time, at most the number CatchUp allows.
void DS_MatrixCodeLight::SetPlacement(int mode) {
  DS_2D_Light::SetPlacement(mode);
  runtime().RebuildRain();
}

void DS_MatrixCodeLight::OnPictureChanged() {
  DS_2D_Light::OnPictureChanged();
  runtime().OnPictureChanged();
}

void DS_MatrixCodeLight::PushTarget(int w, int h) {
  DS_2D_Light::PushTarget(w, h);
  runtime().PushTarget(w, h);
}

void DS_MatrixCodeLight::PopTarget() {
  DS_2D_Light::PopTarget();
  runtime().PopTarget();
}

void DS_MatrixCodeLight::DrawUnitOverlay(const UnitOverlay& overlay) {
  DS_2D_Light::DrawUnitOverlay(overlay);
  runtime().DrawUnitOverlay();
}

void DS_MatrixCodeLight::DrawPicture(bool keepTarget) { runtime().Draw(keepTarget); }

// Needs glyphCount_ and the layer's size to be current. A 1920 x 1080 layer with cells of 16 gives
// 121 x 68 = 8228 cells, so the vertex buffer holds 32912 vertices.
void MatrixCodeRuntime::RebuildRain() {
  GlyphRainConfig config;
  config.cellSize = light_.cellSize.Get();
  config.density = light_.density.Get();
  config.spinnerCount = light_.spinnerCount.Get();
  config.glitchOn = light_.glitchOn.Get();
  config.dropMode = light_.dropMode.Get();
  config.glyphCount = glyphCount_;
  const LayerGlobals& g = light_.globals();
  rain_.Rebuild(config, g.width, g.height);
  stepsDone_ = 0;
  lastTime_ = 0.0f;
  // The sprite buffers: four vertices a cell, the index pattern for one run of 16-bit indices.
  capacity_ = rain_.columns() * rain_.rows();
  // Both buffers go first, so an early return leaves none behind; EmitSprites and Draw test for
  // that.
  vertices_.reset();
  indices_.reset();
  gfx::Device* dev = light_.device();
  if (!dev || capacity_ == 0) return;
  vertices_ = dev->CreateVertexBuffer(capacity_ * 4 * sizeof(ScreenTexVertex), gfx::usage::kDynamic | gfx::usage::kWriteOnly,
                                      gfx::fvf::kScreenColorTex, gfx::Pool::Managed);
  // The indices cover one run only. Draw moves the start of the vertex stream from run to run, so
  // a grid of more quads than 16 bits can address still works.
  const uint32_t perRun = std::min(capacity_, kSpritesPerRun - 1);
  indices_ = dev->CreateIndexBuffer(perRun * 6 * sizeof(uint16_t), gfx::usage::kWriteOnly, gfx::Pool::Managed);
  if (indices_) {
    if (auto* data = static_cast<uint16_t*>(indices_->Lock())) {
      WriteQuadIndices(data, perRun);
      indices_->Unlock();
    }
  }
}

// Every failure on the way leaves the table empty, and EmitSprites then draws the trails without
// the picture's light. Mode 2 may keep an old table, which is not read outside mode 1.
void MatrixCodeRuntime::BuildLuminance() {
  if (light_.pictureMode.Get() == 0) {
    luminance_.clear();
    return;
  }
  if (light_.pictureMode.Get() != 1) return;
  luminance_.clear();
  gfx::Device* dev = light_.device();
  const std::shared_ptr<gfx::Texture>& picture = light_.pictureTexture();
  if (!dev || !picture) return;
  auto small = dev->CreateTexture(256, 256, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed);
  if (!small || dev->CopySurface(*small->SurfaceLevel(0), *picture->SurfaceLevel(0)) != gfx::Result::Ok) return;
  std::vector<uint32_t> pixels;
  if (dev->ReadSurface(*small->SurfaceLevel(0), &pixels) != gfx::Result::Ok || pixels.size() != 256 * 256) return;
  luminance_.resize(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint32_t p = pixels[i];
    // The three weights add up to 1, so a level lies in 0..1; pure green gives 0.587. The
    // picture's alpha is ignored.
    luminance_[i] = 0.299f * ((p >> 16) & 0xFF) / 255.0f + 0.587f * ((p >> 8) & 0xFF) / 255.0f +
                    0.114f * (p & 0xFF) / 255.0f;
  }
  StretchContrast(luminance_);
}

void StretchContrast(std::vector<float>& levels) {
  if (levels.empty()) return;
  // The picture's darkest fiftieth becomes black and its brightest thousandth white (a sun stays
  // brighter than the sky round it), with the darks pressed down further: every cell holds a
  // glyph, so only its brightness draws the picture.
  std::vector<float> sorted = levels;
  // n is the last index, so a single level works too. For 65536 levels the two ranks are 1310 from
  // the bottom and 65 from the top.
  const size_t n = sorted.size() - 1;
  std::nth_element(sorted.begin(), sorted.begin() + n / 50, sorted.end());
  const float lo = sorted[n / 50];
  std::nth_element(sorted.begin(), sorted.begin() + n - n / 1000, sorted.end());
  const float hi = sorted[n - n / 1000];
  if (!(hi - lo > 1e-3f)) return;  // a flat picture stays as it is
  for (float& l : levels) {
    // Levels beyond the two ranks are cut off. The floor of 0.04 keeps the darkest cells faintly
    // visible; x = 0.25 becomes 0.04 + 0.96 * 0.125 = 0.16.
    const float x = std::clamp((l - lo) / (hi - lo), 0.0f, 1.0f);
    l = 0.04f + 0.96f * x * std::sqrt(x);
  }
}

void MatrixCodeRuntime::AcquireResources() {
  glyphTexture_.reset();
  glyphCount_ = 0;
  if (DS_DocResManager* table = light_.resources()) {
    const ImageEntry& image = table->GetImage(light_.glyphImage.value);
    if (!image.textures.empty() && image.textures.front() && image.width > 0) {
      glyphTexture_ = image.textures.front();
      // A strip 16 wide and 640 high counts 40 + 2 = 42, and EmitSprites cuts its height into that
      // many equal bands.
      glyphCount_ = image.height / image.width + 2;
    }
  }
  RebuildRain();
  BuildLuminance();
}

void MatrixCodeRuntime::PrepareDevice() {
  if (gfx::Device* dev = light_.device()) dev->SetStates(kModulateOps);
}

void MatrixCodeRuntime::OnPictureChanged() {
  BuildLuminance();
  RebuildRain();
}

void MatrixCodeRuntime::PushTarget(int w, int h) {
  const RenderContext& c = light_.context();
  // A target 960 wide beside a back buffer of 1920 gives 0.5. A back buffer without a size leaves
  // the scale at 1 instead of dividing by zero.
  targetScaleX_ = c.backBufferWidth > 0 ? static_cast<float>(w) / c.backBufferWidth : 1.0f;
  targetScaleY_ = c.backBufferHeight > 0 ? static_cast<float>(h) / c.backBufferHeight : 1.0f;
}

void MatrixCodeRuntime::PopTarget() {
  targetScaleX_ = targetScaleY_ = 1.0f;
}

void MatrixCodeRuntime::DrawUnitOverlay() {
  if (gfx::Device* dev = light_.device()) dev->SetStates(kModulateAlpha);
}

void MatrixCodeRuntime::CatchUp() {
  constexpr int64_t kMostStepsAFrame = 4000;  // two minutes: the rain has long reached its steady state
  // This comes before lastTime_ is stored, since the rebuild sets lastTime_ to 0.
  if (storedTime_ < lastTime_) RebuildRain();  // the slide started again
  lastTime_ = storedTime_;
  // The small addend keeps a time that is a whole number of steps from being floored to one step
  // fewer by float rounding.
  const auto due = static_cast<int64_t>(std::floor(std::max(0.0f, storedTime_) / DS_MatrixCodeLight::kStepSeconds + 1e-3f));
  // After a jump to step 10000 from 0, counting resumes at 6000 and only 4000 steps run.
  if (due - stepsDone_ > kMostStepsAFrame) stepsDone_ = due - kMostStepsAFrame;
  for (; stepsDone_ < due; ++stepsDone_) rain_.Step();
}

// Writes the quads without gaps from the buffer's start and returns their number; 0 tells Draw to
// leave the device alone.
uint32_t MatrixCodeRuntime::EmitSprites() {
  if (!vertices_ || capacity_ == 0) return 0;
  auto* out = static_cast<ScreenTexVertex*>(vertices_->Lock());
  if (!out) return 0;
  const RenderContext& c = light_.context();
  const LayerGlobals& g = light_.globals();
  const gfx::Matrix s = c.placement == kSceneCopy ? c.modeMatrix : c.cameraMatrix * c.modeMatrix;
  const float fittedLeft = g.fittedQuad[1].x, fittedTop = g.fittedQuad[1].y;
  const float fw = g.fittedQuad[3].x - fittedLeft, fh = g.fittedQuad[0].y - fittedTop;
  const float lw = std::max(g.width, 1.0f), lh = std::max(g.height, 1.0f);
  const float cell = static_cast<float>(rain_.config().cellSize);
  // Half a sprite's width on the target. With cells of 16 and a 1920 layer fitted into 960, at
  // scale 1, hx is 4 and the sprite 8 wide.
  const float hx = cell * (fw * 0.5f / lw) * targetScaleX_ * s.m[0][0];
  const float hy = cell * (fh * 0.5f / lh) * targetScaleY_ * s.m[1][1];
  const float opacity = std::clamp(light_.transparency.Mapped(), 0.0f, 1.0f);
  const bool lit = light_.pictureMode.Get() == 1 && luminance_.size() == 256 * 256;
  // The stored colours have red in the low byte and the vertices want it in the third: 0x0000FF
  // becomes 0xFF0000.
  auto rgb = [](uint32_t colorref) {
    return ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
  };
  const uint32_t head = rgb(light_.headColour.Get()), trail = rgb(light_.trailColour.Get());
  const float bands = static_cast<float>(std::max(1u, rain_.config().glyphCount));
  uint32_t count = 0;
  for (uint32_t r = 0; r < rain_.rows(); ++r) {
    for (uint32_t col = 0; col < rain_.columns(); ++col) {
      const uint32_t value = rain_.cell(r, col);
      const uint32_t glyph = GlyphRain::Glyph(value);
      if (glyph == 0 || count >= capacity_) continue;
      const bool isHead = GlyphRain::IsHead(value);
      float a = opacity;
      if (!isHead && GlyphRain::Counter(value) < 0) a *= 0.5f;
      if (lit && !isHead) {
        const size_t ly = static_cast<size_t>(256u * r / rain_.rows()), lx = static_cast<size_t>(256u * col / rain_.columns());
        a = luminance_[ly * 256 + lx] * opacity;
      }
      uint32_t rgbColour = isHead ? head : trail;
      // The cube holds middling cells near the trail colour: an alpha of 0.5 moves only an eighth
      // of the way to the head colour.
      if (lit && !isHead) rgbColour = Toward(trail, head, a * a * a);  // the brightest lights go white
      const uint32_t color = (static_cast<uint32_t>(std::clamp(a, 0.0f, 1.0f) * 255.0f) << 24) | rgbColour;
      const float x = fittedLeft + (cell * (col + 0.5f) * targetScaleX_ * s.m[0][0] + s.m[3][0]) * fw / lw;
      const float y = fittedTop + (cell * (r + 0.5f) * targetScaleY_ * s.m[1][1] + s.m[3][1]) * fh / lh;
      // Glyphs count from 1 because 0 is a blank cell, so glyph 1 takes the strip's top band.
      const float v0 = (glyph - 1) / bands, v1 = glyph / bands;
      ScreenTexVertex* q = out + 4 * count;
      q[0] = {x - hx, y - hy, 0, 1, color, 0, v0};
      q[1] = {x + hx, y - hy, 0, 1, color, 1, v0};
      q[2] = {x - hx, y + hy, 0, 1, color, 0, v1};
      q[3] = {x + hx, y + hy, 0, 1, color, 1, v1};
      ++count;
    }
  }
  vertices_->Unlock();
  return count;
}

void MatrixCodeRuntime::Draw(bool keepTarget) {
  light_.DS_2D_Light::AdvanceCamera(storedTime_);
  // Runs before the device is looked at, so the rain keeps pace with the show even when nothing
  // can be drawn.
  CatchUp();
  gfx::Device* dev = light_.device();
  if (!dev) return;
  if (light_.pictureMode.Get() == 0) {
    light_.DS_2D_Light::DrawPicture(keepTarget);
  } else {
    // No picture beneath, but the transforms it would have set are what the borders and the
    // slide's effects draw with.
    const RenderContext& c = light_.context();
    dev->SetTransform(gfx::TransformSlot::View, c.view);
    dev->SetTransform(gfx::TransformSlot::Projection, c.projection);
    light_.SetWorld(gfx::MatrixIdentity());
    if (light_.pictureMode.Get() == 1) dev->Clear(gfx::clear::kTarget, 0x00000000);
  }
  const uint32_t sprites = EmitSprites();
  if (sprites == 0 || !indices_) return;
  using namespace gfx;
  dev->SetStates(kGlyphs);
  dev->SetTexture(0, glyphTexture_);
  dev->SetFvf(fvf::kScreenColorTex);
  dev->SetIndices(indices_);
  // The run length is taken back from the index buffer, at 12 bytes a quad, so it matches what
  // RebuildRain wrote.
  const uint32_t perRun = indices_->Size() / (6 * sizeof(uint16_t));
  for (uint32_t first = 0; first < sprites; first += perRun) {
    const uint32_t run = std::min(perRun, sprites - first);
    dev->SetStreamSource(vertices_, first * 4 * sizeof(ScreenTexVertex), sizeof(ScreenTexVertex));
    dev->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4 * run, 0, 2 * run);
  }
  dev->SetStates(kBlendOff);
}

SL_REGISTER_CLASS(DS_2D_Light, DS_MatrixCodeLight)

}  // namespace saverloom
