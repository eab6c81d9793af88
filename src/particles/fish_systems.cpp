/*
 * Moves sprites about a rectangular view and turns them at its edges, with the velocity kept in
 * head[3] and head[4] and the sign of halfWidth showing which way a sprite faces. Birds and ghosts
 * run the fish update first and then correct its result. For fish, the runtime object lets the
 * base advance the particles, then cuts each finished quad into strips that swing like a body.
 * Drawing uses those strips, or falls back to the plain quads when there are none.
 */
#include "particles/fish_systems.h"

#include <algorithm>
#include <cmath>

#include "document/class_registry.h"
#include "params/param_fields.h"
#include "particles/sprite_math.h"

namespace saverloom {

using namespace sprite_math;

void DS_FishConstructor::InitParticle(SpriteParticle& p, const SpriteRun& run) const {
  p.head[0] = p.head[1] = p.head[2] = 0.0f;
  p.head[3] = run.random().Range(-maxSpeedX, maxSpeedX);
  p.head[4] = run.random().Range(-maxSpeedY, maxSpeedY);
  p.head[5] = 0.0f;
  p.position = PointInView(run.random());
  SizeParticle(p);
  ColourParticle(p);
  if (p.head[3] < 0.0f) p.halfWidth = -p.halfWidth;  // the sprite faces its way
}

// Moves first, then tests the edges. A turn sets the sign with fabs instead of negating, so a
// sprite still outside on the next update keeps heading back in and does not flip again.
// Horizontal turns also mirror halfWidth; vertical ones leave the facing alone and come as soon as
// the sprite's border passes the view's.
void DS_FishConstructor::UpdateParticle(SpriteParticle& p, const SpriteRun& run) const {
  const float dt = run.TimeStep();
  float& vx = p.head[3];
  float& vy = p.head[4];
  p.position.x += dt * vx;
  p.position.y += dt * vy;
  if (LeftOfView(p)) {
    vx = std::fabs(vx);
    p.halfWidth = std::fabs(p.halfWidth);
  } else if (RightOfView(p)) {
    vx = -std::fabs(vx);
    p.halfWidth = -std::fabs(p.halfWidth);
  }
  if (ViewTop() > p.position.y - p.halfHeight) {
    vy = std::fabs(vy);
  } else if (ViewBottom() < p.position.y + p.halfHeight) {
    vy = -std::fabs(vy);
  }
  // The timer restarts whether or not the draw is odd, so an even draw keeps the old speeds for at
  // least another unit of local time.
  if (run.LocalTime() - p.timers[0] > 1.0f) {
    p.timers[0] = run.LocalTime();
    if (OddDraw(run.random())) {
      // halfWidth is not touched here, so the new horizontal speed must keep the old sign or the
      // fish would swim backwards. The vertical speed may change its sign freely.
      const float sign = Sign(vx);
      vx = std::fabs(run.random().Range(-maxSpeedX, maxSpeedX)) * sign;
      vy = run.random().Range(-maxSpeedY, maxSpeedY);
      p.head[5] = 0.0f;
    }
  }
  ColourParticle(p);
}

std::unique_ptr<DS_ABObj> DS_FishConstructor::CreateInstance(UnitContext& unit) {
  return StartSpriteRuntime<DS_FishObj>(*this, unit);
}

void DS_FishObj::AdvanceTime(float localTime) {
  // Bend() reads the particles and quads this call brings up to date, so it has to come second.
  DS_SpriteArrayObj::AdvanceTime(localTime);
  Bend();
}

bool DS_FishObj::DrawShaped(DS_2D_Light& layer) {
  // An overlay image is drawn over the plain quads, and so is a shoal too large to bend.
  if (batch_.overlay || bodies_.vertices().empty()) return false;
  bodies_.Draw(layer, batch_.geometry.world, batch_.texture, batch_.additive);
  return true;
}

void DS_FishObj::Bend() {
  const auto& fish = static_cast<const DS_FishConstructor&>(desc());
  const uint32_t count = DrawCount();
  const float dt = run().TimeStep(), s = run().ScaledTime();
  // Start phases come from a hash of the index, so fish beat out of step but alike in every run.
  // The list only grows, and existing phases are kept.
  while (beat_.size() < particles_.size()) {
    beat_.push_back(2.0f * kPi * IndexHash(static_cast<uint32_t>(beat_.size()), 1));
  }
  const uint32_t tint = fish.tint.DeviceColor();
  const float tr = static_cast<float>((tint >> 16) & 0xFF) / 255.0f, tg = static_cast<float>((tint >> 8) & 0xFF) / 255.0f,
              tb = static_cast<float>(tint & 0xFF) / 255.0f;
  const float scales = fish.maxScale - fish.minScale;
  std::vector<SpriteVertex>& out = bodies_.vertices();
  // Each fish needs 8 strips of 4 vertices, so 10 fish take 320. A shoal over the limit gets size
  // 0, which makes DrawShaped() return false.
  out.resize(count <= kMaxSprites / kStrips ? static_cast<size_t>(count) * kStrips * 4 : 0);
  if (out.empty()) return;
  for (uint32_t i = 0; i < count; ++i) {
    const SpriteParticle& p = particles_[i];
    const SpriteVertex* q = &vertices_[4 * static_cast<size_t>(i)];
    SpriteVertex* strip = &out[static_cast<size_t>(i) * kStrips * 4];
    const float speed = fish.maxSpeedX > 0.0f ? std::min(1.0f, std::fabs(p.head[3]) / fish.maxSpeedX) : 0.0f;
    // The beat runs from 5 radians per time unit at rest to 12 at full speed; half speed gives
    // 8.5. It advances before the test for clear sprites, so a hidden fish keeps its rhythm.
    beat_[i] = std::fmod(beat_[i] + dt * (5.0f + 7.0f * speed), 2.0f * kPi);
    // Resizing does not clear old strips, so this slot must be overwritten; one repeated corner
    // gives quads without area.
    if ((q[0].color >> 24) == 0) {  // a clear sprite: empty strips
      std::fill_n(strip, kStrips * 4, q[1]);
      continue;
    }
    // Deeper fish (the smaller ones, with some variety) are fainter and take more of the water's tint.
    const float size = scales > 0.0f ? std::clamp((p.scale - fish.minScale) / scales, 0.0f, 1.0f) : 0.5f;
    // The largest fish get a depth of 0 to 0.25 and the smallest 0.75 to 1, the hash supplying the
    // spread.
    const float depth = std::clamp(0.75f * (1.0f - size) + 0.25f * IndexHash(i, 2), 0.0f, 1.0f);
    const float dim = 1.0f - 0.3f * depth, toTint = 0.7f * depth;
    // At depth 1 a tint channel of 0.5 gives 0.7 * (1 - 0.5 * 0.7) = 0.455, and alpha falls to
    // 0.55.
    const float r = dim * (1.0f + (tr - 1.0f) * toTint), g = dim * (1.0f + (tg - 1.0f) * toTint),
                b = dim * (1.0f + (tb - 1.0f) * toTint), a = 1.0f - 0.45f * depth;
    // Corners 0 and 1 are the bottom and top of one end, 2 and 3 those of the other. The bend is
    // keyed on u, so it stays with the same part of the picture when the sprite is mirrored.
    const float u0 = q[0].u, u1 = q[2].u, vTop = q[1].v, vBottom = q[0].v;
    const float lx = q[3].x - q[1].x, ly = q[3].y - q[1].y;  // along the body
    const float length = std::sqrt(lx * lx + ly * ly);
    const Vector3 across = Normalized({q[0].x - q[1].x, q[0].y - q[1].y, 0.0f}, {0.0f, 1.0f, 0.0f});
    const float theta = beat_[i], squeeze = 0.86f + 0.14f * std::cos(theta), glint = 2.0f * kPi * IndexHash(i, 3);
    SpriteVertex section[2 * (kStrips + 1)];
    for (uint32_t j = 0; j <= kStrips; ++j) {
      const float t = static_cast<float>(j) / static_cast<float>(kStrips);
      const float u = u0 + (u1 - u0) * t;
      // The tail (u below 0.33) foreshortens as it beats; the wave runs from the head to the tail,
      // growing towards it, and leaves the head still.
      float at = t;
      // With u from 0 to 1 and squeeze at its least, 0.72, the tail tip moves in to 0.33 - 0.33 *
      // 0.72 = 0.092 of the length. At u = 0.33 the formula gives back t, so there is no jump.
      // Equal u values would divide by zero.
      if (u < 0.33f && u1 != u0) at = (0.33f - (0.33f - u) * squeeze - u0) / (u1 - u0);
      // The weight is 1 at u = 0 and 0 from u = 0.78 on, so the swing reaches at most 7 % of the
      // length.
      const float weight = std::pow(std::clamp((0.78f - u) / 0.78f, 0.0f, 1.0f), 1.6f);
      const float offset = 0.07f * length * weight * std::sin(theta + 4.5f * u);
      const float x = q[1].x + lx * at + across.x * offset, y = q[1].y + ly * at + across.y * offset;
      // Light through the ripples above plays along the body.
      const float light = 1.0f + 0.12f * std::sin(2.1f * s + 9.0f * t + glint);
      const uint32_t colour = ScaleColour(q[0].color, r * light, g * light, b * light, a);
      section[2 * j] = {x + q[0].x - q[1].x, y + q[0].y - q[1].y, q[0].z, colour, u, vBottom};
      section[2 * j + 1] = {x, y, q[1].z, colour, u, vTop};
    }
    // Strip k takes section vertices 2k to 2k + 3, sharing a pair with its neighbour, so the bent
    // body has no gaps.
    for (uint32_t k = 0; k < kStrips; ++k) std::copy_n(&section[2 * k], 4, &strip[4 * k]);
  }
}

// Works on the speeds the fish update leaves, including freshly drawn ones. With maxSpeedY 50 the
// floor is 35, and a vertical speed of -14 becomes -(35 + 6) = -41. Speeds already at or above the
// floor are left alone, so a bird flies steadily between draws.
void DS_BirdConstructor::UpdateParticle(SpriteParticle& p, const SpriteRun& run) const {
  DS_FishConstructor::UpdateParticle(p, run);
  float& vx = p.head[3];
  float& vy = p.head[4];
  // Birds keep flying: a slow speed is mapped into 70-100 % of the most, keeping its way (were
  // the sign dropped, every slow bird would sink and leave at the bottom).
  if (std::fabs(vy) < 0.7f * maxSpeedY) vy = Sign(vy) * (0.7f * maxSpeedY + std::fabs(vy) * 0.3f / 0.7f);
  if (std::fabs(vx) < 0.7f * maxSpeedX) vx = run.random().Range(0.7f * maxSpeedX, maxSpeedX) * Sign(vx);
}

void DS_GhostConstructor::InitParticle(SpriteParticle& p, const SpriteRun& run) const {
  DS_FishConstructor::InitParticle(p, run);
  p.brightness = run.random().Range(0.0f, 1.0f);
}

// While the phase is invisible the ghost is placed anew on every update, so it reappears elsewhere
// with another velocity. Brightness is set after that, because InitParticle() draws a random one,
// and the colour is computed again because the fish update used the old brightness.
void DS_GhostConstructor::UpdateParticle(SpriteParticle& p, const SpriteRun& run) const {
  DS_FishConstructor::UpdateParticle(p, run);
  if (run.Phase() == kPhaseInvisible) InitParticle(p, run);
  p.brightness = run.Visibility();
  ColourParticle(p);
}

void DS_FishConstructor::VisitFields(Archive& archive, uint32_t) {
  archive.Value("maxSpeedX", maxSpeedX);
  archive.Value("maxSpeedY", maxSpeedY);
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

void DS_BirdConstructor::VisitFields(Archive& archive, uint32_t) {
  VisitBase<DS_FishConstructor>(archive, *this);
}

void DS_GhostConstructor::VisitFields(Archive& archive, uint32_t) {
  VisitBase<DS_FishConstructor>(archive, *this);
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_FishConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_GhostConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_BirdConstructor)

}  // namespace saverloom
