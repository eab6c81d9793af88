#include "particles/discharge.h"

#include <algorithm>
#include <cmath>

#include "document/class_registry.h"
#include "params/param_fields.h"
#include "media/resource_table.h"
#include "particles/sprite_math.h"

namespace saverloom {

using namespace sprite_math;

uint32_t DS_DischargeConstructor::NextImageFrame(uint32_t frame) const {
  if (frameCount < 2) return 0;
  uint32_t next = frame;
  while (next == frame) next = static_cast<uint32_t>(StdRandom()) % frameCount;
  return next;
}

void DS_DischargeConstructor::VisitFields(Archive& archive, uint32_t) {
  VisitBase<DS_StatObjConstructor>(archive, *this);
}

DS_DischargeFXConstructor::DS_DischargeFXConstructor() {
  effect.value = FileLinkValue{u"common_res.dll", 97};
  baseSize.SetValue(50);
  blendMode.SetValue(1);
  tint.SetValue(0xFFFFCC);
  glowColor.SetValue(0xFF9900);
}

void DS_DischargeFXConstructor::AcquireEffect(DS_DocResManager& table) {
  DS_FXParticleSystemCtrl::AcquireEffect(table);
  image.value = FileLinkValue{u"common_res.dll", style.Get() != 0 ? 95 : 98};
  const ImageEntry& bolt = ImageRecord(table, false);
  imageSize = {static_cast<int32_t>(bolt.width), static_cast<int32_t>(bolt.height)};
  spriteTexture = bolt.textures.empty() ? nullptr : bolt.textures.front();
  const ImageEntry& glow = ImageRecord(table, true);
  glowTexture = glow.textures.empty() ? nullptr : glow.textures.front();
}

void DS_DischargeFXConstructor::BuildBolt(std::vector<BoltSegment>& bolt) const {
  const auto n = static_cast<uint32_t>(bolt.size());
  const Vector3 start = startPoint.Get(), end = endPoint.Get();
  const Vector3 g{end.x - start.x, end.y - start.y, end.z - start.z};
  const Vector3 normal = Normalized({g.y, -g.x, 0.0f}, {0.0f, 1.0f, 0.0f});
  const float j = jitter.Mapped();
  Vector3 z = start;
  for (uint32_t e = 0; e < n; ++e) {
    const Vector3 rem{end.x - z.x, end.y - z.y, end.z - z.z};
    const float step = std::sqrt(rem.x * rem.x + rem.y * rem.y + rem.z * rem.z) / static_cast<float>(n - e);
    Vector3 d = rem;
    if (e + 1 < n) {
      const float j1 = RandomRange(-j, j), j2 = RandomRange(-j, j);
      d = {rem.x + j1 * rem.y, rem.y + j2 * rem.x, 2.0f * rem.z};
    }
    const Vector3 direction = Normalized(d, Normalized(g, {1.0f, 0.0f, 0.0f}));
    const Vector3 next{z.x + direction.x * step, z.y + direction.y * step, z.z + direction.z * step};
    bolt[e] = BoltSegment{{(z.x + next.x) * 0.5f, (z.y + next.y) * 0.5f, (z.z + next.z) * 0.5f}, direction, normal, step};
    z = next;
  }
}

void DS_DischargeFXConstructor::InitParticle(SpriteParticle&) {
  const size_t n = std::min(particleCount.Get(), kMaxSprites);
  if (currentBolt.size() == n) return;  // only the first particle of a fresh bolt builds it
  previousBolt.assign(n, BoltSegment{});
  currentBolt.assign(n, BoltSegment{});
  BuildBolt(previousBolt);
  BuildBolt(currentBolt);
}

void DS_DischargeFXConstructor::FrameHook() {
  segmentCounter = 0;
  const size_t n = std::min(particleCount.Get(), kMaxSprites);
  if (ScaledTime() - lastBoltTime > 0.1f || currentBolt.size() != n) {
    lastBoltTime = ScaledTime();
    newBolt = true;
    if (previousBolt.size() != n) previousBolt.assign(n, BoltSegment{});
    if (currentBolt.size() != n) {
      currentBolt.assign(n, BoltSegment{});
      BuildBolt(currentBolt);
    }
    previousBolt = currentBolt;
    BuildBolt(currentBolt);
  } else {
    newBolt = false;
  }
}

void DS_DischargeFXConstructor::UpdateParticle(SpriteParticle& p) {
  const uint32_t i = segmentCounter++;
  if (i >= currentBolt.size() || i >= previousBolt.size()) return;  // beyond the bolt's segments
  const BoltSegment& a = previousBolt[i];
  const BoltSegment& b = currentBolt[i];
  const float f = std::clamp((ScaledTime() - lastBoltTime) * morphSpeed.Mapped(), 0.0f, 1.0f);
  auto mix = [f](const Vector3& x, const Vector3& y) {
    return Vector3{x.x + (y.x - x.x) * f, x.y + (y.y - x.y) * f, x.z + (y.z - x.z) * f};
  };
  p.position = mix(a.centre, b.centre);
  p.right = mix(a.direction, b.direction);
  p.up = mix(a.normal, b.normal);
  p.halfWidth = (a.length + (b.length - a.length) * f) * 0.5f;
  p.halfHeight = static_cast<float>(baseSize.Get()) * 0.5f;
  p.head = {};
  if (LocalTime() - p.timers[0] > flickerInterval.Mapped()) {
    p.timers[0] = LocalTime();
    p.vRange = OddDraw() ? std::array<float, 2>{0.0f, 0.5f} : std::array<float, 2>{0.5f, 1.0f};
    if (OddDraw()) std::swap(p.vRange[0], p.vRange[1]);
  }
  const auto n = static_cast<uint32_t>(currentBolt.size());
  p.uRange = {i == 0 ? 0.0f : 0.195f, i + 1 == n ? 1.0f : 0.805f};  // the image's ends cap the bolt
  ColourParticle(p);
}

void DS_DischargeFXConstructor::VisitFields(Archive& archive, uint32_t) {
  Direct(archive, "startPoint", startPoint);
  Direct(archive, "endPoint", endPoint);
  ReadSet(archive, "jitter", jitter);
  Direct(archive, "style", style);
  ReadSet(archive, "flickerInterval", flickerInterval);
  ReadSet(archive, "morphSpeed", morphSpeed);
  VisitBase<DS_GlowEffectCtrl>(archive, *this);
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_DischargeConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_DischargeFXConstructor)

}  // namespace saverloom
