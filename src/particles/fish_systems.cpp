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
  if (run.LocalTime() - p.timers[0] > 1.0f) {
    p.timers[0] = run.LocalTime();
    if (OddDraw(run.random())) {
      const float sign = Sign(vx);
      vx = std::fabs(run.random().Range(-maxSpeedX, maxSpeedX)) * sign;
      vy = run.random().Range(-maxSpeedY, maxSpeedY);
      p.head[5] = 0.0f;
    }
  }
  ColourParticle(p);
}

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
