/*
 * Turns particles into textured quads and draws them for three kinds of sprite system: sprite
 * arrays, glowing sprites and sprites under an effect. Each runtime object loads its images or
 * effect in Acquire, moves and refills its vertices in AdvanceTime, and uploads and draws them in
 * Render. The free functions support those draws: they write quads, project them to pixel
 * rectangles, and render into smaller textures that are later laid over the scene. The scissor
 * test is switched off again after each use.
 */
#include "particles/sprite_runtime.h"

#include <cmath>

#include "media/resource_table.h"
#include "particles/text_effects.h"
#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"

namespace saverloom {

// Starts at the corner for (u0, v0), half a width and half a height back from the centre, and adds
// whole edges from there. right and up are used as they come, so a sheared axis shears the quad.
// With centre (10, 20), half sizes 4 and 2 and unit axes, the corner is (6, 18) and out[2] is (14,
// 22).
void WriteParticleQuad(const SpriteParticle& p, uint32_t colour, float u0, float u1, float v0, float v1,
                       SpriteVertex* out) {
  const float hw = p.halfWidth, hh = p.halfHeight;
  const float cx = p.position.x - p.right.x * hw - p.up.x * hh;
  const float cy = p.position.y - p.right.y * hw - p.up.y * hh;
  const float cz = p.position.z - p.right.z * hw - p.up.z * hh;
  const float wx = p.right.x * 2.0f * hw, wy = p.right.y * 2.0f * hw, wz = p.right.z * 2.0f * hw;
  const float hx = p.up.x * 2.0f * hh, hy = p.up.y * 2.0f * hh, hz = p.up.z * 2.0f * hh;
  out[0] = {cx + hx, cy + hy, cz + hz, colour, u0, v1};
  out[1] = {cx, cy, cz, colour, u0, v0};
  out[2] = {cx + wx + hx, cy + wy + hy, cz + wz + hz, colour, u1, v1};
  out[3] = {cx + wx, cy + wy, cz + wz, colour, u1, v0};
}

// Cuts the quad to the part whose coordinates lie in shown, given as low u, high u, low v, high v,
// without moving or stretching the picture. Four vertices are written in each case; a quad wholly
// outside shown collapses to no area.
void WriteShownQuad(const SpriteParticle& p, uint32_t colour, float u0, float u1, float v0, float v1,
                    const std::array<float, 4>& shown, SpriteVertex* out) {
  // The fractions of the quad's width and height whose coordinates fall within `shown`.
  auto part = [](float from, float to, float lo, float hi, float& a, float& b) {
    // A constant coordinate has no range to divide by, so the full extent is kept.
    if (to == from) {
      a = 0.0f, b = 1.0f;
      return;
    }
    // Fractions run from the quad's first edge. Mirrored coordinates from 1 to 0 with shown 0.25
    // to 0.5 give 0.75 and 0.5, hence the swap.
    a = (lo - from) / (to - from), b = (hi - from) / (to - from);
    if (a > b) std::swap(a, b);
    a = std::clamp(a, 0.0f, 1.0f), b = std::clamp(b, 0.0f, 1.0f);
  };
  float a, b, c, d;
  part(u0, u1, shown[0], shown[1], a, b);
  part(v0, v1, shown[2], shown[3], c, d);
  if (a == 0.0f && b == 1.0f && c == 0.0f && d == 1.0f) {
    WriteParticleQuad(p, colour, u0, u1, v0, v1, out);
    return;
  }
  SpriteParticle q = p;
  q.halfWidth = p.halfWidth * (b - a);
  q.halfHeight = p.halfHeight * (d - c);
  // The corner stays where it was; the centre moves to the middle of what is kept.
  const float s = (a + b) - 1.0f, t = (c + d) - 1.0f;
  // With u from 0 to 1, half width 8 and a kept part of 0.25 to 0.5, s is -0.25: the centre moves
  // 2 back along right and the half width becomes 2, which spans the original -4 to 0.
  q.position.x = p.position.x + p.right.x * p.halfWidth * s + p.up.x * p.halfHeight * t;
  q.position.y = p.position.y + p.right.y * p.halfWidth * s + p.up.y * p.halfHeight * t;
  q.position.z = p.position.z + p.right.z * p.halfWidth * s + p.up.z * p.halfHeight * t;
  WriteParticleQuad(q, colour, u0 + a * (u1 - u0), u0 + b * (u1 - u0), v0 + c * (v1 - v0), v0 + d * (v1 - v0), out);
}

// Finds the box of texels whose alpha is above least by scanning the whole first level. The result
// has the order WriteShownQuad takes. If no texel passes, the picture is kept whole rather than
// cut to nothing.
std::array<float, 4> ShownPart(gfx::Texture& texture, uint8_t least) {
  const std::array<float, 4> whole{0.0f, 1.0f, 0.0f, 1.0f};
  const gfx::SurfaceDesc desc = texture.LevelDesc(0);
  if (desc.format != gfx::Format::A8R8G8B8 || desc.width == 0 || desc.height == 0) return whole;
  gfx::LockedRect rect;
  if (texture.LockRect(0, &rect, gfx::lock::kReadOnly) != gfx::Result::Ok) return whole;
  int32_t left = static_cast<int32_t>(desc.width), right = -1, top = static_cast<int32_t>(desc.height), bottom = -1;
  for (uint32_t y = 0; y < desc.height; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(rect.bits) + static_cast<size_t>(y) * rect.pitch;
    for (uint32_t x = 0; x < desc.width; ++x) {
      if (row[4 * x + 3] <= least) continue;
      left = std::min(left, static_cast<int32_t>(x)), right = std::max(right, static_cast<int32_t>(x));
      top = std::min(top, static_cast<int32_t>(y)), bottom = std::max(bottom, static_cast<int32_t>(y));
    }
  }
  texture.UnlockRect(0);
  if (right < 0) return whole;
  const float w = static_cast<float>(desc.width), h = static_cast<float>(desc.height);
  // One spare texel is kept on each side. right is the last texel itself, so its far edge is right
  // + 1 and the spare one ends at right + 2: texels 10 to 20 of 64 give 9/64 to 22/64.
  return {std::max(0.0f, static_cast<float>(left - 1) / w), std::min(1.0f, static_cast<float>(right + 2) / w),
          std::max(0.0f, static_cast<float>(top - 1) / h), std::min(1.0f, static_cast<float>(bottom + 2) / h)};
}

// Projects each quad to a pixel box, then covers the union of the boxes with side-by-side columns.
// On false rects is empty, whether no quad is on the target or a corner lies behind the eye. The
// rectangles are in target pixels, include the viewport's offset and do not overlap.
bool SpriteTargetRects(const DS_2D_Light& layer, const gfx::Matrix& world, const SpriteVertex* vertices, size_t count,
                       float marginX, float marginY, uint32_t columns, std::vector<gfx::IntRect>& rects) {
  rects.clear();
  const gfx::Device* device = layer.device();
  if (!device || count < 4 || columns == 0) return false;
  const gfx::Viewport viewport = device->GetViewport();
  const gfx::Matrix m = layer.context().WorldViewProjection(world);
  const float x0 = static_cast<float>(viewport.x), y0 = static_cast<float>(viewport.y);
  const float x1 = x0 + static_cast<float>(viewport.width), y1 = y0 + static_cast<float>(viewport.height);
  // Each quad's box in pixels, widened by the margins.
  struct Box {
    float left, top, right, bottom;
  };
  std::vector<Box> boxes;
  boxes.reserve(count / 4);
  Box all{1e30f, 1e30f, -1e30f, -1e30f};
  for (size_t q = 0; q + 4 <= count; q += 4) {
    Box box{1e30f, 1e30f, -1e30f, -1e30f};
    for (size_t i = q; i < q + 4; ++i) {
      const gfx::Vec4 c = gfx::Vec3Transform({vertices[i].x, vertices[i].y, vertices[i].z}, m);
      if (c.w <= 1e-6f) return false;  // behind the eye: no bounds worth trusting
      const float x = x0 + (0.5f + 0.5f * c.x / c.w) * static_cast<float>(viewport.width);
      const float y = y0 + (0.5f - 0.5f * c.y / c.w) * static_cast<float>(viewport.height);
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
    }
    // Margins are added before rounding outward and clamping: an edge at 10.4 with a margin of 5
    // becomes 5, a far edge at 20.2 becomes 26. A quad off the viewport ends with no width or
    // height and is passed over.
    box = {std::max(x0, std::floor(box.left - marginX)), std::max(y0, std::floor(box.top - marginY)),
           std::min(x1, std::ceil(box.right + marginX)), std::min(y1, std::ceil(box.bottom + marginY))};
    if (box.right <= box.left || box.bottom <= box.top) continue;
    boxes.push_back(box);
    all = {std::min(all.left, box.left), std::min(all.top, box.top), std::max(all.right, box.right),
           std::max(all.bottom, box.bottom)};
  }
  if (boxes.empty()) return false;
  // Side-by-side columns of the whole box, each only as tall as the quads that reach into it.
  const float width = (all.right - all.left) / static_cast<float>(columns);
  for (uint32_t k = 0; k < columns; ++k) {
    const float left = std::floor(all.left + width * static_cast<float>(k));
    // Neighbours share the same rounded edge, so they meet without gap or overlap, and the last
    // takes the exact right side. A box from 100 to 200 in 8 columns is split at 112, 125, 137 and
    // so on.
    const float right = k + 1 == columns ? all.right : std::floor(all.left + width * static_cast<float>(k + 1));
    if (right <= left) continue;
    float top = 1e30f, bottom = -1e30f;
    for (const Box& box : boxes) {
      if (box.right <= left || box.left >= right) continue;
      top = std::min(top, box.top);
      bottom = std::max(bottom, box.bottom);
    }
    // True when no box reaches this column, as top and bottom then still hold their start values.
    if (bottom <= top) continue;
    rects.push_back({static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                     static_cast<int32_t>(bottom)});
  }
  return !rects.empty();
}

bool SpriteTargetBounds(const DS_2D_Light& layer, const gfx::Matrix& world, const SpriteVertex* vertices, size_t count,
                        float marginX, float marginY, gfx::IntRect& bounds) {
  std::vector<gfx::IntRect> rects;
  if (!SpriteTargetRects(layer, world, vertices, count, marginX, marginY, 1, rects)) return false;
  bounds = rects.front();
  return true;
}

bool ViewScissor(const DS_2D_Light& layer, const DS_BaseSpriteProp& sprites, const gfx::Matrix& world,
                 gfx::IntRect& rect) {
  const gfx::Device* device = layer.device();
  if (!device) return false;
  const float left = sprites.ViewLeft(), right = sprites.ViewRight(), top = sprites.ViewTop(), bottom = sprites.ViewBottom();
  const SpriteVertex corners[4] = {{left, top, 0, 0, 0, 0}, {right, top, 0, 0, 0, 0}, {left, bottom, 0, 0, 0, 0},
                                   {right, bottom, 0, 0, 0, 0}};
  if (!SpriteTargetBounds(layer, world, corners, 4, 0.0f, 0.0f, rect)) return false;
  const gfx::Viewport viewport = device->GetViewport();
  // Only the view's top and bottom cut; sideways the rectangle opens to the full viewport, so
  // sprites past the view's sides still show.
  rect.left = static_cast<int32_t>(viewport.x);
  rect.right = static_cast<int32_t>(viewport.x + viewport.width);
  return true;
}

// Draws what lies inside bounds into a texture divisor times smaller and records in out how target
// pixels map to it. The texture is sized by the viewport, so its size holds while the bounds move.
// out is written only on success.
bool DrawReduced(gfx::Device& device, RenderTargetSet& targets, uint32_t index, const gfx::IntRect& bounds,
                 uint32_t divisor, const std::function<void()>& draw, ReducedDrawing& out) {
  const gfx::Viewport viewport = device.GetViewport();
  const int32_t bw = bounds.right - bounds.left, bh = bounds.bottom - bounds.top;
  if (bw <= 0 || bh <= 0 || viewport.width == 0 || viewport.height == 0 || divisor == 0) return false;
  const uint32_t tw = (viewport.width + divisor - 1) / divisor, th = (viewport.height + divisor - 1) / divisor;
  std::shared_ptr<gfx::Texture> target = targets.Get(device, index, tw, th);
  if (!target) return false;
  // The part of the texture used, rounded up: with divisor 4, a viewport 800 wide gives a texture
  // 200 wide, and bounds from 200 to 600 use 100 of it.
  const uint32_t uw = std::min(tw, (static_cast<uint32_t>(bw) + divisor - 1) / divisor);
  const uint32_t uh = std::min(th, (static_cast<uint32_t>(bh) + divisor - 1) / divisor);
  // The bounds in clip units of the viewport, stretched over the region of the target drawn.
  const float x0 = 2.0f * static_cast<float>(bounds.left - static_cast<int32_t>(viewport.x)) / static_cast<float>(viewport.width) - 1.0f;
  const float x1 = 2.0f * static_cast<float>(bounds.right - static_cast<int32_t>(viewport.x)) / static_cast<float>(viewport.width) - 1.0f;
  const float y0 = 1.0f - 2.0f * static_cast<float>(bounds.top - static_cast<int32_t>(viewport.y)) / static_cast<float>(viewport.height);
  const float y1 = 1.0f - 2.0f * static_cast<float>(bounds.bottom - static_cast<int32_t>(viewport.y)) / static_cast<float>(viewport.height);
  gfx::Matrix narrow;
  // Scales and shifts clip space so that the bounds fill -1 to 1. In the same example x0 is -0.5
  // and x1 is 0.5, so x is scaled by 2 and not shifted. The offsets sit in the fourth row, where a
  // row vector's w multiplies them, so they hold after the perspective divide.
  narrow(0, 0) = 2.0f / (x1 - x0);
  narrow(1, 1) = 2.0f / (y0 - y1);
  narrow(3, 0) = -(x0 + x1) / (x1 - x0);
  narrow(3, 1) = -(y0 + y1) / (y0 - y1);
  const gfx::Matrix projection = device.GetTransform(gfx::TransformSlot::Projection);
  const bool drawn = DrawIntoTarget(device, *target, 0x00000000, [&] {
    // Set here because DrawIntoTarget has by now switched and cleared the target; it also puts the
    // old viewport back.
    device.SetViewport(gfx::Viewport{0, 0, uw, uh, 0.0f, 1.0f});
    device.SetTransform(gfx::TransformSlot::Projection, projection * narrow);
    draw();
  });
  // DrawIntoTarget does not restore transforms, so this is done here, on failure too.
  device.SetTransform(gfx::TransformSlot::Projection, projection);
  if (!drawn) return false;
  out.bounds = bounds;
  out.texture = target;
  // A target pixel x becomes the texture coordinate (x - map[0]) * map[2], and y likewise with
  // map[1] and map[3]. In the example map[2] is 100 / (400 * 200) = 0.00125, so the right edge at
  // 600 gives 0.5, the end of the used half.
  out.map[0] = static_cast<float>(bounds.left);
  out.map[1] = static_cast<float>(bounds.top);
  out.map[2] = static_cast<float>(uw) / (static_cast<float>(bw) * static_cast<float>(tw));
  out.map[3] = static_cast<float>(uh) / (static_cast<float>(bh) * static_cast<float>(th));
  return true;
}

// ---- DS_SpriteArrayObj ----

void DS_SpriteArrayObj::Acquire(DS_DocResManager& table) {
  if (desc().DrawDivisor() > 1) reducedFx_ = table.GetEffect(FileLinkValue{}, ReducedSpritesEffect());
  const ImageEntry& image = desc().ImageRecord(table, false);
  frames_ = image.textures;
  durations_ = image.durations;
  shown_ = {0.0f, 1.0f, 0.0f, 1.0f};
  // ShownPart keeps alpha above its limit while ShownAlpha is the least alpha kept, hence the
  // minus one: 8 keeps texels from 8 up. Only the first frame is measured.
  if (desc().ShownAlpha() > 0 && !frames_.empty() && frames_.front()) {
    shown_ = ShownPart(*frames_.front(), static_cast<uint8_t>(desc().ShownAlpha() - 1));
  }
  if (!desc().secondImage.value.path.empty()) {
    const ImageEntry& second = desc().ImageRecord(table, true);
    if (!second.textures.empty()) overlay_ = second.textures.front();
  }
}

bool DS_SpriteArrayObj::StepImageFrame() {
  if (durations_.empty()) return false;
  const float clock = animation_.phase;
  if (imageFrame_ >= durations_.size()) imageFrame_ = 0;
  // At most one frame is stepped per call, however far the clock has moved, and the next duration
  // counts from this clock. With durations 0.5 and 1, frame 1 starts at 0.5 and frame 0 returns at
  // 1.5.
  if (clock - lastFrameChange_ < durations_[imageFrame_]) return false;
  lastFrameChange_ = clock;
  imageFrame_ = static_cast<uint32_t>((imageFrame_ + 1) % durations_.size());
  return true;
}

void DS_SpriteArrayObj::AdvanceTime(float localTime) {
  const bool first = !filled_;
  Update(localTime);
  // Called on its own line so image frames also advance when the geometry is not static; inside
  // the condition below it would be skipped then.
  const bool changed = StepImageFrame();
  // Transparent sprites are left out unless an overlay image draws over them in its own way.
  if (desc().staticGeometry.Get() == 0 || changed || first) Refill(!overlay_);
}

void DS_SpriteArrayObj::Reset() {
  SpriteSystemRuntime::Reset();
  ResetParticles();
}

void DS_SpriteArrayObj::Render(DS_2D_Light& layer) {
  if (!Upload(layer)) return;
  // The frame counter runs over durations_, which may be longer than frames_, so the index is held
  // to the last image.
  batch_.texture = frames_.empty() ? nullptr : frames_[std::min<size_t>(imageFrame_, frames_.size() - 1)];
  batch_.overlay = overlay_;
  batch_.additive = desc().blendMode.Get() != 0;
  // A true result ends the drawing here; false falls through to DrawShaped and then to the plain
  // batch at full size.
  if (desc().DrawDivisor() > 1 && DrawReducedSprites(layer, desc().DrawDivisor())) return;
  if (DrawShaped(layer)) return;
  gfx::Device* device = layer.device();
  if (!desc().ClipsToView() || !device) {
    layer.DrawSpriteArray(batch_);
    DrawAfter(layer);
    return;
  }
  gfx::IntRect view;
  if (!ViewScissor(layer, desc(), batch_.geometry.world, view)) return;
  device->SetScissorRect(view);
  device->SetRenderState(gfx::RenderState::ScissorTestEnable, 1);
  layer.DrawSpriteArray(batch_);
  device->SetRenderState(gfx::RenderState::ScissorTestEnable, 0);
  DrawAfter(layer);
}

void ExtraQuads::Draw(DS_2D_Light& layer, const gfx::Matrix& world, std::shared_ptr<gfx::Texture> texture,
                      bool additive) {
  gfx::Device* device = layer.device();
  const auto count = static_cast<uint32_t>(vertices_.size() / 4);
  if (!device || count == 0) return;
  SpriteVertex* out = quads_.Lock(*device, count);
  if (!out) return;
  std::copy_n(vertices_.begin(), 4 * static_cast<size_t>(count), out);
  quads_.Unlock();
  batch_.geometry = quads_.geometry();
  // Set after geometry is assigned, since that assignment replaces the whole struct.
  batch_.geometry.world = world;
  batch_.texture = std::move(texture);
  batch_.additive = additive;
  batch_.spriteCount = count;
  layer.DrawSpriteArray(batch_);
}

// True means the sprites are dealt with, false that Render goes on to draw them at full size. An
// overlay, a missing effect or image, or more sprites than kSpritesPerRun is left to that path.
bool DS_SpriteArrayObj::DrawReducedSprites(DS_2D_Light& layer, uint32_t divisor) {
  gfx::Device* device = layer.device();
  gfx::Effect* fx = reducedFx_.get();
  if (!device || !fx || overlay_ || !batch_.texture || batch_.spriteCount > kSpritesPerRun) return false;
  const size_t vertices = 4 * static_cast<size_t>(batch_.spriteCount);
  std::vector<gfx::IntRect> rects;
  ReducedDrawing reduced;
  // Nothing on the target is nothing to draw.
  if (!SpriteTargetRects(layer, batch_.geometry.world, vertices_.data(), vertices, 0.0f, 0.0f, 1, rects)) return true;
  if (!fx->SetTechnique(batch_.additive ? "PremultipliedAdd" : "Premultiplied")) return false;
  fx->SetTexture("Texture1", batch_.texture);
  if (!DrawReduced(*device, targets_, 0, rects.front(), divisor,
                   [&] { layer.DrawGeometry(batch_.geometry, fx, 2 * batch_.spriteCount); }, reduced)) {
    return false;
  }
  // Laid over columns only as tall as the sprites reaching into them.
  SpriteTargetRects(layer, batch_.geometry.world, vertices_.data(), vertices, 0.0f, 0.0f, 8, rects);
  // The map in reduced was made for the whole box and works in target pixels, so the columns can
  // share it.
  CompositeReduced(layer, *fx, reduced, rects, batch_.additive);
  return true;
}

// Draws the screen mesh once for each rectangle, with the scissor keeping only that part. The
// rectangles must not overlap, or the sprites would be blended twice there.
void CompositeReduced(DS_2D_Light& layer, gfx::Effect& composite, const ReducedDrawing& reduced,
                      const std::vector<gfx::IntRect>& rects, bool additive) {
  gfx::Device* device = layer.device();
  if (!device || !composite.SetTechnique(additive ? "CompositeAdd" : "Composite")) return;
  const gfx::Viewport viewport = device->GetViewport();
  const float view[2] = {static_cast<float>(viewport.width), static_cast<float>(viewport.height)};
  composite.SetTexture("Texture1", reduced.texture);
  composite.SetFloatArray("TargetMap", reduced.map, 4);
  composite.SetFloatArray("ViewSize", view, 2);
  device->SetRenderState(gfx::RenderState::ScissorTestEnable, 1);
  for (const gfx::IntRect& rect : rects) {
    device->SetScissorRect(rect);
    layer.DrawMeshWithEffect(layer.GetScreenMesh(), composite);
  }
  device->SetRenderState(gfx::RenderState::ScissorTestEnable, 0);
}

// ---- DS_GlowingObj ----

namespace {

std::shared_ptr<gfx::Texture> FirstTexture(const ImageEntry& image) {
  return image.textures.empty() ? nullptr : image.textures.front();
}

}  // namespace

DS_GlowingObj::DS_GlowingObj(std::unique_ptr<DS_GlowEffectCtrl> description, UnitContext& unit)
    : SpriteSystemRuntime(std::move(description), unit), glowKey_(NewRandomGuid()) {}

void DS_GlowingObj::Acquire(DS_DocResManager& table) {
  fx_ = desc().LoadEffect(table);
  spriteTexture_ = FirstTexture(desc().ImageRecord(table, desc().SpriteImage()));
  // May be null; Render then makes the glow from the sprite's own image.
  glowTexture_ = FirstTexture(desc().ImageRecord(table, true));
}

void DS_GlowingObj::AdvanceTime(float localTime) {
  FrameHook();
  Update(localTime);
  Refill();
}

// Saves the target, depth surface and viewport around draw. Other state that draw changes is its
// own to restore. If the target cannot be set, draw is not run and the result is false.
bool DrawIntoTarget(gfx::Device& device, gfx::Texture& target, uint32_t clearColour, const std::function<void()>& draw) {
  const std::shared_ptr<gfx::Surface> saved = device.GetRenderTarget(0);
  const std::shared_ptr<gfx::Surface> savedDepth = device.GetDepthStencilSurface();
  const gfx::Viewport viewport = device.GetViewport();
  if (device.SetRenderTarget(0, target.SurfaceLevel(0)) != gfx::Result::Ok) return false;
  // The back buffer's depth surface would limit drawing to its own size.
  device.SetDepthStencilSurface(nullptr);
  device.Clear(gfx::clear::kTarget, clearColour);
  draw();
  if (saved) device.SetRenderTarget(0, saved);
  device.SetDepthStencilSurface(savedDepth);
  // Goes last, since setting a render target resets the viewport in Direct3D 9.
  device.SetViewport(viewport);
  return true;
}

// Draws the glow first and the sprites over it: the quads go into the glow target, are softened in
// a second target where possible, and are blended over the scene in columns. Without a glow target
// only the sprites are drawn.
void DS_GlowingObj::Render(DS_2D_Light& layer) {
  if (!Upload(layer)) return;
  const DS_GlowEffectCtrl& d = desc();
  // Through an effect the quads are drawn in one run of 16-bit indices.
  const uint32_t primitives = 2 * std::min(batch_.spriteCount, kSpritesPerRun);
  gfx::Effect* fx = fx_.get();
  gfx::Device* device = layer.device();
  if (!fx || !device) {
    batch_.texture = spriteTexture_;
    batch_.additive = d.blendMode.Get() != 0;
    layer.DrawSpriteArray(batch_);
    return;
  }
  const float strength = d.glowStrength.Mapped() * Visibility();
  const uint32_t c = d.glowColor.Get();
  // The lowest byte becomes the first component: 0x0080FF gives 1.0, about 0.5 and 0.
  const float blendColor[4] = {static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                               static_cast<float>((c >> 16) & 0xFF) / 255.0f, strength};
  std::shared_ptr<gfx::Texture> glowTarget, softTarget;
  if (DS_DocResManager* table = layer.resources()) {
    if (GlowTargets* record = table->GetGlowTargets(glowKey_)) {
      glowTarget = record->targets[0];
      softTarget = record->targets[1];
    }
  }
  if (glowTarget) {
    // A glow image of its own, else the sprite's image spread by the effect.
    fx->SetTexture("Texture1", glowTexture_ ? glowTexture_ : spriteTexture_);
    fx->SetTechnique("Blend_Max");
    DrawIntoTarget(*device, *glowTarget, 0x00000000, [&] { layer.DrawGeometry(batch_.geometry, fx, primitives); });
    // The glow is blended over the scene only where the sprites are, widened by the softening
    // (a few texels of the glow target): in columns as tall as the sprites reaching into them.
    const gfx::Viewport viewport = device->GetViewport();
    const gfx::SurfaceDesc glowSize = glowTarget->LevelDesc(0);
    // Viewport pixels per glow texel. A viewport 1920 wide over a target 480 wide gives 4, so the
    // margin of five texels below is 20 pixels.
    const float texelX = static_cast<float>(viewport.width) / static_cast<float>(std::max(1u, glowSize.width));
    const float texelY = static_cast<float>(viewport.height) / static_cast<float>(std::max(1u, glowSize.height));
    std::vector<gfx::IntRect> columns;
    if (SpriteTargetRects(layer, batch_.geometry.world, vertices_.data(), 4 * batch_.spriteCount, 5.0f * texelX,
                          5.0f * texelY, 16, columns)) {
      std::shared_ptr<gfx::Texture> glow = glowTarget;
      // Softened once in the small target where the effect can, so the composite reads it once.
      if (softTarget && fx->SetTechnique("Glow_Soften")) {
        fx->SetTexture("Texture2", glowTarget);
        if (DrawIntoTarget(*device, *softTarget, 0x00000000, [&] {
              // Turned on inside the callback, after the clear, which would otherwise be cut to an
              // old scissor rectangle.
              device->SetRenderState(gfx::RenderState::ScissorTestEnable, 1);
              for (const gfx::IntRect& r : columns) {
                // Takes pixels to texels, rounded outward with one more at the right and bottom:
                // 100 to 200 at 4 pixels per texel becomes 25 to 51. The glow target's texel size
                // is used, so both targets must be equally large.
                device->SetScissorRect({static_cast<int32_t>(std::floor(static_cast<float>(r.left) / texelX)),
                                        static_cast<int32_t>(std::floor(static_cast<float>(r.top) / texelY)),
                                        static_cast<int32_t>(std::ceil(static_cast<float>(r.right) / texelX)) + 1,
                                        static_cast<int32_t>(std::ceil(static_cast<float>(r.bottom) / texelY)) + 1});
                layer.DrawMeshWithEffect(layer.GetScreenMesh(), *fx);
              }
              device->SetRenderState(gfx::RenderState::ScissorTestEnable, 0);
            })) {
          glow = softTarget;
        }
      }
      // Chosen again here, since softening leaves its own technique set.
      fx->SetTechnique(d.blendMode.Get() == 1 ? "Blend_Screen" : "Blend_Normal");
      fx->SetFloatArray("BlendColor", blendColor, 4);
      fx->SetTexture("Texture2", glow);
      device->SetRenderState(gfx::RenderState::ScissorTestEnable, 1);
      for (const gfx::IntRect& column : columns) {
        device->SetScissorRect(column);
        layer.DrawMeshWithEffect(layer.GetScreenMesh(), *fx);
      }
      device->SetRenderState(gfx::RenderState::ScissorTestEnable, 0);
    }
  }
  // The glow pass put its own image and technique in the effect, so both are set again for the
  // sprites.
  fx->SetTechnique("Common");
  fx->SetTexture("Texture1", spriteTexture_);
  layer.DrawGeometry(batch_.geometry, fx, primitives);
}

// ---- DS_FXObj ----

void DS_FXObj::Acquire(DS_DocResManager& table) { fx_ = desc().LoadEffect(table); }

void DS_FXObj::AdvanceTime(float localTime) {
  Update(localTime);
  Refill();
}

void DS_FXObj::Render(DS_2D_Light& layer) {
  PrepareDraw(layer);
  if (!Upload(layer)) return;
  if (fx_) {
    // Two triangles make a sprite. This path draws a single run, so sprites beyond kSpritesPerRun
    // are left out.
    layer.DrawGeometry(batch_.geometry, fx_.get(), 2 * std::min(batch_.spriteCount, kSpritesPerRun));
  } else {
    layer.DrawSpriteArray(batch_);
  }
}

}  // namespace saverloom
