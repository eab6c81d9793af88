/*
 * Starts and moves the particles of two sprite systems, sheared beams and pulsing points, and
 * registers both classes. InitParticle draws the start values from the run's generator;
 * UpdateParticle then moves the particle by head[3] and head[4], its speeds along x and y, and
 * passes it to TwinkleStep and ColourParticle. Changing the order of the random draws changes the
 * picture a given generator state produces.
 */
#include "particles/rays_and_sparkles.h"

#include <algorithm>
#include <cmath>

#include "document/class_registry.h"
#include "params/param_fields.h"
#include "particles/sprite_math.h"

namespace saverloom {

using namespace sprite_math;

void DS_GodRayConstructor::InitParticle(SpriteParticle& p, const SpriteRun& run) const {
  p.head[3] = run.random().Range(-10.0f, 10.0f);
  p.head[4] = 0.0f;
  p.position = {run.random().Range(ViewLeft(), ViewRight()), (ViewBottom() - ViewTop()) * 0.5f, 0.0f};
  p.halfWidth = static_cast<float>(baseSize.Get()) * 0.5f;
  p.halfHeight = View().height * 0.5f;
  const float angle = static_cast<float>(rayAngle.Get());
  // Leans the beam by moving its up axis along x, with y held at 1 so its height does not change.
  // A rayAngle of 80 gives Cotangent(100), about -0.18.
  p.up = {Cotangent(angle < 180.0f ? 180.0f - angle : 360.0f - angle), 1.0f, 0.0f};
  p.brightness = run.random().Range(0.0f, 1.0f);
}

void DS_GodRayConstructor::UpdateParticle(SpriteParticle& p, const SpriteRun& run) const {
  // Once more than a quarter unit of scaled time has passed, an odd draw gives a new sideways
  // speed; an even one leaves the old.
  if (run.ScaledTime() - p.timers[0] > 0.25f) {
    p.timers[0] = run.ScaledTime();
    if (OddDraw(run.random())) {
      p.head[3] = run.random().Range(-10.0f, 10.0f);
      p.head[4] = p.head[5] = 0.0f;
    }
  }
  p.position.x += run.TimeStep() * p.head[3];
  p.position.y += run.TimeStep() * p.head[4];
  TwinkleStep(p, true, run);
  ColourParticle(p);
}

void DS_SparkleConstructor::InitParticle(SpriteParticle& p, const SpriteRun& run) const {
  p.head[3] = run.random().Range(-25.0f, 25.0f);
  p.head[4] = run.random().Range(-25.0f, 25.0f);
  p.position = PointInView(run.random());
  p.brightness = run.random().Range(0.0f, 1.0f);
}

void DS_SparkleConstructor::UpdateParticle(SpriteParticle& p, const SpriteRun& run) const {
  p.position.x += run.TimeStep() * p.head[3];
  p.position.y += run.TimeStep() * p.head[4];
  TwinkleStep(p, true, run);
  ColourParticle(p);
  // At baseSize 40 and scale 1, brightness 0 gives a quad 20 wide and brightness 1 one 40 wide.
  const float size = static_cast<float>(baseSize.Get()) * p.scale * 0.5f;
  p.halfWidth = p.halfHeight = 0.5f * size * (1.0f + p.brightness);  // pulses, stays square
}

void DS_GodRayConstructor::VisitFields(Archive& archive, uint32_t) {
  Direct(archive, "rayAngle", rayAngle);
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

void DS_SparkleConstructor::VisitFields(Archive& archive, uint32_t) {
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_GodRayConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_SparkleConstructor)

}  // namespace saverloom
