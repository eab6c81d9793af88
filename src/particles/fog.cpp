/*
 * Moves large soft sprites that drift in straight lines, spin slowly and pulse in brightness.
 * InitParticle draws a velocity into head[3] and head[4] and a small rotation into the matrix;
 * UpdateParticle applies both at each step, so the motion state lives in the particle and the
 * constructor itself does not change.
 */
#include "particles/fog.h"

#include <algorithm>
#include <cmath>

#include "document/class_registry.h"
#include "params/param_fields.h"
#include "particles/sprite_math.h"

namespace saverloom {

using namespace sprite_math;

DS_FogConstructor::DS_FogConstructor() {
  twinkleMin = 0.2f;
  twinkleMax = 1.0f;
  transparency.SetValue(50);
  timeLine.fadeStyle.SetValue(1);
}

void DS_FogConstructor::InitParticle(SpriteParticle& p, const SpriteRun& run) const {
  p.position = PointInView(run.random());
  p.head[3] = run.random().Range(-maxSpeedX, maxSpeedX);
  p.head[4] = run.random().Range(-maxSpeedY, maxSpeedY);
  p.brightness = run.random().Range(0.0f, 1.0f);
  // The angle is applied once per update and not scaled by the time step: at the limit of 0.004
  // rad, 60 updates turn the sprite about 14 degrees.
  p.matrix = RotationZ(run.random().Range(-0.004f, 0.004f));
}

void DS_FogConstructor::UpdateParticle(SpriteParticle& p, const SpriteRun& run) const {
  const float dt = run.TimeStep();
  p.position.x += dt * p.head[3];
  p.position.y += dt * p.head[4];
  p.brightness += dt * p.twinkleRate;
  if (p.brightness < twinkleMin) {
    p.brightness = twinkleMin;
    p.twinkleRate = -p.twinkleRate;
  } else if (p.brightness > twinkleMax) {
    p.brightness = twinkleMax;
    p.twinkleRate = -p.twinkleRate;
  }
  // The sign is set, not flipped, so a sprite still outside at the next update keeps heading
  // inwards. Only the centre is tested; the sprite may overhang the edge by half its size.
  if (p.position.y > ViewBottom()) p.head[4] = -std::fabs(p.head[4]);
  if (p.position.y < ViewTop()) p.head[4] = std::fabs(p.head[4]);
  if (p.position.x < ViewLeft()) p.head[3] = std::fabs(p.head[3]);
  if (p.position.x > ViewRight()) p.head[3] = -std::fabs(p.head[3]);
  // The slow spin; kept unit length over hours of turning.
  p.right = Normalized(Turn(p.right, p.matrix), {1.0f, 0.0f, 0.0f});
  p.up = Normalized(Turn(p.up, p.matrix), {0.0f, 1.0f, 0.0f});
  ColourParticle(p);
}

void DS_FogConstructor::VisitFields(Archive& archive, uint32_t) {
  archive.Value("maxSpeedX", maxSpeedX);
  archive.Value("maxSpeedY", maxSpeedY);
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_FogConstructor)

}  // namespace saverloom
