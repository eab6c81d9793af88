#include "particles/flow_systems.h"

#include <algorithm>
#include <cmath>

#include "document/class_registry.h"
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

bool DS_BoundControl::Crossing(const DS_FlowConstructor& f, const SpriteParticle& p) const {
  switch (side) {
    case kTop: return f.ViewTop() > p.position.y - p.halfHeight;
    case kBottom: return f.ViewBottom() < p.position.y + p.halfHeight;
    case kLeft: return f.ViewLeft() > p.position.x - p.halfWidth;
    case kRight: return f.ViewRight() < p.position.x + p.halfWidth;
    default: return false;
  }
}

bool DS_BoundControl::Apply(const DS_FlowConstructor& f, SpriteParticle& p, const SpriteRun& run) const {
  using F = DS_FlowConstructor;
  const bool vertical = side == kTop || side == kBottom;
  const float dt = run.TimeStep(), s = run.ScaledTime();
  const float hw = p.halfWidth, hh = p.halfHeight;
  const float l = f.ViewLeft(), r = f.ViewRight(), t = f.ViewTop(), b = f.ViewBottom();
  auto drawWait = [&] {
    const float lo = static_cast<float>(minWait.Get()), hi = static_cast<float>(maxWait.Get());
    return s + run.random().Range(lo, hi) / 1000.0f;
  };
  float& brightness = p.brightness;
  if (F::HandledSide(p) == -1) {
    switch (mode.Get()) {
      case kWrap:
        if (!Out(f, p)) return false;
        if (brightness <= 0.0f) {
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
        if (!Crossing(f, p)) return false;
        (vertical ? p.head[1] : p.head[0]) *= -1.0f;
        F::HandledSide(p) = side;
        return true;
      case kPauseOutside:
        if (!Out(f, p)) return false;
        (vertical ? p.head[1] : p.head[0]) *= -1.0f;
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
      if (F::Reentered(p)) {
        F::Clock(p) += dt;
        if (F::Clock(p) <= F::WaitEnd(p)) break;
        F::Frozen(p) = 0;
        const bool faded = brightness >= 1.0f;
        const unsigned int fadeIn = fadeInTime.Get();
        brightness = fadeIn == 0 ? 1.0f : std::min(1.0f, brightness + 1000.0f / static_cast<float>(fadeIn) * dt);
        if (faded) {
          F::HandledSide(p) = -1;
          F::Reentered(p) = 0;
        }
      } else if (brightness <= 0.0f) {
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
        p.position.y = std::clamp(p.position.y, std::min(t + hh + 1.0f, b - hh - 1.0f), std::max(t + hh + 1.0f, b - hh - 1.0f));
      } else {
        p.position.x = std::clamp(p.position.x, std::min(l + hw + 1.0f, r - hw - 1.0f), std::max(l + hw + 1.0f, r - hw - 1.0f));
      }
      if (!Crossing(f, p)) F::HandledSide(p) = -1;
      break;
    case kPauseOutside:
      if (vertical) {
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

void DS_FlowConstructor::OnDirectionChanged(unsigned int degrees) {
  const float angle = (360.0f - static_cast<float>(degrees)) * kPi / 180.0f;
  const float c = std::cos(angle), s = std::sin(angle);
  rotation = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  flowVector = {flowSpeed * c, flowSpeed * s, 0.0f};
  crossVector = {-s, c, 0.0f};
}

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
  p.head = {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, run.random().Range(-1.0f, 1.0f)};
  p.position = PointInView(run.random());
  SizeParticle(p);
  ColourParticle(p);
  Orient(p);
}

void DS_FlowConstructor::UpdateParticle(SpriteParticle& p, const SpriteRun& run) const {
  const float s = spread.Mapped();
  const float vx = (flowVector.x * p.head[0] + crossVector.x * p.head[5] * s) * p.scale;
  const float vy = (crossVector.y * p.head[5] * s + flowVector.y * p.head[1]) * p.scale;
  if (!Frozen(p)) {
    p.position.x += run.TimeStep() * vx;
    p.position.y += run.TimeStep() * vy;
  }
  for (const DS_BoundControl& bound : bounds) {
    if (bound.Apply(*this, p, run)) break;
  }
  if (orientation.Get() == kMirroredByX) {
    p.right = {Sign(vx), 0.0f, 0.0f};
    p.up = {0.0f, 1.0f, 0.0f};
  } else if (orientation.Get() == kMirroredByY) {
    p.right = {1.0f, 0.0f, 0.0f};
    p.up = {0.0f, Sign(vy), 0.0f};
  }
  const float f = frequency.Mapped();
  if (f > 0.0f && run.ScaledTime() - p.timers[0] > 1.0f / f) {
    p.timers[0] = run.ScaledTime();
    if (OddDraw(run.random())) p.head[5] = run.random().Range(-1.0f, 1.0f);
  }
  ColourParticle(p);
}

uint32_t DS_FlowConstructor::GetParticleCount(float visibility) const {
  const unsigned int count = particleCount.Get();
  if (count <= 1) return count;
  const float visible = static_cast<float>(count) * std::clamp(visibility, 0.0f, 1.0f);
  return static_cast<uint32_t>(visible);
}

void DS_FlowConstructor::VisitFields(Archive& archive, uint32_t version) {
  Direct(archive, "direction", direction);
  ReadSet(archive, "spread", spread);
  ReadSet(archive, "frequency", frequency);
  archive.Value("flowSpeed", flowSpeed);
  // The flow vector depends on the speed read after the direction.
  if (archive.Loading()) direction.NotifyChanged();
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
