/*
 * Carries sprites along one common direction with a sideways drift of their own, and hands them to
 * four edge controls that wrap, bounce or pause them. The direction callback derives the flow and
 * cross vectors that every update reads, while the progress of an edge action is kept in the
 * particle itself. The runtime objects let the base advance the particles first and then rewrite
 * the finished quads, to tumble the sprites or to hide rain drops below their ground line and open
 * splashes there.
 */
#include "particles/flow_systems.h"

#include <algorithm>
#include <cmath>

#include "document/class_registry.h"
#include "media/resource_table.h"
#include "params/param_fields.h"
#include "particles/sprite_math.h"

namespace saverloom {

using namespace sprite_math;

bool DS_BoundControl::Out(const DS_FlowConstructor& f, const SpriteParticle& p) const {
  switch (side) {
    case kTop: return f.AboveView(p);
    case kBottom: return f.BelowView(p);
    case kLeft: return f.LeftOfView(p);
    case kRight: return f.RightOfView(p);
    default: return false;
  }
}

// Touching the edge does not count; the sprite's border must pass it. A side that was not set
// gives false, as in Out().
bool DS_BoundControl::Crossing(const DS_FlowConstructor& f, const SpriteParticle& p) const {
  switch (side) {
    case kTop: return f.ViewTop() > p.position.y - p.halfHeight;
    case kBottom: return f.ViewBottom() < p.position.y + p.halfHeight;
    case kLeft: return f.ViewLeft() > p.position.x - p.halfWidth;
    case kRight: return f.ViewRight() < p.position.x + p.halfWidth;
    default: return false;
  }
}

// Works as a small state machine over several updates. While HandledSide is -1 this side may claim
// the particle; after that only the claiming side acts on it, until it sets -1 again. A true
// result stops the caller from asking the remaining sides.
bool DS_BoundControl::Apply(const DS_FlowConstructor& f, SpriteParticle& p, const SpriteRun& run) const {
  using F = DS_FlowConstructor;
  const bool vertical = side == kTop || side == kBottom;
  const float dt = run.TimeStep(), s = run.ScaledTime();
  const float hw = p.halfWidth, hh = p.halfHeight;
  const float l = f.ViewLeft(), r = f.ViewRight(), t = f.ViewTop(), b = f.ViewBottom();
  // Turns a random wait in milliseconds into an end time: 500 to 1500 gives 0.5 to 1.5 units after
  // the current scaled time.
  auto drawWait = [&] {
    const float lo = static_cast<float>(minWait.Get()), hi = static_cast<float>(maxWait.Get());
    return s + run.random().Range(lo, hi) / 1000.0f;
  };
  float& brightness = p.brightness;
  if (F::HandledSide(p) == -1) {
    switch (mode.Get()) {
      case kWrap:
        // Wrapping passes here twice. The first time the sprite is still bright and is only
        // claimed, so that it fades out; the second time it is dark and gets moved to the opposite
        // side.
        if (!Out(f, p)) return false;
        if (brightness <= 0.0f) {
          // The sprite re-enters with one pixel inside the view, so it does not count as out on
          // the new side. With the bottom at 600 and a half height of 10, y becomes 609 and the
          // sprite's top edge 599.
          switch (side) {
            case kTop: p.position.y = b + hh - 1.0f; break;
            case kBottom: p.position.y = t - hh + 1.0f; break;
            case kLeft: p.position.x = r + hw - 1.0f; break;
            default: p.position.x = l - hw + 1.0f; break;
          }
          if (vertical) {
            p.position.x = run.random().Range(l, r);
          } else {
            p.position.y = run.random().Range(t, b);
          }
          F::Reentered(p) = 1;
        }
        F::HandledSide(p) = side;
        return true;
      case kBounce:
        // Only the flow's factor on this axis is reversed; the sideways drift in head[5] is not.
        // Claiming the side keeps the factor from being reversed again while the sprite still
        // crosses the edge.
        if (!Crossing(f, p)) return false;
        (vertical ? p.head[1] : p.head[0]) *= -1.0f;
        F::HandledSide(p) = side;
        return true;
      case kPauseOutside:
        if (!Out(f, p)) return false;
        (vertical ? p.head[1] : p.head[0]) *= -1.0f;
        // Frozen stops the movement in UpdateParticle() while Clock counts towards WaitEnd. The
        // direction is already reversed, so the sprite heads back in once released.
        F::WaitEnd(p) = drawWait();
        F::Frozen(p) = 1;
        F::Clock(p) = s;
        F::HandledSide(p) = side;
        return true;
      default:
        return false;
    }
  }
  if (F::HandledSide(p) != side) return false;
  switch (mode.Get()) {
    case kWrap:
      // Re-entry first waits, still frozen, then moves while fading in. A fade of 500 milliseconds
      // adds 2 * dt per update, and 0 means full brightness at once and avoids the division.
      if (F::Reentered(p)) {
        F::Clock(p) += dt;
        if (F::Clock(p) <= F::WaitEnd(p)) break;
        F::Frozen(p) = 0;
        // Tested before brightness is raised, so the side is released on the update after full
        // brightness is reached.
        const bool faded = brightness >= 1.0f;
        const unsigned int fadeIn = fadeInTime.Get();
        brightness = fadeIn == 0 ? 1.0f : std::min(1.0f, brightness + 1000.0f / static_cast<float>(fadeIn) * dt);
        if (faded) {
          F::HandledSide(p) = -1;
          F::Reentered(p) = 0;
        }
      } else if (brightness <= 0.0f) {
        // Releasing the side lets the first branch see the dark, frozen particle on the next
        // update and move it across. The wait drawn here is spent after that move.
        F::HandledSide(p) = -1;
        F::WaitEnd(p) = drawWait();
        F::Clock(p) = s;
        F::Frozen(p) = 1;  // the next update wraps it
      } else {
        const unsigned int fadeOut = fadeOutTime.Get();
        brightness = fadeOut == 0 ? 0.0f : std::max(0.0f, brightness - 1000.0f / static_cast<float>(fadeOut) * dt);
      }
      break;
    case kBounce:
      if (vertical) {
        // Brings the sprite one pixel inside both edges: a view from 0 to 600 and a half height of
        // 10 give 11 to 589. The min and max keep the limits in order for a sprite taller than the
        // view, since std::clamp needs the lower one first.
        p.position.y = std::clamp(p.position.y, std::min(t + hh + 1.0f, b - hh - 1.0f), std::max(t + hh + 1.0f, b - hh - 1.0f));
      } else {
        p.position.x = std::clamp(p.position.x, std::min(l + hw + 1.0f, r - hw - 1.0f), std::max(l + hw + 1.0f, r - hw - 1.0f));
      }
      if (!Crossing(f, p)) F::HandledSide(p) = -1;
      break;
    case kPauseOutside:
      if (vertical) {
        // Keeps one pixel of the sprite in view, so that it no longer counts as out and the side
        // can be released when the wait ends.
        p.position.y = std::clamp(p.position.y, std::min(t - hh + 1.0f, b + hh - 1.0f), std::max(t - hh + 1.0f, b + hh - 1.0f));
      } else {
        p.position.x = std::clamp(p.position.x, std::min(l - hw + 1.0f, r + hw - 1.0f), std::max(l - hw + 1.0f, r + hw - 1.0f));
      }
      F::Clock(p) += dt;
      if (F::Clock(p) > F::WaitEnd(p)) {
        F::Frozen(p) = 0;
        if (!Out(f, p)) F::HandledSide(p) = -1;
      }
      break;
    default:
      break;
  }
  return true;
}

void DS_BoundControl::VisitFields(Archive& archive, uint32_t) {
  Direct(archive, "mode", mode);
  Direct(archive, "fadeOutTime", fadeOutTime);
  Direct(archive, "fadeInTime", fadeInTime);
  Direct(archive, "minWait", minWait);
  Direct(archive, "maxWait", maxWait);
}

DS_FlowConstructor::DS_FlowConstructor() {
  timeLine.fadeStyle.SetValue(1);
  spread.SetScaleOffset(3.0f, 0.0f);
  frequency.SetScaleOffset(0.25f, 0.0f);
  SetSides();
  AttachControls();
}

// The callback is bound to one object, so a copy attaches its own and does not copy controls_. The
// rotation and the two vectors are left out of the list too, as OnDirectionChanged() derives them.
DS_FlowConstructor::DS_FlowConstructor(const DS_FlowConstructor& other)
    : DS_ParticleSystemCtrl(other),
      direction(other.direction),
      spread(other.spread),
      frequency(other.frequency),
      flowSpeed(other.flowSpeed),
      orientation(other.orientation),
      bounds(other.bounds) {
  SetSides();
  AttachControls();
}

void DS_FlowConstructor::SetSides() {
  for (int side = 0; side < 4; ++side) bounds[side].side = side;
}

void DS_FlowConstructor::AttachControls() {
  AttachValueCallback(controls_, this, &DS_FlowConstructor::OnDirectionChanged, direction);
}

// For 270 degrees the angle is 90, so the flow is (0, flowSpeed), which is downwards because y
// grows towards the bottom, and the cross vector is (-1, 0). flowSpeed is read here, so changing
// it later leaves flowVector stale until the direction is notified again.
void DS_FlowConstructor::OnDirectionChanged(unsigned int degrees) {
  const float angle = (360.0f - static_cast<float>(degrees)) * kPi / 180.0f;
  const float c = std::cos(angle), s = std::sin(angle);
  rotation = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  flowVector = {flowSpeed * c, flowSpeed * s, 0.0f};
  crossVector = {-s, c, 0.0f};
}

// The two mirrored modes are left alone here, because UpdateParticle() sets them from the current
// velocity.
void DS_FlowConstructor::Orient(SpriteParticle& p) const {
  if (orientation.Get() == kTurned) {
    p.right = Turn({1.0f, 0.0f, 0.0f}, rotation);
    p.up = Turn({0.0f, 1.0f, 0.0f}, rotation);
  } else if (orientation.Get() == kUpright) {
    p.right = {1.0f, 0.0f, 0.0f};
    p.up = {0.0f, 1.0f, 0.0f};
  }
}

void DS_FlowConstructor::InitParticle(SpriteParticle& p, const SpriteRun& run) const {
  // The first two values are the flow factors that the edges reverse, the third is the edge clock
  // and the last is the sideways drift from -1 to 1.
  p.head = {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, run.random().Range(-1.0f, 1.0f)};
  p.position = PointInView(run.random());
  SizeParticle(p);
  ColourParticle(p);
  Orient(p);
}

void DS_FlowConstructor::UpdateParticle(SpriteParticle& p, const SpriteRun& run) const {
  const float s = spread.Mapped();
  // Speed grows with scale, so smaller sprites move more slowly and seem farther away: a flow of
  // 2000 carries a sprite of scale 0.5 at 1000.
  const float vx = (flowVector.x * p.head[0] + crossVector.x * p.head[5] * s) * p.scale;
  const float vy = (crossVector.y * p.head[5] * s + flowVector.y * p.head[1]) * p.scale;
  if (!Frozen(p)) {
    p.position.x += run.TimeStep() * vx;
    p.position.y += run.TimeStep() * vy;
  }
  // The sides are asked even for a frozen particle, as they count its wait and unfreeze it. At
  // most one acts per update, the first in the order top, bottom, left, right.
  for (const DS_BoundControl& bound : bounds) {
    if (bound.Apply(*this, p, run)) break;
  }
  // vx and vy were computed before the edges acted, so a bounce shows in the mirroring one update
  // later.
  if (orientation.Get() == kMirroredByX) {
    p.right = {Sign(vx), 0.0f, 0.0f};
    p.up = {0.0f, 1.0f, 0.0f};
  } else if (orientation.Get() == kMirroredByY) {
    p.right = {1.0f, 0.0f, 0.0f};
    p.up = {0.0f, Sign(vy), 0.0f};
  }
  const float f = frequency.Mapped();
  // A frequency of 0 turns redrawing off and would divide by zero. At a mapped 0.5 the drift may
  // change after more than 2 units, and then only on an odd draw.
  if (f > 0.0f && run.ScaledTime() - p.timers[0] > 1.0f / f) {
    p.timers[0] = run.ScaledTime();
    if (OddDraw(run.random())) p.head[5] = run.random().Range(-1.0f, 1.0f);
  }
  ColourParticle(p);
}

uint32_t DS_FlowConstructor::GetParticleCount(float visibility) const {
  const unsigned int count = particleCount.Get();
  // A lone sprite is kept at any visibility. Larger counts are cut down to a whole number: 10
  // sprites at 0.55 give 5.
  if (count <= 1) return count;
  const float visible = static_cast<float>(count) * std::clamp(visibility, 0.0f, 1.0f);
  return static_cast<uint32_t>(visible);
}

std::unique_ptr<DS_ABObj> DS_FlowConstructor::CreateInstance(UnitContext& unit) {
  return StartSpriteRuntime<DS_FlowObj>(*this, unit);
}

// Turns the quads after the base has updated the particles. Phases, rates and axes come from
// hashes of the index, so each sprite keeps its own motion without drawing from the run's
// generator.
void DS_FlowObj::AdvanceTime(float localTime) {
  DS_SpriteArrayObj::AdvanceTime(localTime);
  const auto& flow = static_cast<const DS_FlowConstructor&>(desc());
  if (!flow.Tumbles()) return;
  const float dt = run().TimeStep();
  while (spin_.size() < particles_.size()) {
    const auto i = static_cast<uint32_t>(spin_.size());
    spin_.push_back(2.0f * kPi * IndexHash(i, 11));
    turn_.push_back(2.0f * kPi * IndexHash(i, 12));
  }
  const uint32_t count = DrawCount();
  for (uint32_t i = 0; i < count; ++i) {
    SpriteVertex* q = &vertices_[4 * static_cast<size_t>(i)];
    // Rates run from 0.5 to 1.8 radians per unit, and the second hash decides the sense.
    const float spinRate = (0.5f + 1.3f * IndexHash(i, 13)) * (IndexHash(i, 14) < 0.5f ? -1.0f : 1.0f);
    spin_[i] = std::fmod(spin_[i] + dt * spinRate, 2.0f * kPi);
    turn_[i] = std::fmod(turn_[i] + dt * (1.2f + 2.2f * IndexHash(i, 15)), 2.0f * kPi);
    if ((q[0].color >> 24) == 0) continue;  // left empty by the refill
    // M = R(spin + axis) * diag(f, 1) * R(-axis): turned over by f about the axis, then spun.
    const float axis = 2.0f * kPi * IndexHash(i, 16);
    float f = std::cos(turn_[i]);
    // The foreshortening stops at 0.12, so a sprite seen edge-on stays a thin sliver instead of
    // vanishing. The sign is kept because a negative value shows the back.
    f = Sign(f) * std::max(std::fabs(f), 0.12f);
    const float ca = std::cos(axis), sa = std::sin(axis), cb = std::cos(spin_[i] + axis), sb = std::sin(spin_[i] + axis);
    const float m00 = cb * f * ca + sb * sa, m01 = cb * f * sa - sb * ca;
    const float m10 = sb * f * ca - cb * sa, m11 = sb * f * sa + cb * ca;
    auto turn = [&](const Vector3& v) { return Vector3{m00 * v.x + m01 * v.y, m10 * v.x + m11 * v.y, v.z}; };
    // A copy is turned, so the particle keeps its own axes and the rotation does not add up from
    // one update to the next.
    SpriteParticle turned = particles_[i];
    turned.right = turn(turned.right);
    turned.up = turn(turned.up);
    // Full light falls on the front face-on, about 0.75 of it at the 0.12 limit, and the back is a
    // tenth darker.
    const float light = (0.72f + 0.28f * std::fabs(f)) * (f < 0.0f ? 0.9f : 1.0f);
    const uint32_t colour = ScaleColour(q[0].color, light, light, light, 1.0f);
    WriteParticleQuad(turned, colour, q[0].u, q[2].u, q[1].v, q[0].v, q);
  }
  dirty_ = true;
}

std::unique_ptr<DS_ABObj> DS_RainConstructor::CreateInstance(UnitContext& unit) {
  return StartSpriteRuntime<DS_RainObj>(*this, unit);
}

void DS_RainObj::Acquire(DS_DocResManager& table) {
  DS_SpriteArrayObj::Acquire(table);
  const ImageEntry& splash = table.GetImage(FileLinkValue{u"common_res.dll", kRainSplashImage});
  // Without a picture the pointer stays as it was; while it is empty DrawAfter() draws nothing and
  // the drops still fall.
  if (!splash.textures.empty()) splashTexture_ = splash.textures.front();
}

void DS_RainObj::Reset() {
  DS_SpriteArrayObj::Reset();
  splashes_.clear();
  last_.clear();
}

// Positions and filled_ are saved before the base call, because a splash needs to know where the
// drop was and whether that was a real earlier frame. Old splashes age before new ones are added,
// so a new one is shown at age 0.
void DS_RainObj::AdvanceTime(float localTime) {
  last_.resize(particles_.size());
  for (size_t i = 0; i < last_.size(); ++i) last_[i] = particles_[i].position;
  const bool first = !filled_;
  DS_SpriteArrayObj::AdvanceTime(localTime);
  const DS_BaseSpriteProp& rain = desc();
  const float dt = run().TimeStep();
  for (Splash& splash : splashes_) splash.age += dt;
  splashes_.erase(std::remove_if(splashes_.begin(), splashes_.end(), [](const Splash& s) { return s.age >= kSplashLife; }),
                  splashes_.end());
  // Each drop lands on a ground line of its own near the bottom of the area, nearer (larger)
  // drops lower; one whose head crosses it splashes there and is not drawn below it.
  const float top = rain.ViewTop(), bottom = rain.ViewBottom(), height = bottom - top;
  const float scales = rain.maxScale - rain.minScale;
  const uint32_t count = DrawCount();
  if (height > 0.0f) {
    // Particles beyond the saved list have no earlier position to compare, so they are skipped.
    for (uint32_t i = 0; i < count && i < last_.size(); ++i) {
      const SpriteParticle& p = particles_[i];
      const float near = scales > 0.0f ? std::clamp((p.scale - rain.minScale) / scales, 0.0f, 1.0f) : 1.0f;
      // With an area from 0 to 1000, the nearest drops land between 985 and 1000 and the farthest
      // between 885 and 900.
      const float ground = bottom - height * (0.1f * (1.0f - near) + 0.015f * IndexHash(i, 21));
      const float head = p.position.y + 0.8f * std::fabs(p.halfHeight);
      if (head < ground) continue;
      // A splash needs the head to have been above the ground before this update and at or below
      // it now. The number of splashes is held to the number of drawn drops.
      const float was = last_[i].y + 0.8f * std::fabs(p.halfHeight);
      // (A drop respawned below its ground, or moved a long way, did not fall there.)
      if (!first && was < ground && head - was < 0.5f * height && splashes_.size() < count) {
        const float size = 0.18f * static_cast<float>(rain.baseSize.Get()) * p.scale;
        splashes_.push_back({p.position.x, ground, 0.0f, size});
      }
      if (rain.staticGeometry.Get() != 0) continue;  // its quad is not rewritten every frame
      SpriteVertex* q = &vertices_[4 * static_cast<size_t>(i)];
      // Collapses the hidden drop to one clear point, which covers no area.
      std::fill_n(q, 4, SpriteVertex{p.position.x, p.position.y, p.position.z, 0u, 0.0f, 0.0f});
    }
    dirty_ = true;
  }
  SpriteParticle plain;  // the drops' colour at full brightness
  rain.ColourParticle(plain);
  const uint32_t colour = rain.ApplyFade(plain.colour, Visibility());
  std::vector<SpriteVertex>& out = splashQuads_.vertices();
  out.resize(4 * splashes_.size());
  for (size_t k = 0; k < splashes_.size(); ++k) {
    const Splash& s = splashes_[k];
    // The ring opens fast and then slows: halfway through its life open is 0.75, so the half width
    // is about 0.84 of the size, while the fade has dropped to about 0.41. Expired splashes are
    // already gone, so e stays below 1.
    const float e = s.age / kSplashLife, open = 1.0f - (1.0f - e) * (1.0f - e);
    SpriteParticle ring;
    ring.position = {s.x, s.y, 0.0f};
    ring.halfWidth = s.size * (0.35f + 0.65f * open);
    ring.halfHeight = 0.32f * ring.halfWidth;
    const float fade = std::pow(1.0f - e, 1.3f);
    WriteParticleQuad(ring, ScaleColour(colour, 1.0f, 1.0f, 1.0f, fade), 0.0f, 1.0f, 0.0f, 1.0f, &out[4 * k]);
  }
}

void DS_RainObj::DrawAfter(DS_2D_Light& layer) {
  if (splashTexture_) splashQuads_.Draw(layer, batch_.geometry.world, splashTexture_, desc().blendMode.Get() != 0);
}

void DS_FlowConstructor::VisitFields(Archive& archive, uint32_t version) {
  Direct(archive, "direction", direction);
  ReadSet(archive, "spread", spread);
  ReadSet(archive, "frequency", frequency);
  archive.Value("flowSpeed", flowSpeed);
  // The flow vector depends on the speed read after the direction.
  if (archive.Loading()) direction.NotifyChanged();
  // Version 2 stored only a turned-or-not flag, so any non-zero value becomes kTurned. Older
  // documents keep the orientation they started with, and the bounds are visited only from version
  // 4 on.
  if (version == 2) {
    int32_t turned = 0;
    archive.Value("orientation", turned);
    if (archive.Loading()) orientation.Ref() = turned != 0 ? kTurned : kUpright;
  } else if (version > 2) {
    Direct(archive, "orientation", orientation);
  }
  if (version > 3) {
    VisitMember(archive, "topBound", bounds[DS_BoundControl::kTop]);
    VisitMember(archive, "bottomBound", bounds[DS_BoundControl::kBottom]);
    VisitMember(archive, "leftBound", bounds[DS_BoundControl::kLeft]);
    VisitMember(archive, "rightBound", bounds[DS_BoundControl::kRight]);
  }
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

DS_RainConstructor::DS_RainConstructor() {
  // The speed is set before the direction, as the direction callback multiplies by it. A spread of
  // 0 removes the sideways drift, so drops fall straight.
  flowSpeed = 2000.0f;
  direction.SetValue(270);
  spread.SetValue(0);
  minScale = 0.5f;
  maxScale = 1.0f;
  orientation.SetValue(kTurned);
}

void DS_RainConstructor::InitParticle(SpriteParticle& p, const SpriteRun& run) const {
  DS_FlowConstructor::InitParticle(p, run);
  p.brightness = run.random().Range(0.0f, 1.0f);
  Orient(p);
  // Orient() sets the axes afresh, so this extra turn is applied just once. At direction 270 the
  // flow's 90 degrees and these 270 make a full turn, and the streak stands upright as it falls.
  if (orientation.Get() == kTurned) {
    const std::array<float, 16> n = RotationZ(3.0f * kPi / 2.0f);
    p.right = Turn(p.right, n);
    p.up = Turn(p.up, n);
  }
}

void DS_RainConstructor::UpdateParticle(SpriteParticle& p, const SpriteRun& run) const {
  const float brightness = p.brightness;
  p.brightness = 1.0f;
  DS_FlowConstructor::UpdateParticle(p, run);
  p.brightness = brightness;
  TwinkleStep(p, true, run);
  ColourParticle(p);
}

void DS_RainConstructor::VisitFields(Archive& archive, uint32_t) {
  VisitBase<DS_FlowConstructor>(archive, *this);
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_FlowConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_RainConstructor)

}  // namespace saverloom
