/*
 * Builds textured quads, keeps them in per-slot vertex buffers and draws them over the slide,
 * either straight to the screen or by way of offscreen targets. A slot is sized with
 * EnsureCapacity, filled between Lock and Unlock, and then drawn; its quad count decides how many
 * buffer runs each of these steps touches. The blend mode and the loaded effect choose the path: a
 * single straight pass where a technique allows it, otherwise a mask drawn into a target and
 * composed over the scene. Offscreen work is bracketed by BeginTarget and EndTarget, which save
 * and restore the screen's surfaces. Emission runs apart from drawing and turns elapsed
 * speed-clock time into new particles.
 */
#include "generators/generator_runtime.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/resource_table.h"
#include "platform/gfx/d3dx_math.h"
#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"

namespace saverloom {

namespace {

constexpr uint32_t kTransparentBlack = 0x00000000;

// What the slide's layer draws with: blending off with the factors of alpha blending, stage 0
// the texture alone, stage 1 off. Left so, the fade over the slide costs nothing while it is clear.
constexpr gfx::StateBlock kLayerPlain =
    gfx::states::kBlendOff + gfx::states::kSelectTexture + gfx::states::kStage1Off +
    gfx::StateBlock{gfx::Render(gfx::RenderState::SrcBlend, gfx::Blend::SrcAlpha),
                    gfx::Render(gfx::RenderState::DestBlend, gfx::Blend::InvSrcAlpha),
                    gfx::Render(gfx::RenderState::BlendOp, gfx::BlendOp::Add)};

// The most quads one slot holds; a longer dab list or bolt draws its first ones only.
constexpr uint32_t kMaxSlotQuads = 1u << 18;

// The argument order fixes the picture: the first two corners take its left edge (u 0), the last
// two its right (u 1), and each pair runs from v 1 to v 0. MirrorQuad depends on this order.
GeneratorQuad WhiteQuad(Vector3 first, Vector3 second, Vector3 third, Vector3 fourth) {
  return {SpriteVertex{first.x, first.y, first.z, 0xFFFFFFFF, 0.0f, 1.0f},
          SpriteVertex{second.x, second.y, second.z, 0xFFFFFFFF, 0.0f, 0.0f},
          SpriteVertex{third.x, third.y, third.z, 0xFFFFFFFF, 1.0f, 1.0f},
          SpriteVertex{fourth.x, fourth.y, fourth.z, 0xFFFFFFFF, 1.0f, 0.0f}};
}

Vector3 Add(Vector3 a, Vector3 b, float f) { return {a.x + b.x * f, a.y + b.y * f, a.z + b.z * f}; }

}  // namespace

// A centre of (10, 20) with w 4 and h 6 spans x 8 to 12 and y 17 to 23. The larger y takes v 1,
// the picture's lower edge.
GeneratorQuad AxisQuad(Vector3 c, float w, float h) {
  const float x0 = c.x - w / 2, x1 = c.x + w / 2, y0 = c.y - h / 2, y1 = c.y + h / 2;
  return WhiteQuad({x0, y1, c.z}, {x0, y0, c.z}, {x1, y1, c.z}, {x1, y0, c.z});
}

// right and up must be unit vectors for size to be the side length. With the x and y axes passed
// in, the corners match those of AxisQuad.
GeneratorQuad OrientedSquare(Vector3 p, Vector3 right, Vector3 up, float size) {
  const float r = size / 2;
  return WhiteQuad(Add(Add(p, up, r), right, -r), Add(Add(p, up, -r), right, -r), Add(Add(p, right, r), up, r),
                   Add(Add(p, right, r), up, -r));
}

GeneratorQuad SegmentQuad(Vector3 a, Vector3 d, float wa, float wb) {
  const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  Vector3 n{};
  // n is half a unit long and perpendicular to d in the xy plane, so wa and wb are full widths.
  // For d = (10, 0, 0), wa 4 and wb 2, the ends reach y 2 and -2 at a, and 1 and -1 at b. A zero
  // length keeps n at zero and the quad has no area.
  if (length > 0.0f && std::isfinite(length)) n = {-d.y / (2 * length), d.x / (2 * length), 0.0f};
  const Vector3 b = Add(a, d, 1.0f);
  return WhiteQuad(Add(a, n, wa), Add(a, n, -wa), Add(b, n, wb), Add(b, n, -wb));
}

// Only texture coordinates are swapped and the corners stay put, so mirroring never alters bounds.
// Doing both turns the picture by 180 degrees.
void MirrorQuad(GeneratorQuad& q, bool horizontal, bool vertical) {
  if (horizontal) {
    std::swap(q[0].u, q[2].u);
    std::swap(q[1].u, q[3].u);
  }
  if (vertical) {
    std::swap(q[0].v, q[3].v);
    std::swap(q[1].v, q[2].v);
  }
}

void SetQuadColor(GeneratorQuad& quad, uint32_t color) {
  for (SpriteVertex& v : quad) v.color = color;
}

void QuadWriter::Write(uint32_t q, const GeneratorQuad& quad) {
  // Quads past the locked count are dropped silently, so a caller may offer more than the slot
  // holds.
  if (!ok_ || q >= count_) return;
  SpriteVertex* run = runs_[q / kSpritesPerRun];
  // If a run held 1000 quads, quad 2500 would go to run 2 at quad 500, which is vertex 2000.
  std::memcpy(run + 4 * (q % kSpritesPerRun), quad.data(), sizeof(GeneratorQuad));
}

// ---- DS_ParticlesObj ----

DS_ParticlesObj::DS_ParticlesObj(std::unique_ptr<DS_ParticleGenerator> description, UnitContext& unit)
    : DS_ABObj(std::move(description), unit),
      device_(unit.device) {}

void DS_ParticlesObj::ResizeSlots(size_t count) { slots_.resize(count); }

void DS_ParticlesObj::EnsureCapacity(size_t i, uint32_t quads) {
  if (i >= slots_.size()) return;
  Slot& slot = slots_[i];
  // quads is the count in use, which Lock, Unlock and DrawSlot all read. It can shrink from one
  // call to the next, whereas the runs only grow, so a smaller count reuses the buffers already
  // there.
  slot.quads = std::min(quads, kMaxSlotQuads);
  const size_t runs = (slot.quads + kSpritesPerRun - 1) / kSpritesPerRun;
  if (slot.runs.size() < runs) slot.runs.resize(runs);
}

uint32_t DS_ParticlesObj::Capacity(size_t i) const {
  if (i >= slots_.size()) return 0;
  uint32_t total = 0;
  for (const QuadBuffers& run : slots_[i].runs) total += std::min(run.capacity(), kSpritesPerRun);
  return total;
}

// Locks all the slot's runs or none. Call Unlock only after a writer that is ok, and do not call
// EnsureCapacity in between, because Unlock works out the runs again from the same count. A slot
// with no quads gives a writer that is ok with count 0.
QuadWriter DS_ParticlesObj::Lock(size_t i) {
  QuadWriter writer;
  if (i >= slots_.size() || !device_) return writer;
  Slot& slot = slots_[i];
  const size_t runs = (slot.quads + kSpritesPerRun - 1) / kSpritesPerRun;
  for (size_t r = 0; r < runs; ++r) {
    // The last run takes the remainder: with 1000 to a run, 2500 quads lock as 1000, 1000 and 500.
    const uint32_t inRun = std::min(kSpritesPerRun, slot.quads - static_cast<uint32_t>(r) * kSpritesPerRun);
    SpriteVertex* data = slot.runs[r].Lock(*device_, inRun);
    if (!data) {
      // Releases the runs locked so far, since the caller gets an empty writer and will not unlock
      // them.
      for (size_t k = 0; k < r; ++k) slot.runs[k].Unlock();
      return QuadWriter{};
    }
    writer.runs_.push_back(data);
  }
  writer.count_ = slot.quads;
  writer.ok_ = true;
  return writer;
}

void DS_ParticlesObj::Unlock(size_t i) {
  if (i >= slots_.size()) return;
  Slot& slot = slots_[i];
  const size_t runs = (slot.quads + kSpritesPerRun - 1) / kSpritesPerRun;
  for (size_t r = 0; r < runs && r < slot.runs.size(); ++r) slot.runs[r].Unlock();
}

void DS_ParticlesObj::DrawSlot(DS_2D_Light& layer, size_t i, gfx::Effect* effect) {
  if (i >= slots_.size()) return;
  const Slot& slot = slots_[i];
  const size_t runs = (slot.quads + kSpritesPerRun - 1) / kSpritesPerRun;
  // Counting runs from slot.quads leaves out kept runs that still hold quads of an earlier, larger
  // frame.
  for (size_t r = 0; r < runs; ++r) {
    const QuadBuffers& run = slot.runs[r];
    if (run.quads() == 0) continue;
    // Each quad is two triangles, hence the factor of 2.
    layer.DrawGeometry(run.geometry(), effect, 2 * std::min(run.quads(), kSpritesPerRun));
  }
}

std::vector<GeneratorQuad> DS_ParticlesObj::ReadQuads(size_t i) {
  std::vector<GeneratorQuad> quads;
  if (i >= slots_.size()) return quads;
  Slot& slot = slots_[i];
  const size_t runs = (slot.quads + kSpritesPerRun - 1) / kSpritesPerRun;
  for (size_t r = 0; r < runs; ++r) {
    QuadBuffers& run = slot.runs[r];
    auto& buffer = run.geometry().vertices;
    // One unreadable run empties the whole result, so a caller gets the complete slot or nothing.
    if (!buffer) return {};
    const auto* data = static_cast<const SpriteVertex*>(buffer->Lock());
    if (!data) return {};
    for (uint32_t q = 0; q < std::min(run.quads(), kSpritesPerRun); ++q) {
      GeneratorQuad quad;
      std::memcpy(quad.data(), data + 4 * q, sizeof(GeneratorQuad));
      quads.push_back(quad);
    }
    buffer->Unlock();
  }
  return quads;
}

std::shared_ptr<gfx::Texture> DS_ParticlesObj::Target(uint32_t index, uint32_t width, uint32_t height) {
  return device_ ? targets_.Get(*device_, index, width, height) : nullptr;
}

namespace {

void ClearArea(gfx::Device& device, uint32_t clearColor, const TargetArea& area) {
  // The scissor is set before Clear so that the clear, too, stays within the rectangle. It remains
  // on for the draws that follow, until EndTarget switches it off.
  if (area.clip) {
    device.SetScissorRect(area.rect);
    device.SetRenderState(gfx::RenderState::ScissorTestEnable, 1);
  }
  device.Clear(gfx::clear::kTarget, clearColor);
}

}  // namespace

bool DS_ParticlesObj::BeginTarget(DS_2D_Light& layer, uint32_t index, uint32_t clearColor, const TargetArea& area) {
  gfx::Device* device = layer.device();
  // The targets are made on device_, so a layer on another device cannot use them. A false return
  // has changed no device state and needs no EndTarget.
  if (!device || device != device_) return false;
  std::shared_ptr<gfx::Texture> target = Target(index, area.width, area.height);
  if (!target) return false;
  // Saves the surfaces only on the first redirect; a repeated call would otherwise store our own
  // offscreen target as the screen.
  if (!redirected_) {
    savedTarget_ = device->GetRenderTarget(0);
    savedDepth_ = device->GetDepthStencilSurface();
  }
  device->SetRenderTarget(0, target->SurfaceLevel(0));
  device->SetDepthStencilSurface(nullptr);
  ClearArea(*device, clearColor, area);
  redirected_ = true;
  return true;
}

// Moves on to another target within the same redirect and keeps the saved screen surfaces. On
// false the previous target stays bound, and EndTarget is still due.
bool DS_ParticlesObj::SwitchTarget(uint32_t index, uint32_t clearColor, const TargetArea& area) {
  if (!redirected_ || !device_) return false;
  std::shared_ptr<gfx::Texture> target = Target(index, area.width, area.height);
  if (!target) return false;
  device_->SetRenderTarget(0, target->SurfaceLevel(0));
  ClearArea(*device_, clearColor, area);
  return true;
}

void DS_ParticlesObj::EndTarget() {
  if (!redirected_ || !device_) return;
  device_->SetRenderState(gfx::RenderState::ScissorTestEnable, 0);
  device_->SetRenderTarget(0, savedTarget_);
  device_->SetDepthStencilSurface(savedDepth_);
  // The saved references are dropped so that they do not keep the screen's surfaces alive between
  // redirects.
  savedTarget_.reset();
  savedDepth_.reset();
  redirected_ = false;
}

void QuadBounds::Add(float x, float y) {
  // A single NaN or infinite corner would spoil the whole box, so it is left out.
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  // The first point sets both corners; starting from zeros would pull the origin into the box.
  if (empty) {
    x0 = x1 = x;
    y0 = y1 = y;
    empty = false;
    return;
  }
  x0 = std::min(x0, x);
  x1 = std::max(x1, x);
  y0 = std::min(y0, y);
  y1 = std::max(y1, y);
}

void QuadBounds::Add(const std::array<SpriteVertex, 4>& quad) {
  // The OR keeps any alpha bit that one of the corners has, so a quad counts as soon as one corner
  // is not fully transparent.
  if ((quad[0].color | quad[1].color | quad[2].color | quad[3].color) >> 24 == 0) return;  // all transparent
  for (const SpriteVertex& v : quad) Add(v.x, v.y);
}

// ---- TexGeneratorRuntime ----

GeneratorImage ResolveImage(DS_DocResManager* table, const FileLinkValue& link) {
  GeneratorImage record;
  if (!table) return record;
  const ImageEntry& entry = table->GetImage(link);
  record.frames = entry.textures;
  record.durations = entry.durations;
  // A ratio that is zero, negative or NaN becomes 1, so later sizes do not collapse.
  record.ratio = entry.ratio > 0.0f ? entry.ratio : 1.0f;
  return record;
}

void TexGeneratorRuntime::Prepare() {
  DS_DocResManager* table = unit().resources;
  if (!table) return;
  const DS_TexParticleGenerator& s = settings();
  // One record is appended per link, in order, so ImageTexture(i) belongs to link i. A second call
  // would append them all again.
  for (const DS_ImageFileLink& link : s.images) images_.push_back(ResolveImage(table, link.value));
  // A named effect we cannot run falls back to the class's own; an empty link means the plain
  // path, unless the class draws only through an effect.
  const bool named = !s.effect.value.path.empty() || s.effect.value.key != 0;
  const FileLinkValue builtIn{u"common_res.dll", BuiltInEffect()};
  if (named) {
    effect_ = BuiltInEffect() != 0 ? table->GetEffect(s.effect.value, builtIn) : table->GetEffect(s.effect.value);
  } else if (NeedsEffect() && BuiltInEffect() != 0) {
    effect_ = table->GetEffect(builtIn);
  }
}

// Must agree with Compose, which reads the scene texture for Screen and Color Dodge only. Screen
// needs no copy when DrawStraight can handle it.
bool TexGeneratorRuntime::NeedsSceneCopy() const {
  const int mode = settings().blendMode.Get();
  return ((mode == DS_TexParticleGenerator::kBlendScreen && !ScreensStraight()) ||
          mode == DS_TexParticleGenerator::kBlendColorDodge) &&
         active();
}

std::shared_ptr<gfx::Texture> TexGeneratorRuntime::ImageTexture(size_t index) const {
  return index < images_.size() ? images_[index].Current() : nullptr;
}

void TexGeneratorRuntime::ApplyMirrors(GeneratorQuad& quad) const {
  MirrorQuad(quad, settings().horizontalMirror.Get() != 0, settings().verticalMirror.Get() != 0);
}

// Sets no blending of its own: the states the caller has set apply to this draw, and the plain
// layer states replace them afterwards.
void TexGeneratorRuntime::DrawSlotDirect(DS_2D_Light& layer, size_t slot, const std::shared_ptr<gfx::Texture>& texture) {
  gfx::Device* device = layer.device();
  if (!device) return;
  device->SetTexture(0, texture);
  DrawSlot(layer, slot, nullptr);
  LeavePlainStates(layer);
}

void TexGeneratorRuntime::LeavePlainStates(DS_2D_Light& layer) {
  if (gfx::Device* device = layer.device()) device->SetStates(kLayerPlain);
}

// True means the slots are drawn and the caller is done. False means nothing was drawn and the
// caller takes the target path: there is no effect, the mode has no straight technique (Color
// Dodge, for one), or the effect refuses it.
bool TexGeneratorRuntime::DrawStraight(DS_2D_Light& layer, std::initializer_list<SlotImage> slots) {
  if (!effect_) return false;
  const char* technique = nullptr;
  switch (settings().blendMode.Get()) {
    case DS_TexParticleGenerator::kBlendCommon: technique = "Direct_Common"; break;
    case DS_TexParticleGenerator::kBlendScreen: technique = ScreensStraight() ? "Direct_Screen" : nullptr; break;
    case DS_TexParticleGenerator::kBlendSum: technique = "Direct_Sum"; break;
    default: break;
  }
  gfx::Effect& fx = *effect_;
  if (!technique || !fx.SetTechnique(technique)) return false;
  for (const SlotImage& s : slots) {
    fx.SetTexture("Texture1", s.texture);
    DrawSlot(layer, s.slot, &fx);
  }
  LeavePlainStates(layer);
  return true;
}

void TexGeneratorRuntime::DrawMasked(DS_2D_Light& layer, const std::shared_ptr<gfx::Texture>& texture) {
  if (!effect_ || DrawStraight(layer, {{0, texture}})) return;
  gfx::Effect& fx = *effect_;
  fx.SetTechnique("BlendMask");
  if (!BeginTarget(layer, 0, kTransparentBlack)) return;
  fx.SetTexture("Texture1", texture);
  DrawSlot(layer, 0, &fx);
  // The target has to be unbound before Compose samples it, and Compose has to draw to the screen.
  EndTarget();
  Compose(layer, Target(0));
}

void TexGeneratorRuntime::Compose(DS_2D_Light& layer, const std::shared_ptr<gfx::Texture>& target) {
  if (!effect_) return;
  gfx::Effect& fx = *effect_;
  const int mode = settings().blendMode.Get();
  switch (mode) {
    case DS_TexParticleGenerator::kBlendCommon:
      fx.SetTechnique("CommonTex");
      fx.SetTexture("Texture1", target);
      break;
    case DS_TexParticleGenerator::kBlendScreen:
    case DS_TexParticleGenerator::kBlendColorDodge:
      fx.SetTechnique(mode == DS_TexParticleGenerator::kBlendScreen ? "Blend_ScreenTex" : "Blend_ColorDodgeTex");
      // With these two modes the shader needs the scene as well, so it goes into Texture1 and the
      // mask moves to Texture2; the other modes take the mask as Texture1.
      fx.SetTexture("Texture1", layer.GetSceneTexture());
      fx.SetTexture("Texture2", target);
      break;
    case DS_TexParticleGenerator::kBlendSum:
      fx.SetTechnique("Blend_SumTex");
      fx.SetTexture("Texture1", target);
      break;
    default:
      break;  // an unknown mode sets nothing: the effect draws as it stands
  }
  layer.DrawMeshWithEffect(layer.GetScreenMesh(), fx);
  LeavePlainStates(layer);
}

void TexGeneratorRuntime::DrawJoinedMasks(DS_2D_Light& layer) {
  if (!effect_ || DrawStraight(layer, {{0, ImageTexture(0)}, {1, ImageTexture(1)}})) return;
  gfx::Effect& fx = *effect_;
  fx.SetTechnique("JoinMask");
  // Our masks are premultiplied, so the joined target starts transparent black.
  if (!BeginTarget(layer, 0, kTransparentBlack)) return;
  // Both slots go into one target before a single Compose, so where they overlap they are joined
  // first and blended with the scene once. Slot 0 uses image 0 and slot 1 image 1.
  for (size_t slot = 0; slot < 2; ++slot) {
    fx.SetTexture("Texture1", ImageTexture(slot));
    DrawSlot(layer, slot, &fx);
  }
  EndTarget();
  Compose(layer, Target(0));
}

// Fills a slot with square cells that cover the quads and their glow, for DrawGlowComposite to
// draw in place of the full screen. drawBounds_ must already hold the bounds of the quads, because
// the grid starts from it.
void TexGeneratorRuntime::WriteCover(size_t slot, const std::vector<GeneratorQuad>& quads, float cell, float reach,
                                     bool round) {
  // Cells of the bounds that some quad (grown by the reach) touches, each once.
  std::vector<GeneratorQuad> cells;
  if (!drawBounds_.empty && cell > 0.0f) {
    const float x0 = drawBounds_.x0 - reach, y0 = drawBounds_.y0 - reach;
    // For bounds of 0 to 100, reach 10 and cell 16, the width is 120 and 120 / 16 + 1 = 8.5 gives
    // 8 columns, 128 wide. The limit of 256 a side keeps the grid to 65536 cells.
    const auto columns = static_cast<size_t>(std::clamp((drawBounds_.x1 + reach - x0) / cell + 1.0f, 1.0f, 256.0f));
    const auto rows = static_cast<size_t>(std::clamp((drawBounds_.y1 + reach - y0) / cell + 1.0f, 1.0f, 256.0f));
    std::vector<uint8_t> covered(columns * rows, 0);
    // Clamps to the grid, so a value on or past an edge still names a valid cell.
    auto index = [&](float v, float origin, size_t count) {
      return static_cast<size_t>(std::clamp((v - origin) / cell, 0.0f, static_cast<float>(count - 1)));
    };
    for (const GeneratorQuad& quad : quads) {
      QuadBounds b;
      b.Add(quad);
      if (b.empty) continue;
      // A round picture: the disc within the quad's box (grown by the reach) touches the cell.
      const float cx = 0.5f * (b.x0 + b.x1), cy = 0.5f * (b.y0 + b.y1);
      const float radius = 0.5f * std::max(b.x1 - b.x0, b.y1 - b.y0) + reach;
      for (size_t r = index(b.y0 - reach, y0, rows); r <= index(b.y1 + reach, y0, rows); ++r) {
        for (size_t c = index(b.x0 - reach, x0, columns); c <= index(b.x1 + reach, x0, columns); ++c) {
          if (round) {
            const float left = x0 + static_cast<float>(c) * cell, top = y0 + static_cast<float>(r) * cell;
            // Takes the distance from the disc's centre to the nearest point of the cell, which is
            // 0 when the centre lies inside. With radius 20, a cell whose nearest corner is 16
            // away on both axes has 512 >= 400 and is skipped.
            const float dx = cx - std::clamp(cx, left, left + cell), dy = cy - std::clamp(cy, top, top + cell);
            if (dx * dx + dy * dy >= radius * radius) continue;
          }
          covered[r * columns + c] = 1;
        }
      }
    }
    // Reading the marks rather than the quads gives one cell where many quads overlap, so the
    // composite does not cover a pixel twice.
    for (size_t r = 0; r < rows; ++r) {
      for (size_t c = 0; c < columns; ++c) {
        if (!covered[r * columns + c]) continue;
        const Vector3 centre{x0 + (static_cast<float>(c) + 0.5f) * cell, y0 + (static_cast<float>(r) + 0.5f) * cell, 0.0f};
        cells.push_back(AxisQuad(centre, cell, cell));
      }
    }
  }
  // Also runs with no cells, which sets the count to 0 and keeps last frame's cover from being
  // drawn.
  EnsureCapacity(slot, static_cast<uint32_t>(cells.size()));
  QuadWriter writer = Lock(slot);
  if (!writer.ok()) return;
  for (uint32_t q = 0; q < writer.count(); ++q) writer.Write(q, cells[q]);
  Unlock(slot);
}

bool TexGeneratorRuntime::SmallTargetArea(DS_2D_Light& layer, float reach, SmallArea& out) const {
  gfx::Device* device = layer.device();
  if (drawBounds_.empty || !device) return false;
  // The screen's size comes from the target bound now, so call this before BeginTarget.
  const std::shared_ptr<gfx::Surface> screen = device->GetRenderTarget(0);
  if (!screen) return false;
  const gfx::SurfaceDesc desc = screen->Desc();
  const auto width = static_cast<int32_t>(desc.width), height = static_cast<int32_t>(desc.height);
  if (width <= 0 || height <= 0) return false;
  // The bounds grown by the reach, in target pixels.
  const gfx::Matrix toTarget = layer.context().WorldViewProjection(gfx::MatrixIdentity());
  // Starts inside out. If every corner is skipped below, left clamps to the full width and right
  // to 0, and the empty rectangle returns false.
  float box[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (float x : {drawBounds_.x0 - reach, drawBounds_.x1 + reach}) {
    for (float y : {drawBounds_.y0 - reach, drawBounds_.y1 + reach}) {
      const gfx::Vec4 clip = gfx::Vec3Transform({x, y, 0.0f}, toTarget);
      if (!(std::fabs(clip.w) > 0.0f)) continue;
      // Maps -1..1 to pixels: 0.5 on a width of 800 gives 0.75 * 800 = 600. The y axis is flipped,
      // because pixels count downwards.
      const float px = (clip.x / clip.w * 0.5f + 0.5f) * static_cast<float>(width);
      const float py = (0.5f - clip.y / clip.w * 0.5f) * static_cast<float>(height);
      box[0] = std::min(box[0], px);
      box[1] = std::min(box[1], py);
      box[2] = std::max(box[2], px);
      box[3] = std::max(box[3], py);
    }
  }
  auto clampTo = [](float v, int32_t hi) { return static_cast<int32_t>(std::clamp(v, 0.0f, static_cast<float>(hi))); };
  const gfx::IntRect rect{clampTo(std::floor(box[0]), width), clampTo(std::floor(box[1]), height),
                          clampTo(std::ceil(box[2]), width), clampTo(std::ceil(box[3]), height)};
  if (rect.right <= rect.left || rect.bottom <= rect.top) return false;
  // A quarter of the size, with a margin of cleared texels for a blur's reach.
  constexpr int32_t kScale = 4, kMargin = 3;
  TargetArea quarter;
  // Rounds up so that the last partial texel is kept: 1366 pixels give 342 texels.
  quarter.width = static_cast<uint32_t>((width + kScale - 1) / kScale);
  quarter.height = static_cast<uint32_t>((height + kScale - 1) / kScale);
  quarter.clip = true;
  // Pixels 100 to 203 become texels 25 - 3 = 22 to 50 + 1 + 3 = 54; the extra 1 makes up for the
  // division rounding down. Both ends are held within the target.
  quarter.rect = {std::max(0, rect.left / kScale - kMargin), std::max(0, rect.top / kScale - kMargin),
                  std::min(static_cast<int32_t>(quarter.width), rect.right / kScale + 1 + kMargin),
                  std::min(static_cast<int32_t>(quarter.height), rect.bottom / kScale + 1 + kMargin)};
  out = {rect, width, height, quarter};
  return true;
}

// Draws the glow passes at quarter size into target 0, blurs them into target 1, then returns to
// the screen for the sharp core and lays the blurred glow over it. Nothing is drawn when there is
// no effect or the bounds miss the screen.
void TexGeneratorRuntime::DrawGlowComposite(DS_2D_Light& layer, std::initializer_list<GlowPass> glow, float reach,
                                            int coverSlot) {
  gfx::Device* device = layer.device();
  SmallArea small;
  if (!effect_ || !device || !SmallTargetArea(layer, reach, small)) return;
  const gfx::IntRect& rect = small.rect;
  const TargetArea& quarter = small.target;
  const int32_t width = small.width, height = small.height;
  gfx::Effect& fx = *effect_;
  // The rectangle as fractions of the screen: 200 to 600 of 800 becomes 0.25 to 0.75. The order is
  // left, top, right, bottom.
  const float area[4] = {static_cast<float>(rect.left) / static_cast<float>(width),
                         static_cast<float>(rect.top) / static_cast<float>(height),
                         static_cast<float>(rect.right) / static_cast<float>(width),
                         static_cast<float>(rect.bottom) / static_cast<float>(height)};
  fx.SetFloatArray("Area", area, 4);
  fx.SetTexture("Texture1", ImageTexture(0));
  if (!BeginTarget(layer, 0, kTransparentBlack, quarter)) return;
  for (const GlowPass& pass : glow) {
    fx.SetTechnique(pass.technique);
    DrawSlot(layer, pass.slot, &fx);
  }
  // Without the second target the glow is left out, but the core is still drawn, and EndTarget has
  // to run either way.
  const bool blurred = SwitchTarget(1, kTransparentBlack, quarter);
  if (blurred) {
    const float texel[2] = {1.0f / static_cast<float>(quarter.width), 1.0f / static_cast<float>(quarter.height)};
    fx.SetFloatArray("Texel", texel, 2);
    fx.SetTechnique("Blur");
    // Asks for the same index and size as BeginTarget did, to get the picture just drawn.
    fx.SetTexture("Texture2", Target(0, quarter.width, quarter.height));
    layer.DrawMeshWithEffect(layer.GetScreenMesh(), fx);
  }
  EndTarget();
  // Set only after EndTarget, which switches the scissor off. The rectangle is now in full-size
  // pixels, not in quarter texels.
  device->SetScissorRect(rect);
  device->SetRenderState(gfx::RenderState::ScissorTestEnable, 1);
  fx.SetTechnique("Core");
  fx.SetTexture("Texture1", ImageTexture(0));
  DrawSlot(layer, 0, &fx);
  if (blurred) {
    const float screenSize[2] = {static_cast<float>(width), static_cast<float>(height)};
    fx.SetFloatArray("ScreenSize", screenSize, 2);
    fx.SetTechnique("Main");
    fx.SetTexture("Texture2", Target(1, quarter.width, quarter.height));
    // A cover slot limits the pass to the cells from WriteCover; a negative value draws the whole
    // screen mesh, which the scissor cuts to the rectangle.
    if (coverSlot >= 0) {
      DrawSlot(layer, static_cast<size_t>(coverSlot), &fx);
    } else {
      layer.DrawMeshWithEffect(layer.GetScreenMesh(), fx);
    }
  }
  // Left on, the scissor would clip whatever the layer draws next.
  device->SetRenderState(gfx::RenderState::ScissorTestEnable, 0);
  LeavePlainStates(layer);
}

void TexGeneratorRuntime::DrawDirectOrMasked(DS_2D_Light& layer, const std::shared_ptr<gfx::Texture>& texture) {
  if (effect_) {
    DrawMasked(layer, texture);
  } else {
    DrawDirect(layer, texture);
  }
}

// ---- OriginGeneratorRuntime ----

OriginParticle OriginGeneratorRuntime::CreateParticle() {
  const DS_ParticleOriginGenerator& s = settings();
  OriginParticle particle;
  particle.life = s.lifetime.Mapped();
  particle.position = s.origin.Get();
  const Vector3 direction = s.sector.RandomDirection(random());
  // The direction is flattened to the screen plane at 100 units of speed. The particle has no
  // behaviours yet, so it only ages until a Move is added.
  particle.velocity = {100.0f * direction.x, 100.0f * direction.y, 0.0f};
  return particle;
}

double DS_ParticleOriginGenerator::Work() const {
  // A rate of 50 with a mapped lifetime of 2 keeps 100 particles alive.
  return WorkOf(static_cast<double>(emissionRate.Get()) * lifetime.Mapped(), OriginGeneratorRuntime::kMaxEmitted);
}

void OriginGeneratorRuntime::Emit(float dt) {
  // Ageing inside the predicate is sound because std::erase_if calls it exactly once per element.
  // Life drops before the behaviours run, so the fades see the new value, and a particle at
  // exactly 0 survives this step.
  std::erase_if(emitted_, [dt](OriginParticle& particle) {
    particle.life -= dt;
    particle.RunBehaviours(dt);
    return particle.life < 0.0f;
  });
  const float rate = Visibility() * static_cast<float>(settings().emissionRate.Get());
  // Written as a negation so that NaN is caught along with zero and negative rates.
  if (!(rate > 0.0f) || !std::isfinite(rate)) {
    emissionAccumulator_ = 0.0f;  // nothing is owed for time spent hidden
    return;
  }
  const float interval = 1.0f / rate;
  // Caps the backlog after a long step: at rate 50 the interval is 0.02 and the cap 0.22, so about
  // ten particles appear at once, however long the pause was.
  emissionAccumulator_ = std::min(emissionAccumulator_ + dt, interval + 0.2f);
  const size_t most = Thinned(kMaxEmitted);
  // New particles are added after the ageing above, so they start with their full lifetime.
  while (interval < emissionAccumulator_ && emitted_.size() < most) {
    emissionAccumulator_ -= interval;
    emitted_.push_back(CreateParticle());
  }
  // While the list is full, at most one interval stays owed, so freed places are not filled by a
  // burst.
  if (emitted_.size() >= most) emissionAccumulator_ = std::min(emissionAccumulator_, interval);
}

void OriginGeneratorRuntime::UpdateEmission(float t) {
  // The clock must advance before lastStep is read. Emission, ageing and behaviours all run on
  // this scaled step, so speed affects them alike.
  speed_.Advance(t, settings().speed.Mapped());
  Emit(speed_.lastStep);
}

}  // namespace saverloom
