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

// The most quads one slot holds; a longer dab list or bolt draws its first ones only.
constexpr uint32_t kMaxSlotQuads = 1u << 18;

GeneratorQuad WhiteQuad(Vector3 first, Vector3 second, Vector3 third, Vector3 fourth) {
  return {SpriteVertex{first.x, first.y, first.z, 0xFFFFFFFF, 0.0f, 1.0f},
          SpriteVertex{second.x, second.y, second.z, 0xFFFFFFFF, 0.0f, 0.0f},
          SpriteVertex{third.x, third.y, third.z, 0xFFFFFFFF, 1.0f, 1.0f},
          SpriteVertex{fourth.x, fourth.y, fourth.z, 0xFFFFFFFF, 1.0f, 0.0f}};
}

Vector3 Add(Vector3 a, Vector3 b, float f) { return {a.x + b.x * f, a.y + b.y * f, a.z + b.z * f}; }

}  // namespace

GeneratorQuad AxisQuad(Vector3 c, float w, float h) {
  const float x0 = c.x - w / 2, x1 = c.x + w / 2, y0 = c.y - h / 2, y1 = c.y + h / 2;
  return WhiteQuad({x0, y1, c.z}, {x0, y0, c.z}, {x1, y1, c.z}, {x1, y0, c.z});
}

GeneratorQuad OrientedSquare(Vector3 p, Vector3 right, Vector3 up, float size) {
  const float r = size / 2;
  return WhiteQuad(Add(Add(p, up, r), right, -r), Add(Add(p, up, -r), right, -r), Add(Add(p, right, r), up, r),
                   Add(Add(p, right, r), up, -r));
}

GeneratorQuad SegmentQuad(Vector3 a, Vector3 d, float wa, float wb) {
  const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  Vector3 n{};
  if (length > 0.0f && std::isfinite(length)) n = {-d.y / (2 * length), d.x / (2 * length), 0.0f};
  const Vector3 b = Add(a, d, 1.0f);
  return WhiteQuad(Add(a, n, wa), Add(a, n, -wa), Add(b, n, wb), Add(b, n, -wb));
}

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
  if (!ok_ || q >= count_) return;
  SpriteVertex* run = runs_[q / kSpritesPerRun];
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

QuadWriter DS_ParticlesObj::Lock(size_t i) {
  QuadWriter writer;
  if (i >= slots_.size() || !device_) return writer;
  Slot& slot = slots_[i];
  const size_t runs = (slot.quads + kSpritesPerRun - 1) / kSpritesPerRun;
  for (size_t r = 0; r < runs; ++r) {
    const uint32_t inRun = std::min(kSpritesPerRun, slot.quads - static_cast<uint32_t>(r) * kSpritesPerRun);
    SpriteVertex* data = slot.runs[r].Lock(*device_, inRun);
    if (!data) {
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
  for (size_t r = 0; r < runs; ++r) {
    const QuadBuffers& run = slot.runs[r];
    if (run.quads() == 0) continue;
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

std::shared_ptr<gfx::Texture> DS_ParticlesObj::Target(uint32_t index) {
  return device_ ? targets_.Get(*device_, index) : nullptr;
}

bool DS_ParticlesObj::BeginTarget(DS_2D_Light& layer, uint32_t index, uint32_t clearColor) {
  gfx::Device* device = layer.device();
  if (!device || device != device_) return false;
  std::shared_ptr<gfx::Texture> target = Target(index);
  if (!target) return false;
  if (!redirected_) {
    savedTarget_ = device->GetRenderTarget(0);
    savedDepth_ = device->GetDepthStencilSurface();
  }
  device->SetRenderTarget(0, target->SurfaceLevel(0));
  device->SetDepthStencilSurface(nullptr);
  device->Clear(gfx::clear::kTarget, clearColor);
  redirected_ = true;
  return true;
}

bool DS_ParticlesObj::SwitchTarget(uint32_t index, uint32_t clearColor) {
  if (!redirected_ || !device_) return false;
  std::shared_ptr<gfx::Texture> target = Target(index);
  if (!target) return false;
  device_->SetRenderTarget(0, target->SurfaceLevel(0));
  device_->Clear(gfx::clear::kTarget, clearColor);
  return true;
}

void DS_ParticlesObj::EndTarget() {
  if (!redirected_ || !device_) return;
  device_->SetRenderTarget(0, savedTarget_);
  device_->SetDepthStencilSurface(savedDepth_);
  savedTarget_.reset();
  savedDepth_.reset();
  redirected_ = false;
}

void QuadBounds::Add(float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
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
  record.ratio = entry.ratio > 0.0f ? entry.ratio : 1.0f;
  return record;
}

void TexGeneratorRuntime::Prepare() {
  DS_DocResManager* table = unit().resources;
  if (!table) return;
  const DS_TexParticleGenerator& s = settings();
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

bool TexGeneratorRuntime::NeedsSceneCopy() const {
  const int mode = settings().blendMode.Get();
  return (mode == DS_TexParticleGenerator::kBlendScreen || mode == DS_TexParticleGenerator::kBlendColorDodge) &&
         active();
}

std::shared_ptr<gfx::Texture> TexGeneratorRuntime::ImageTexture(size_t index) const {
  return index < images_.size() ? images_[index].Current() : nullptr;
}

void TexGeneratorRuntime::ApplyMirrors(GeneratorQuad& quad) const {
  MirrorQuad(quad, settings().horizontalMirror.Get() != 0, settings().verticalMirror.Get() != 0);
}

void TexGeneratorRuntime::DrawDirect(DS_2D_Light& layer, const std::shared_ptr<gfx::Texture>& texture) {
  gfx::Device* device = layer.device();
  if (!device) return;
  device->SetTexture(0, texture);
  DrawSlot(layer, 0, nullptr);
  device->SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
}

void TexGeneratorRuntime::DrawMasked(DS_2D_Light& layer, const std::shared_ptr<gfx::Texture>& texture) {
  if (!effect_) return;
  gfx::Effect& fx = *effect_;
  fx.SetTechnique("BlendMask");
  if (!BeginTarget(layer, 0, kTransparentBlack)) return;
  fx.SetTexture("Texture1", texture);
  DrawSlot(layer, 0, &fx);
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
}

void TexGeneratorRuntime::DrawJoinedMasks(DS_2D_Light& layer) {
  if (!effect_) return;
  gfx::Effect& fx = *effect_;
  fx.SetTechnique("JoinMask");
  // Our masks are premultiplied, so the joined target starts transparent black.
  if (!BeginTarget(layer, 0, kTransparentBlack)) return;
  for (size_t slot = 0; slot < 2; ++slot) {
    fx.SetTexture("Texture1", ImageTexture(slot));
    DrawSlot(layer, slot, &fx);
  }
  EndTarget();
  Compose(layer, Target(0));
}

void TexGeneratorRuntime::DrawMaxComposite(DS_2D_Light& layer) {
  if (!effect_ || drawBounds_.empty) return;
  gfx::Effect& fx = *effect_;
  // The quads' rectangle in target fractions, with room for our effects' glow and trails.
  const gfx::Matrix toTarget = layer.context().WorldViewProjection(gfx::MatrixIdentity());
  float bounds[4] = {1, 1, 0, 0};
  for (float x : {drawBounds_.x0, drawBounds_.x1}) {
    for (float y : {drawBounds_.y0, drawBounds_.y1}) {
      const gfx::Vec4 clip = gfx::Vec3Transform({x, y, 0.0f}, toTarget);
      if (!(std::fabs(clip.w) > 0.0f)) continue;
      const float u = clip.x / clip.w * 0.5f + 0.5f, v = 0.5f - clip.y / clip.w * 0.5f;
      bounds[0] = std::min(bounds[0], u);
      bounds[1] = std::min(bounds[1], v);
      bounds[2] = std::max(bounds[2], u);
      bounds[3] = std::max(bounds[3], v);
    }
  }
  constexpr float kMargin = 0.03f;
  const float padded[4] = {bounds[0] - kMargin, bounds[1] - kMargin, bounds[2] + kMargin, bounds[3] + kMargin};
  fx.SetFloatArray("Bounds", padded, 4);
  fx.SetTechnique("BlendMask_Max");
  fx.SetTexture("Texture1", ImageTexture(0));
  if (!BeginTarget(layer, 0, kTransparentBlack)) return;
  DrawSlot(layer, 0, &fx);
  const bool second = SwitchTarget(1, kTransparentBlack);
  if (second) DrawSlot(layer, 1, &fx);
  EndTarget();
  fx.SetTechnique("Main");
  fx.SetTexture("Texture1", layer.GetSceneTexture());
  fx.SetTexture("Texture2", second ? Target(1) : nullptr);
  fx.SetTexture("Texture3", Target(0));
  layer.DrawMeshWithEffect(layer.GetScreenMesh(), fx);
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
  particle.velocity = {100.0f * direction.x, 100.0f * direction.y, 0.0f};
  return particle;
}

double DS_ParticleOriginGenerator::Work() const {
  return WorkOf(static_cast<double>(emissionRate.Get()) * lifetime.Mapped(), OriginGeneratorRuntime::kMaxEmitted);
}

void OriginGeneratorRuntime::Emit(float dt) {
  std::erase_if(emitted_, [dt](OriginParticle& particle) {
    particle.life -= dt;
    particle.RunBehaviours(dt);
    return particle.life < 0.0f;
  });
  const float rate = Visibility() * static_cast<float>(settings().emissionRate.Get());
  if (!(rate > 0.0f) || !std::isfinite(rate)) {
    emissionAccumulator_ = 0.0f;  // nothing is owed for time spent hidden
    return;
  }
  const float interval = 1.0f / rate;
  emissionAccumulator_ = std::min(emissionAccumulator_ + dt, interval + 0.2f);
  const size_t most = Thinned(kMaxEmitted);
  while (interval < emissionAccumulator_ && emitted_.size() < most) {
    emissionAccumulator_ -= interval;
    emitted_.push_back(CreateParticle());
  }
  if (emitted_.size() >= most) emissionAccumulator_ = std::min(emissionAccumulator_, interval);
}

void OriginGeneratorRuntime::UpdateEmission(float t) {
  speed_.Advance(t, settings().speed.Mapped());
  Emit(speed_.lastStep);
}

}  // namespace saverloom
