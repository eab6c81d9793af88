/*
 * Gives each sprite system its motion: InitParticle places a sprite, and UpdateParticle moves it
 * and refreshes its colour from its brightness. The state sits in the sprite's head, timers and
 * matrix, whose use differs from class to class, while bird, ghost and rain call the parent's step
 * and adjust around it. The flow hands each sprite to four edge controls that may take hold of it
 * over many updates. The jagged bolt instead shares two segment arrays among its sprites, so
 * FrameHook has to run before the updates of a frame.
 */
#include "particles/particle_systems.h"

#include <cmath>

#include <algorithm>

#include "document/class_registry.h"
#include "media/resource_table.h"
#include "params/param_fields.h"
#include "platform/gfx/d3dx_math.h"
#include "params/random.h"

namespace saverloom {

namespace {

constexpr float kPi = 3.1415927f;

// Stores the rectangle as a nested record; the order is left, right, top, bottom, then the two
// extras.
void VisitRectangle(Archive& archive, const char* name, MediaRectangle& rect) {
  archive.BeginRecord(name);
  Direct(archive, "left", rect.left);
  Direct(archive, "right", rect.right);
  Direct(archive, "top", rect.top);
  Direct(archive, "bottom", rect.bottom);
  Direct(archive, "extra1", rect.extra1);
  Direct(archive, "extra2", rect.extra2);
  archive.EndRecord();
}

// Row vector times the upper 3 x 3 of a row-major 4 x 4 matrix (D3DX order).
Vector3 Turn(const Vector3& v, const std::array<float, 16>& m) {
  // The translation row is ignored, which is right for directions such as right and up.
  return {v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
          v.x * m[2] + v.y * m[6] + v.z * m[10]};
}

std::array<float, 16> RotationZ(float radians) {
  // View y grows downwards, so a positive angle turns clockwise on the screen: 90 degrees takes
  // (1, 0) to (0, 1), which points down.
  const float c = std::cos(radians), s = std::sin(radians);
  return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

Vector3 Normalized(const Vector3& v, const Vector3& fallback) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // Written as a negated comparison so that a NaN length also takes the fallback.
  if (!(length > 1e-12f) || !std::isfinite(length)) return fallback;
  return {v.x / length, v.y / length, v.z / length};
}

// 1 / tan(degrees), kept finite: a tangent of 0 (a ray or a blade lying flat) shears by at most
// this much instead of without bound.
constexpr float kMaxShear = 16.0f;
float Cotangent(float degrees) {
  // 90 degrees gives about 0 (upright), 45 gives 1, and 2 degrees would give 28.6 and is cut to
  // 16.
  const float k = 1.0f / std::tan(degrees * kPi / 180.0f);
  if (!std::isfinite(k)) return kMaxShear;
  return std::clamp(k, -kMaxShear, kMaxShear);
}

// Zero counts as positive, so multiplying by the result never stops a sprite or flattens an axis.
float Sign(float v) { return v < 0.0f ? -1.0f : 1.0f; }
bool OddDraw() { return (StdRandom() & 1) != 0; }

}  // namespace

// ---- fish, birds, ghosts ----

void DS_FishConstructor::InitParticle(SpriteParticle& p) {
  p.head[0] = p.head[1] = p.head[2] = 0.0f;
  p.head[3] = RandomRange(-maxSpeedX, maxSpeedX);
  p.head[4] = RandomRange(-maxSpeedY, maxSpeedY);
  p.head[5] = 0.0f;
  p.position = PointInView();
  SizeParticle(p);
  ColourParticle(p);
  // Must follow SizeParticle, which sets the half width afresh. Since it may now be negative, edge
  // tests have to use its absolute value.
  if (p.head[3] < 0.0f) p.halfWidth = -p.halfWidth;  // the sprite faces its way
}

void DS_FishConstructor::UpdateParticle(SpriteParticle& p) {
  const float dt = TimeStep();
  float& vx = p.head[3];
  float& vy = p.head[4];
  p.position.x += dt * vx;
  p.position.y += dt * vy;
  // Sideways a fish turns only after leaving completely. Speed and mirroring get a definite sign
  // here instead of a flip, so a fish still outside at the next update does not turn away again.
  if (LeftOfView(p)) {
    vx = std::fabs(vx);
    p.halfWidth = std::fabs(p.halfWidth);
  } else if (RightOfView(p)) {
    vx = -std::fabs(vx);
    p.halfWidth = -std::fabs(p.halfWidth);
  }
  // Vertically it turns as soon as its own edge touches the view's edge, so it does not swim out
  // of sight.
  if (ViewTop() > p.position.y - p.halfHeight) {
    vy = std::fabs(vy);
  } else if (ViewBottom() < p.position.y + p.halfHeight) {
    vy = -std::fabs(vy);
  }
  // Once per second of local time there is an even chance of new speeds.
  if (LocalTime() - p.timers[0] > 1.0f) {
    p.timers[0] = LocalTime();
    if (OddDraw()) {
      const float sign = Sign(vx);
      // The horizontal direction is kept, so the mirrored half width still matches it.
      vx = std::fabs(RandomRange(-maxSpeedX, maxSpeedX)) * sign;
      vy = RandomRange(-maxSpeedY, maxSpeedY);
      p.head[5] = 0.0f;
    }
  }
  ColourParticle(p);
}

void DS_BirdConstructor::UpdateParticle(SpriteParticle& p) {
  DS_FishConstructor::UpdateParticle(p);
  float& vx = p.head[3];
  // With maxSpeedY 40 the limit is 28: a vy of 0 becomes 28, 14 becomes 34, and -14 becomes -34.
  float& vy = p.head[4];
  // Birds keep flying: a slow speed is mapped into 70-100 % of the most, keeping its way (were
  // the sign dropped, every slow bird would sink and leave at the bottom).
  if (std::fabs(vy) < 0.7f * maxSpeedY) vy = Sign(vy) * (0.7f * maxSpeedY + std::fabs(vy) * 0.3f / 0.7f);
  // With maxSpeedX 40, a vx of -5 is redrawn between -40 and -28; the kept sign leaves the
  // mirroring valid.
  if (std::fabs(vx) < 0.7f * maxSpeedX) vx = RandomRange(0.7f * maxSpeedX, maxSpeedX) * Sign(vx);
}

void DS_GhostConstructor::InitParticle(SpriteParticle& p) {
  DS_FishConstructor::InitParticle(p);
  p.brightness = RandomRange(0.0f, 1.0f);
}

void DS_GhostConstructor::UpdateParticle(SpriteParticle& p) {
  DS_FishConstructor::UpdateParticle(p);
  // Placed anew at each update while the time line is invisible, so the ghost appears somewhere
  // else next time.
  if (timeLine.GetPhase() == kPhaseInvisible) InitParticle(p);
  // Set after the possible InitParticle, which draws a random brightness, and followed by a second
  // colouring because the fish step used the earlier value.
  p.brightness = timeLine.GetVisibility();
  ColourParticle(p);
}

// ---- god rays, sparkles ----

void DS_GodRayConstructor::InitParticle(SpriteParticle& p) {
  p.head[3] = RandomRange(-10.0f, 10.0f);
  p.head[4] = 0.0f;
  p.position = {RandomRange(ViewLeft(), ViewRight()), (ViewBottom() - ViewTop()) * 0.5f, 0.0f};
  p.halfWidth = static_cast<float>(baseSize.Get()) * 0.5f;
  p.halfHeight = View().height * 0.5f;
  const float angle = static_cast<float>(rayAngle.Get());
  // Angles 180 degrees apart give the same line: 90 and 270 stand upright, 45 and 225 both give a
  // shear of -1. A flat ray is limited by Cotangent.
  p.up = {Cotangent(angle < 180.0f ? 180.0f - angle : 360.0f - angle), 1.0f, 0.0f};
  p.brightness = RandomRange(0.0f, 1.0f);
}

void DS_GodRayConstructor::UpdateParticle(SpriteParticle& p) {
  // Every quarter unit of scaled time there is an even chance of a new sideways drift.
  if (ScaledTime() - p.timers[0] > 0.25f) {
    p.timers[0] = ScaledTime();
    if (OddDraw()) {
      p.head[3] = RandomRange(-10.0f, 10.0f);
      p.head[4] = p.head[5] = 0.0f;
    }
  }
  p.position.x += TimeStep() * p.head[3];
  p.position.y += TimeStep() * p.head[4];
  // The ray jumps to its new place when the brightness falls below the minimum, so the move
  // happens at its darkest.
  TwinkleStep(p, true);
  ColourParticle(p);
}

void DS_SparkleConstructor::InitParticle(SpriteParticle& p) {
  p.head[3] = RandomRange(-25.0f, 25.0f);
  p.head[4] = RandomRange(-25.0f, 25.0f);
  p.position = PointInView();
  p.brightness = RandomRange(0.0f, 1.0f);
}

void DS_SparkleConstructor::UpdateParticle(SpriteParticle& p) {
  p.position.x += TimeStep() * p.head[3];
  p.position.y += TimeStep() * p.head[4];
  // Respawns at the darkest point; the size below must use the brightness this leaves.
  TwinkleStep(p, true);
  ColourParticle(p);
  const float size = static_cast<float>(baseSize.Get()) * p.scale * 0.5f;
  // With a base size of 40 at scale 1, the half extent runs from 10 at brightness 0 to 20 at
  // brightness 1. The image's aspect has no part in it.
  p.halfWidth = p.halfHeight = 0.5f * size * (1.0f + p.brightness);  // pulses, stays square
}

void DS_FishConstructor::VisitFields(Archive& archive, uint32_t) {
  archive.Value("maxSpeedX", maxSpeedX);
  archive.Value("maxSpeedY", maxSpeedY);
  // Goes straight to the sprite base, because the class between them has no stream level.
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

void DS_BirdConstructor::VisitFields(Archive& archive, uint32_t) {
  // No fields of its own; the fish level brings the speeds and then the sprite base.
  VisitBase<DS_FishConstructor>(archive, *this);
}

void DS_GhostConstructor::VisitFields(Archive& archive, uint32_t) {
  VisitBase<DS_FishConstructor>(archive, *this);
}

void DS_GodRayConstructor::VisitFields(Archive& archive, uint32_t) {
  Direct(archive, "rayAngle", rayAngle);
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

void DS_SparkleConstructor::VisitFields(Archive& archive, uint32_t) {
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

// ---- the flow and its edges ----

bool DS_BoundControl::Out(const DS_FlowConstructor& f, const SpriteParticle& p) const {
  // True when the whole sprite is past this edge.
  switch (side) {
    case kTop: return f.AboveView(p);
    case kBottom: return f.BelowView(p);
    case kLeft: return f.LeftOfView(p);
    case kRight: return f.RightOfView(p);
    default: return false;
  }
}

bool DS_BoundControl::Crossing(const DS_FlowConstructor& f, const SpriteParticle& p) const {
  // Becomes true earlier than Out, when the sprite's leading edge passes. With the left edge at 0
  // and a half width of 20, x = 10 is crossing, but only x below -20 is out.
  switch (side) {
    case kTop: return f.ViewTop() > p.position.y - p.halfHeight;
    case kBottom: return f.ViewBottom() < p.position.y + p.halfHeight;
    case kLeft: return f.ViewLeft() > p.position.x - p.halfWidth;
    case kRight: return f.ViewRight() < p.position.x + p.halfWidth;
    default: return false;
  }
}

// Works as a small state machine kept in the sprite. HandledSide is -1 while the sprite is free
// and otherwise names the edge that holds it; the other edges then return false. A result of true
// ends the caller's loop, so one edge at most acts per update.
bool DS_BoundControl::Apply(const DS_FlowConstructor& f, SpriteParticle& p) const {
  using F = DS_FlowConstructor;
  const bool vertical = side == kTop || side == kBottom;
  const float dt = f.TimeStep(), s = f.ScaledTime();
  const float hw = p.halfWidth, hh = p.halfHeight;
  const float l = f.ViewLeft(), r = f.ViewRight(), t = f.ViewTop(), b = f.ViewBottom();
  // Turns a random wait in milliseconds into an end on the scaled clock: at s = 10 with 500 to
  // 1500, it ends between 10.5 and 11.5.
  auto drawWait = [&] {
    const float lo = static_cast<float>(minWait.Get()), hi = static_cast<float>(maxWait.Get());
    return s + RandomRange(lo, hi) / 1000.0f;
  };
  float& brightness = p.brightness;
  if (F::HandledSide(p) == -1) {
    switch (mode.Get()) {
      case kWrap:
        // Reached twice per wrap. The first time the sprite is still bright and is only claimed,
        // to be faded out; the second time it is dark and frozen and gets moved.
        if (!Out(f, p)) return false;
        if (brightness <= 0.0f) {
          switch (side) {
            // Placed so that one pixel overlaps the opposite edge: with the bottom at 600 and a
            // half height of 20, y becomes 619 and the sprite's top 599. It therefore does not
            // count as out there.
            case kTop: p.position.y = b + hh - 1.0f; break;
            case kBottom: p.position.y = t - hh + 1.0f; break;
            case kLeft: p.position.x = r + hw - 1.0f; break;
            default: p.position.x = l - hw + 1.0f; break;
          }
          if (vertical) {
            p.position.x = RandomRange(l, r);
          } else {
            p.position.y = RandomRange(t, b);
          }
          // Marks the second half of the wrap: waiting, then fading in.
          F::Reentered(p) = 1;
        }
        F::HandledSide(p) = side;
        return true;
      case kBounce:
        // head[0] and head[1] are direction factors for the flow part of the speed, so a bounce
        // reverses that part and leaves the cross drift alone.
        if (!Crossing(f, p)) return false;
        (vertical ? p.head[1] : p.head[0]) *= -1.0f;
        F::HandledSide(p) = side;
        return true;
      case kPauseOutside:
        if (!Out(f, p)) return false;
        (vertical ? p.head[1] : p.head[0]) *= -1.0f;
        F::WaitEnd(p) = drawWait();
        // Stops the movement in UpdateParticle until the wait is over; the reversed factor then
        // brings the sprite back.
        F::Frozen(p) = 1;
        F::Clock(p) = s;
        F::HandledSide(p) = side;
        return true;
      default:
        return false;
    }
  }
  // Held by another edge, which must release it first.
  if (F::HandledSide(p) != side) return false;
  switch (mode.Get()) {
    case kWrap:
      if (F::Reentered(p)) {
        F::Clock(p) += dt;
        // Still waiting: the sprite stays dark, frozen and held.
        if (F::Clock(p) <= F::WaitEnd(p)) break;
        F::Frozen(p) = 0;
        // Taken before the step below, so the edge lets go one update after full brightness is
        // reached.
        const bool faded = brightness >= 1.0f;
        const unsigned int fadeIn = fadeInTime.Get();
        // The time is in milliseconds: 500 with a step of 0.1 adds 0.2 per update. A time of 0
        // switches at once, which also avoids the division.
        brightness = fadeIn == 0 ? 1.0f : std::min(1.0f, brightness + 1000.0f / static_cast<float>(fadeIn) * dt);
        if (faded) {
          F::HandledSide(p) = -1;
          F::Reentered(p) = 0;
        }
      } else if (brightness <= 0.0f) {
        // Released while frozen outside, so the next update finds it free, dark and out, and takes
        // the moving branch above.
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
        // Holds the sprite one pixel inside, 21 to 579 for a view of 0 to 600 and a half height of
        // 20, which normally ends the crossing. The limits are sorted because a sprite taller than
        // the view swaps them, and std::clamp needs low before high.
        p.position.y = std::clamp(p.position.y, std::min(t + hh + 1.0f, b - hh - 1.0f), std::max(t + hh + 1.0f, b - hh - 1.0f));
      } else {
        p.position.x = std::clamp(p.position.x, std::min(l + hw + 1.0f, r - hw - 1.0f), std::max(l + hw + 1.0f, r - hw - 1.0f));
      }
      if (!Crossing(f, p)) F::HandledSide(p) = -1;
      break;
    case kPauseOutside:
      if (vertical) {
        // Lets the sprite wait just at the rim with one pixel of overlap, here -19 to 619, so Out
        // is false when the wait ends and the edge can release it.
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
  // The side is not stored; the owning flow assigns it.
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

// The members are listed by hand, so a new stored field has to be added here or clones lose it.
// controls_ is left out because its callbacks are bound to the object that attached them; the copy
// attaches its own.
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
  // VisitFields addresses the bounds by side, so the index and the side must agree. The copy
  // constructor repeats this after copying them.
  for (int side = 0; side < 4; ++side) bounds[side].side = side;
}

void DS_FlowConstructor::AttachControls() {
  AttachValueCallback(controls_, this, &DS_FlowConstructor::OnDirectionChanged, direction);
}

void DS_FlowConstructor::OnDirectionChanged(unsigned int degrees) {
  // Degrees run counterclockwise on the screen although y grows downwards: 0 flows right, 90 gives
  // (0, -1), up, and 270 gives (0, 1), down.
  const float angle = (360.0f - static_cast<float>(degrees)) * kPi / 180.0f;
  const float c = std::cos(angle), s = std::sin(angle);
  rotation = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The speed is multiplied in here, so a change of flowSpeed takes effect only when this runs
  // again.
  flowVector = {flowSpeed * c, flowSpeed * s, 0.0f};
  crossVector = {-s, c, 0.0f};
}

void DS_FlowConstructor::Orient(SpriteParticle& p) const {
  // The two mirrored orientations depend on the current speed and are set in UpdateParticle
  // instead.
  if (orientation.Get() == kTurned) {
    p.right = Turn({1.0f, 0.0f, 0.0f}, rotation);
    p.up = Turn({0.0f, 1.0f, 0.0f}, rotation);
  } else if (orientation.Get() == kUpright) {
    p.right = {1.0f, 0.0f, 0.0f};
    p.up = {0.0f, 1.0f, 0.0f};
  }
}

void DS_FlowConstructor::InitParticle(SpriteParticle& p) {
  // head[0] and head[1] start as forward factors that the edges may reverse; head[5] is the
  // sprite's share of the cross drift.
  p.head = {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, RandomRange(-1.0f, 1.0f)};
  p.position = PointInView();
  SizeParticle(p);
  ColourParticle(p);
  Orient(p);
}

void DS_FlowConstructor::UpdateParticle(SpriteParticle& p) {
  const float s = spread.Mapped();
  // Flow plus cross drift, both scaled so that small sprites move slower. For a downward flow of
  // 2000, a spread of 30, head[5] = 0.5 and a scale of 0.5, vx is -7.5 and vy 1000.
  const float vx = (flowVector.x * p.head[0] + crossVector.x * p.head[5] * s) * p.scale;
  const float vy = (crossVector.y * p.head[5] * s + flowVector.y * p.head[1]) * p.scale;
  // A frozen sprite is waiting at an edge, and its edge control alone may move it.
  if (!Frozen(p)) {
    p.position.x += TimeStep() * vx;
    p.position.y += TimeStep() * vy;
  }
  for (const DS_BoundControl& bound : bounds) {
    if (bound.Apply(*this, p)) break;
  }
  // The speeds were computed before the edges acted, so after a bounce the picture turns over at
  // the next update.
  if (orientation.Get() == kMirroredByX) {
    p.right = {Sign(vx), 0.0f, 0.0f};
    p.up = {0.0f, 1.0f, 0.0f};
  } else if (orientation.Get() == kMirroredByY) {
    p.right = {1.0f, 0.0f, 0.0f};
    p.up = {0.0f, Sign(vy), 0.0f};
  }
  const float f = frequency.Mapped();
  // A mapped frequency of 2 gives a chance every 0.5 of scaled time, taken on odd draws; 0 keeps
  // the first drift and is tested first to avoid dividing by it.
  if (f > 0.0f && ScaledTime() - p.timers[0] > 1.0f / f) {
    p.timers[0] = ScaledTime();
    if (OddDraw()) p.head[5] = RandomRange(-1.0f, 1.0f);
  }
  ColourParticle(p);
}

uint32_t DS_FlowConstructor::GetParticleCount() const {
  const unsigned int count = particleCount.Get();
  // A single sprite is not thinned out, as dropping the fraction would remove it at any visibility
  // below 1.
  if (count <= 1) return count;
  // The flow fades by number: 100 sprites at visibility 0.5 become 50. The clamp keeps the result
  // between 0 and the count.
  const float visible = static_cast<float>(count) * std::clamp(timeLine.GetVisibility(), 0.0f, 1.0f);
  return static_cast<uint32_t>(visible);
}

void DS_FlowConstructor::VisitFields(Archive& archive, uint32_t version) {
  Direct(archive, "direction", direction);
  ReadSet(archive, "spread", spread);
  ReadSet(archive, "frequency", frequency);
  archive.Value("flowSpeed", flowSpeed);
  // The flow vector depends on the speed read after the direction.
  if (archive.Loading()) direction.NotifyChanged();
  // Layout 2 held only a yes or no for turning; layout 1 held nothing, so the default orientation
  // remains.
  if (version == 2) {
    int32_t turned = 0;
    archive.Value("orientation", turned);
    if (archive.Loading()) orientation.Ref() = turned != 0 ? kTurned : kUpright;
  } else if (version > 2) {
    Direct(archive, "orientation", orientation);
  }
  // Documents of earlier layouts keep the default edge behaviour.
  if (version > 3) {
    VisitMember(archive, "topBound", bounds[DS_BoundControl::kTop]);
    VisitMember(archive, "bottomBound", bounds[DS_BoundControl::kBottom]);
    VisitMember(archive, "leftBound", bounds[DS_BoundControl::kLeft]);
    VisitMember(archive, "rightBound", bounds[DS_BoundControl::kRight]);
  }
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

DS_RainConstructor::DS_RainConstructor() {
  // Set before the direction, whose callback multiplies this speed into the flow vector.
  flowSpeed = 2000.0f;
  direction.SetValue(270);
  spread.SetValue(0);
  minScale = 0.5f;
  maxScale = 1.0f;
  orientation.SetValue(kTurned);
}

void DS_RainConstructor::InitParticle(SpriteParticle& p) {
  DS_FlowConstructor::InitParticle(p);
  p.brightness = RandomRange(0.0f, 1.0f);
  Orient(p);
  // Orient has just rebuilt the axes, so this extra turn does not add up over respawns. At the
  // default direction of 270 it cancels the flow's rotation and the image stands upright.
  if (orientation.Get() == kTurned) {
    const std::array<float, 16> n = RotationZ(3.0f * kPi / 2.0f);
    p.right = Turn(p.right, n);
    p.up = Turn(p.up, n);
  }
}

void DS_RainConstructor::UpdateParticle(SpriteParticle& p) {
  // The flow step, whose edges also fade the brightness, works on a value of 1, and what it leaves
  // is discarded. Only the twinkling carries over from one update to the next.
  const float brightness = p.brightness;
  p.brightness = 1.0f;
  DS_FlowConstructor::UpdateParticle(p);
  p.brightness = brightness;
  TwinkleStep(p, true);
  // Needed again, since the flow step coloured the sprite at the substituted brightness.
  ColourParticle(p);
}

void DS_RainConstructor::VisitFields(Archive& archive, uint32_t) {
  VisitBase<DS_FlowConstructor>(archive, *this);
}

DS_FogConstructor::DS_FogConstructor() {
  twinkleMin = 0.2f;
  twinkleMax = 1.0f;
  transparency.SetValue(50);
  timeLine.fadeStyle.SetValue(1);
}

void DS_FogConstructor::InitParticle(SpriteParticle& p) {
  p.position = PointInView();
  p.head[3] = RandomRange(-maxSpeedX, maxSpeedX);
  p.head[4] = RandomRange(-maxSpeedY, maxSpeedY);
  p.brightness = RandomRange(0.0f, 1.0f);
  // The matrix is drawn once per placement, so each sprite keeps its own rate and sense of
  // turning.
  p.matrix = RotationZ(RandomRange(-0.004f, 0.004f));
}

void DS_FogConstructor::UpdateParticle(SpriteParticle& p) {
  const float dt = TimeStep();
  p.position.x += dt * p.head[3];
  p.position.y += dt * p.head[4];
  p.brightness += dt * p.twinkleRate;
  // A starting brightness below twinkleMin, possible because it is drawn from 0 to 1, is lifted to
  // the minimum at the first update.
  if (p.brightness < twinkleMin) {
    p.brightness = twinkleMin;
    p.twinkleRate = -p.twinkleRate;
  } else if (p.brightness > twinkleMax) {
    p.brightness = twinkleMax;
    p.twinkleRate = -p.twinkleRate;
  }
  if (p.position.y > ViewBottom()) p.head[4] = -std::fabs(p.head[4]);
  if (p.position.y < ViewTop()) p.head[4] = std::fabs(p.head[4]);
  if (p.position.x < ViewLeft()) p.head[3] = std::fabs(p.head[3]);
  // Like the other edges, this gives the speed a definite sign, so being outside for several
  // updates does not make the sprite jitter.
  if (p.position.x > ViewRight()) p.head[3] = -std::fabs(p.head[3]);
  // The slow spin; kept unit length over hours of turning.
  p.right = Normalized(Turn(p.right, p.matrix), {1.0f, 0.0f, 0.0f});
  // The fallback axis takes over if the vector has collapsed or is no longer finite.
  p.up = Normalized(Turn(p.up, p.matrix), {0.0f, 1.0f, 0.0f});
  ColourParticle(p);
}

void DS_FogConstructor::VisitFields(Archive& archive, uint32_t) {
  archive.Value("maxSpeedX", maxSpeedX);
  archive.Value("maxSpeedY", maxSpeedY);
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

DS_LightingConstructor::DS_LightingConstructor() {
  blendMode.SetValue(1);
  // The pause between flashes: 1.5 to 4.5 seconds.
  timeLine.invisibleDuration.minimum.SetValue(150);
  timeLine.invisibleDuration.maximum.SetValue(450);
  timeLine.fadeStyle.SetValue(1);
}

void DS_LightingConstructor::InitParticle(SpriteParticle& p) {
  SizeParticle(p);
  p.position = PointInsideView(p);
  // Tilts the bolt by up to 22.5 degrees either way; the mirroring below affects only the right
  // axis.
  const std::array<float, 16> turn = RotationZ(RandomRange(-kPi / 8.0f, kPi / 8.0f));
  const float mirror = OddDraw() ? -1.0f : 1.0f;
  p.right = Turn({mirror, 0.0f, 0.0f}, turn);
  p.up = Turn({0.0f, 1.0f, 0.0f}, turn);
  p.brightness = 0.0f;
}

void DS_LightingConstructor::UpdateParticle(SpriteParticle& p) {
  float& timer = p.timers[0];
  float& wait = p.timers[1];
  // An exact comparison works because InitParticle and the clamp below store exactly 0.
  if (p.brightness == 0.0f) {
    if (LocalTime() - timer > wait) {
      timer = LocalTime();
      InitParticle(p);
      // Has to follow InitParticle, which puts the sprite back into the waiting state.
      p.brightness = 1.0f;
      // From here the timer measures the burning flash on the scaled clock.
      timer = ScaledTime();
    }
  } else {
    p.brightness -= 6.0f * TimeStep();
    if (ScaledTime() - timer > 0.15f) {
      timer = ScaledTime();
      if (OddDraw()) p.brightness = 1.0f;  // a re-flash
    }
  }
  if (p.brightness < 0.0f) {
    p.brightness = 0.0f;
    timer = LocalTime();
    // Drawn anew after each flash, so the pauses differ.
    wait = timeLine.invisibleDuration.Duration();
  }
  ColourParticle(p);
}

void DS_LightingConstructor::VisitFields(Archive& archive, uint32_t) {
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

DS_GrassConstructor::DS_GrassConstructor() { timeLine.fadeStyle.SetValue(1); }

void DS_GrassConstructor::InitParticle(SpriteParticle& p) {
  p.position.x = RandomRange(ViewLeft(), ViewRight());
  // Puts the lower edge of the blade on the view's bottom edge.
  p.position.y = ViewBottom() - p.halfHeight;
  p.head[5] = p.position.x;  // the root
  p.head[4] = RandomRange(0.0f, kPi / 2.0f);
  p.right = {OddDraw() ? -1.0f : 1.0f, 0.0f, 0.0f};
}

void DS_GrassConstructor::UpdateParticle(SpriteParticle& p) {
  const float width = View().width > 0.0f ? View().width : 1.0f;
  // The x term spreads one full wave across the view, so neighbouring blades sway almost together.
  // The width is replaced by 1 when it is not positive, to keep the division defined.
  const float s = std::sin(ScaledTime() + p.head[4] + 2.0f * kPi * p.position.x / width) * swayAmplitude + 90.0f;
  const float k = Cotangent(180.0f - s);
  p.up = {k, 1.0f, 0.0f};  // a shear: the blade bends, the root stays put
  // With a half height of 50 and a shear of 0.176, the centre shifts 8.8 pixels and the root stays
  // at head[5].
  p.position.x = p.head[5] - p.halfHeight * k;
  ColourParticle(p);
}

uint32_t DS_GrassConstructor::ApplyFade(uint32_t argb) const {
  return timeLine.fadeStyle.Get() == 1 ? DS_BaseSpriteProp::ApplyFade(argb) : argb;
}

void DS_GrassConstructor::VisitFields(Archive& archive, uint32_t) {
  archive.Value("swayAmplitude", swayAmplitude);
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

void DS_StatObjConstructor::InitParticle(SpriteParticle& p) {
  // The two extra fields hold the object's centre; the four sides are worked out from it below.
  const float cx = static_cast<float>(objectRect.extra1.Get()), cy = static_cast<float>(objectRect.extra2.Get());
  p.position = {cx, cy, 0.0f};
  SizeParticle(p);
  ColourParticle(p);
  const std::array<float, 16> q = RotationZ(-static_cast<float>(rotation.Get()) * kPi / 180.0f);
  // Kept in the sprite because the flower's update turns its bent axis by this matrix.
  std::copy(q.begin(), q.end(), p.matrix.begin());
  p.right = Turn({1.0f, 0.0f, 0.0f}, q);
  p.up = Turn({0.0f, 1.0f, 0.0f}, q);
  const float ex = std::fabs(p.right.x * p.halfWidth), ey = std::fabs(p.up.y * p.halfHeight);
  // HitTest and GetScreenQuad read these sides, so they are current only after this has run.
  // Unrotated, a centre of (200, 150) with halves 50 x 25 gives 150 to 250 and 125 to 175.
  objectRect.left.SetValue(static_cast<int>(std::lround(cx - ex)));
  objectRect.right.SetValue(static_cast<int>(std::lround(cx + ex)));
  objectRect.top.SetValue(static_cast<int>(std::lround(cy - ey)));
  objectRect.bottom.SetValue(static_cast<int>(std::lround(cy + ey)));
}

Quad4& DS_StatObjConstructor::GetScreenQuad(Quad4& out) const {
  const auto l = static_cast<float>(objectRect.left.Get()), r = static_cast<float>(objectRect.right.Get());
  const auto t = static_cast<float>(objectRect.top.Get()), b = static_cast<float>(objectRect.bottom.Get());
  // Bottom left, top left, bottom right, top right: the zigzag order in which each three
  // neighbouring corners form one triangle of the quad.
  out = {QuadVertex{l, b, 1, 0, 1}, QuadVertex{l, t, 1, 0, 0}, QuadVertex{r, b, 1, 1, 1}, QuadVertex{r, t, 1, 1, 0}};
  return out;
}

bool DS_StatObjConstructor::HitTest(float x, float y) const {
  // All four edges belong to the object.
  return x >= static_cast<float>(objectRect.left.Get()) && x <= static_cast<float>(objectRect.right.Get()) &&
         y >= static_cast<float>(objectRect.top.Get()) && y <= static_cast<float>(objectRect.bottom.Get());
}

void DS_StatObjConstructor::VisitFields(Archive& archive, uint32_t version) {
  VisitRectangle(archive, "objectRect", objectRect);
  Direct(archive, "rotation", rotation);
  if (version < 2) {  // the mirrors' former place
    Direct(archive, "verticalMirror", verticalMirror);
    Direct(archive, "horizontalMirror", horizontalMirror);
  }
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

DS_FlowerConstructor::DS_FlowerConstructor() { timeLine.fadeStyle.SetValue(1); }

void DS_FlowerConstructor::UpdateParticle(SpriteParticle& p) {
  const float s = std::sin(ScaledTime() + p.head[4]) * swayAmplitude + 90.0f;
  const float k = Cotangent(180.0f - s);
  // Sheared first and turned afterwards, so the flower bends across its own stem at any rotation.
  // InitParticle must have filled the matrix.
  p.up = Turn({k, 1.0f, 0.0f}, p.matrix);
  const float cx = static_cast<float>(objectRect.extra1.Get()), cy = static_cast<float>(objectRect.extra2.Get());
  // Moves the centre back along the right axis by the amount the foot would shift, which keeps the
  // foot in place.
  p.position.x = cx - p.right.x * p.halfHeight * k;
  p.position.y = cy - p.right.y * p.halfHeight * k;
  ColourParticle(p);
}

uint32_t DS_FlowerConstructor::ApplyFade(uint32_t argb) const {
  return timeLine.fadeStyle.Get() == 1 ? DS_BaseSpriteProp::ApplyFade(argb) : argb;
}

void DS_FlowerConstructor::VisitFields(Archive& archive, uint32_t) {
  archive.Value("swayAmplitude", swayAmplitude);
  VisitBase<DS_StatObjConstructor>(archive, *this);
}

uint32_t DS_DischargeConstructor::NextImageFrame(uint32_t frame) const {
  // With a single frame the loop below could never find a different one.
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
  // Set before ImageRecord, which looks up the link held in this member; it replaces the link that
  // was there.
  image.value = FileLinkValue{u"common_res.dll", style.Get() != 0 ? 95 : 98};
  const ImageEntry& bolt = ImageRecord(table, false);
  imageSize = {static_cast<int32_t>(bolt.width), static_cast<int32_t>(bolt.height)};
  // An image without textures leaves a null pointer.
  spriteTexture = bolt.textures.empty() ? nullptr : bolt.textures.front();
  const ImageEntry& glow = ImageRecord(table, true);
  glowTexture = glow.textures.empty() ? nullptr : glow.textures.front();
}

void DS_DischargeFXConstructor::BuildBolt(std::vector<BoltSegment>& bolt) const {
  const auto n = static_cast<uint32_t>(bolt.size());
  const Vector3 start = startPoint.Get(), end = endPoint.Get();
  const Vector3 g{end.x - start.x, end.y - start.y, end.z - start.z};
  // All segments share this perpendicular of the straight line from start to end, with a fixed
  // axis when the two points coincide.
  const Vector3 normal = Normalized({g.y, -g.x, 0.0f}, {0.0f, 1.0f, 0.0f});
  const float j = jitter.Mapped();
  Vector3 z = start;
  for (uint32_t e = 0; e < n; ++e) {
    const Vector3 rem{end.x - z.x, end.y - z.y, end.z - z.z};
    // The remaining distance is divided among the remaining segments: 100 pixels and 4 segments
    // start with a step of 25. Each step aims at the end anew, so detours are made up for.
    const float step = std::sqrt(rem.x * rem.x + rem.y * rem.y + rem.z * rem.z) / static_cast<float>(n - e);
    Vector3 d = rem;
    // The last segment is not deflected and covers the whole remainder, so the bolt lands on its
    // end point.
    if (e + 1 < n) {
      const float j1 = RandomRange(-j, j), j2 = RandomRange(-j, j);
      // The sideways push grows with the distance left: for a remainder of (100, 0) and a jitter
      // of 0.5, y is between -50 and 50, and the bolt calms down towards its end.
      d = {rem.x + j1 * rem.y, rem.y + j2 * rem.x, 2.0f * rem.z};
    }
    const Vector3 direction = Normalized(d, Normalized(g, {1.0f, 0.0f, 0.0f}));
    const Vector3 next{z.x + direction.x * step, z.y + direction.y * step, z.z + direction.z * step};
    // Stored as midpoint and length because the sprites are placed by their centres.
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
  // UpdateParticle counts this up to find its segment, so it has to restart before each round of
  // updates.
  segmentCounter = 0;
  const size_t n = std::min(particleCount.Get(), kMaxSprites);
  // A new target every 0.1 of scaled time, or at once when the particle count has changed.
  if (ScaledTime() - lastBoltTime > 0.1f || currentBolt.size() != n) {
    lastBoltTime = ScaledTime();
    newBolt = true;
    if (previousBolt.size() != n) previousBolt.assign(n, BoltSegment{});
    if (currentBolt.size() != n) {
      currentBolt.assign(n, BoltSegment{});
      BuildBolt(currentBolt);
    }
    // Copied before the rebuild: the old target becomes the start of the next morph.
    previousBolt = currentBolt;
    BuildBolt(currentBolt);
  } else {
    newBolt = false;
  }
}

void DS_DischargeFXConstructor::UpdateParticle(SpriteParticle& p) {
  // The order of the calls decides which segment a sprite shows.
  const uint32_t i = segmentCounter++;
  if (i >= currentBolt.size() || i >= previousBolt.size()) return;  // beyond the bolt's segments
  const BoltSegment& a = previousBolt[i];
  const BoltSegment& b = currentBolt[i];
  // A mapped speed of 10 just finishes the morph in the 0.1 between bolts and 20 finishes it
  // halfway; after that the clamp holds the target shape.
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
    // Shows the upper or lower half of the image, and an odd draw below flips it, which gives four
    // looks from one picture.
    p.vRange = OddDraw() ? std::array<float, 2>{0.0f, 0.5f} : std::array<float, 2>{0.5f, 1.0f};
    if (OddDraw()) std::swap(p.vRange[0], p.vRange[1]);
  }
  const auto n = static_cast<uint32_t>(currentBolt.size());
  p.uRange = {i == 0 ? 0.0f : 0.195f, i + 1 == n ? 1.0f : 0.805f};  // the image's ends cap the bolt
  ColourParticle(p);
}

void DS_DischargeFXConstructor::VisitFields(Archive& archive, uint32_t) {
  // The bolt's own fields come first, followed by the glow, effect and sprite levels.
  Direct(archive, "startPoint", startPoint);
  Direct(archive, "endPoint", endPoint);
  ReadSet(archive, "jitter", jitter);
  Direct(archive, "style", style);
  ReadSet(archive, "flickerInterval", flickerInterval);
  ReadSet(archive, "morphSpeed", morphSpeed);
  VisitBase<DS_GlowEffectCtrl>(archive, *this);
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_GodRayConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_SparkleConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_FlowConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_FishConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_GhostConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_FogConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_LightingConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_GrassConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_RainConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_StatObjConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_FlowerConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_BirdConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_DischargeConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_DischargeFXConstructor)

}  // namespace saverloom
