#include "particles/sprite_runtime.h"

#include "media/resource_table.h"
#include "particles/text_effects.h"
#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"

namespace saverloom {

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

// ---- DS_SpriteArrayObj ----

void DS_SpriteArrayObj::Acquire(DS_DocResManager& table) {
  const ImageEntry& image = desc().ImageRecord(table, false);
  frames_ = image.textures;
  durations_ = image.durations;
  if (!desc().secondImage.value.path.empty()) {
    const ImageEntry& second = desc().ImageRecord(table, true);
    if (!second.textures.empty()) overlay_ = second.textures.front();
  }
}

bool DS_SpriteArrayObj::StepImageFrame() {
  if (durations_.empty()) return false;
  const float clock = animation_.phase;
  if (imageFrame_ >= durations_.size()) imageFrame_ = 0;
  if (clock - lastFrameChange_ < durations_[imageFrame_]) return false;
  lastFrameChange_ = clock;
  imageFrame_ = static_cast<uint32_t>((imageFrame_ + 1) % durations_.size());
  return true;
}

void DS_SpriteArrayObj::AdvanceTime(float localTime) {
  const bool first = !filled_;
  Update(localTime);
  const bool changed = StepImageFrame();
  if (desc().staticGeometry.Get() == 0 || changed || first) Refill();
}

void DS_SpriteArrayObj::Reset() {
  SpriteSystemRuntime::Reset();
  ResetParticles();
}

void DS_SpriteArrayObj::Render(DS_2D_Light& layer) {
  if (!Upload(layer)) return;
  batch_.texture = frames_.empty() ? nullptr : frames_[std::min<size_t>(imageFrame_, frames_.size() - 1)];
  batch_.overlay = overlay_;
  batch_.additive = desc().blendMode.Get() != 0;
  layer.DrawSpriteArray(batch_);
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
  glowTexture_ = FirstTexture(desc().ImageRecord(table, true));
}

void DS_GlowingObj::AdvanceTime(float localTime) {
  FrameHook();
  Update(localTime);
  Refill();
}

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
  device.SetViewport(viewport);
  return true;
}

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
  const float blendColor[4] = {static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                               static_cast<float>((c >> 16) & 0xFF) / 255.0f, strength};
  std::shared_ptr<gfx::Texture> glowTarget;
  if (DS_DocResManager* table = layer.resources()) {
    if (GlowTargets* record = table->GetGlowTargets(glowKey_)) glowTarget = record->targets[0];
  }
  if (glowTarget) {
    // A glow image of its own, else the sprite's image spread by the effect.
    fx->SetTexture("Texture1", glowTexture_ ? glowTexture_ : spriteTexture_);
    fx->SetTechnique("Blend_Max");
    DrawIntoTarget(*device, *glowTarget, 0x00000000, [&] { layer.DrawGeometry(batch_.geometry, fx, primitives); });
    fx->SetTechnique(d.blendMode.Get() == 1 ? "Blend_Screen" : "Blend_Normal");
    fx->SetFloatArray("BlendColor", blendColor, 4);
    fx->SetTexture("Texture1", layer.GetSceneTexture());
    fx->SetTexture("Texture2", glowTarget);
    layer.DrawMeshWithEffect(layer.GetScreenMesh(), *fx);
  }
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
    layer.DrawGeometry(batch_.geometry, fx_.get(), 2 * std::min(batch_.spriteCount, kSpritesPerRun));
  } else {
    layer.DrawSpriteArray(batch_);
  }
}

}  // namespace saverloom
