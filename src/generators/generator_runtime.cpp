#include "generators/generator_runtime.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"

namespace saverloom {

namespace {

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
    : EffectRuntime<DS_ParticleGenerator>(std::move(description), unit),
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

}  // namespace saverloom
