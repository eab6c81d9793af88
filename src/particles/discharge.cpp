/*
 * Picks random strip frames for the static discharge and runs the electric bolt, a chain of
 * segments from start to end point. The runtime holds two bolts, previous and current, and each
 * particle shows a blend of the two segments at its index. FrameHook has to run before a frame's
 * particle updates: it replaces the bolts when due and zeroes the counter by which UpdateParticle
 * finds its segment.
 */
#include "particles/discharge.h"

#include <algorithm>
#include <cmath>

#include "document/class_registry.h"
#include "params/param_fields.h"
#include "media/resource_table.h"
#include "particles/sprite_math.h"

namespace saverloom {

using namespace sprite_math;

uint32_t DS_DischargeConstructor::NextImageFrame(uint32_t frame, Random& random) const {
  if (frameCount < 2) return 0;
  // Redraws until the frame changes. The early return above is what lets this end: with one frame
  // and frame 0 it would loop forever, and with none the modulo would divide by zero.
  uint32_t next = frame;
  while (next == frame) next = static_cast<uint32_t>(random.Next()) % frameCount;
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

std::unique_ptr<DS_ABObj> DS_DischargeFXConstructor::CreateInstance(UnitContext& unit) {
  return StartSpriteRuntime<DS_BoltObj>(*this, unit);
}

// Each segment heads for the end point with a random sideways lean and covers the remaining
// distance divided by the segments left. From (0, 0) to (100, 0) with 4 segments the first is 25
// long; at jitter 0.5 its heading lies between (100, -50) and (100, 50). The last segment takes no
// jitter and the whole remainder, so the bolt ends on the end point.
void DS_DischargeFXConstructor::BuildBolt(std::vector<BoltSegment>& bolt, Random& random) const {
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
      const float j1 = random.Range(-j, j), j2 = random.Range(-j, j);
      d = {rem.x + j1 * rem.y, rem.y + j2 * rem.x, 2.0f * rem.z};
    }
    const Vector3 direction = Normalized(d, Normalized(g, {1.0f, 0.0f, 0.0f}));
    const Vector3 next{z.x + direction.x * step, z.y + direction.y * step, z.z + direction.z * step};
    bolt[e] = BoltSegment{{(z.x + next.x) * 0.5f, (z.y + next.y) * 0.5f, (z.z + next.z) * 0.5f}, direction, normal, step};
    z = next;
  }
}

namespace {

// One of the image's two stacked bolts, either way up.
void PickBoltVariant(SpriteParticle& p, Random& random) {
  p.vRange = OddDraw(random) ? std::array<float, 2>{0.0f, 0.5f} : std::array<float, 2>{0.5f, 1.0f};
  if (OddDraw(random)) std::swap(p.vRange[0], p.vRange[1]);
}

}  // namespace

void DS_BoltObj::InitParticle(SpriteParticle& p) {
  // A segment shows one variant from its first frame on, not the whole image.
  PickBoltVariant(p, random());
  const size_t n = std::min(bolt().particleCount.Get(), Thinned(bolt().MostParticles()));
  if (currentBolt_.size() == n) return;  // only the first particle of a fresh bolt builds it
  // Sized first, because BuildBolt takes its segment count from the vector. Two separate builds
  // give the morph two different shapes from the start.
  previousBolt_.assign(n, BoltSegment{});
  currentBolt_.assign(n, BoltSegment{});
  bolt().BuildBolt(previousBolt_, random());
  bolt().BuildBolt(currentBolt_, random());
}

void DS_BoltObj::FrameHook() {
  const DS_DischargeFXConstructor& d = bolt();
  segmentCounter_ = 0;
  const size_t n = std::min(d.particleCount.Get(), Thinned(d.MostParticles()));
  if (run().ScaledTime() - lastBoltTime_ > 0.1f || currentBolt_.size() != n) {
    lastBoltTime_ = run().ScaledTime();
    if (previousBolt_.size() != n) previousBolt_.assign(n, BoltSegment{});
    // After a count change the current bolt is rebuilt at the new size first, so the copy below
    // hands previousBolt_ real segments and not blank ones at the origin.
    if (currentBolt_.size() != n) {
      currentBolt_.assign(n, BoltSegment{});
      d.BuildBolt(currentBolt_, random());
    }
    previousBolt_ = currentBolt_;
    d.BuildBolt(currentBolt_, random());
  }
}

void DS_BoltObj::UpdateParticle(SpriteParticle& p) {
  const DS_DischargeFXConstructor& d = bolt();
  const uint32_t i = segmentCounter_++;
  if (i >= currentBolt_.size() || i >= previousBolt_.size()) return;  // beyond the bolt's segments
  const BoltSegment& a = previousBolt_[i];
  const BoltSegment& b = currentBolt_[i];
  // Slider 100 maps to 10 and completes the morph in about the 0.1 units before the next bolt; the
  // default 50 gets about halfway.
  const float f = std::clamp((run().ScaledTime() - lastBoltTime_) * d.morphSpeed.Mapped(), 0.0f, 1.0f);
  auto mix = [f](const Vector3& x, const Vector3& y) {
    return Vector3{x.x + (y.x - x.x) * f, x.y + (y.y - x.y) * f, x.z + (y.z - x.z) * f};
  };
  p.position = mix(a.centre, b.centre);
  p.right = mix(a.direction, b.direction);
  p.up = mix(a.normal, b.normal);
  p.halfWidth = (a.length + (b.length - a.length) * f) * 0.5f;
  p.halfHeight = static_cast<float>(d.baseSize.Get()) * 0.5f;
  p.head = {};
  // A higher slider flickers faster: 0 maps to 0.1 between changes, 100 to about 0. This runs on
  // local time, unlike the morph.
  if (run().LocalTime() - p.timers[0] > d.flickerInterval.Mapped()) {
    p.timers[0] = run().LocalTime();
    PickBoltVariant(p, random());
  }
  const auto n = static_cast<uint32_t>(currentBolt_.size());
  p.uRange = {i == 0 ? 0.0f : 0.195f, i + 1 == n ? 1.0f : 0.805f};  // the image's ends cap the bolt
  d.ColourParticle(p);
}

// The three sliders go through ReadSet because playback uses their mapped values, which Direct
// would leave stale.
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
