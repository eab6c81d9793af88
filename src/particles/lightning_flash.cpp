#include "particles/lightning_flash.h"

#include <algorithm>
#include <cmath>

#include "document/class_registry.h"
#include "params/param_fields.h"
#include "particles/sprite_math.h"

namespace saverloom {

using namespace sprite_math;

DS_LightingConstructor::DS_LightingConstructor() {
  blendMode.SetValue(1);
  // The pause between flashes: 1.5 to 4.5 seconds.
  timeLine.invisibleDuration.minimum.SetValue(150);
  timeLine.invisibleDuration.maximum.SetValue(450);
  timeLine.fadeStyle.SetValue(1);
}

void DS_LightingConstructor::InitParticle(SpriteParticle& p, const SpriteRun& run) const {
  SizeParticle(p);
  p.position = PointInsideView(p, run.random());
  const std::array<float, 16> turn = RotationZ(run.random().Range(-kPi / 8.0f, kPi / 8.0f));
  const float mirror = OddDraw(run.random()) ? -1.0f : 1.0f;
  p.right = Turn({mirror, 0.0f, 0.0f}, turn);
  p.up = Turn({0.0f, 1.0f, 0.0f}, turn);
  p.brightness = 0.0f;
}

void DS_LightingConstructor::UpdateParticle(SpriteParticle& p, const SpriteRun& run) const {
  float& timer = p.timers[0];
  float& wait = p.timers[1];
  if (p.brightness == 0.0f) {
    if (run.LocalTime() - timer > wait) {
      timer = run.LocalTime();
      InitParticle(p, run);
      p.brightness = 1.0f;
      timer = run.ScaledTime();
    }
  } else {
    p.brightness -= 6.0f * run.TimeStep();
    if (run.ScaledTime() - timer > 0.15f) {
      timer = run.ScaledTime();
      if (OddDraw(run.random())) p.brightness = 1.0f;  // a re-flash
    }
  }
  if (p.brightness < 0.0f) {
    p.brightness = 0.0f;
    timer = run.LocalTime();
    wait = timeLine.invisibleDuration.Duration(run.random());
  }
  ColourParticle(p);
}

void DS_LightingConstructor::VisitFields(Archive& archive, uint32_t) {
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_LightingConstructor)

}  // namespace saverloom
