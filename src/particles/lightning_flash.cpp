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

void DS_LightingConstructor::InitParticle(SpriteParticle& p, Random& random) const {
  SizeParticle(p);
  p.position = PointInsideView(p, random);
  const std::array<float, 16> turn = RotationZ(random.Range(-kPi / 8.0f, kPi / 8.0f));
  const float mirror = OddDraw(random) ? -1.0f : 1.0f;
  p.right = Turn({mirror, 0.0f, 0.0f}, turn);
  p.up = Turn({0.0f, 1.0f, 0.0f}, turn);
  p.brightness = 0.0f;
}

void DS_LightingConstructor::UpdateParticle(SpriteParticle& p, Random& random) const {
  float& timer = p.timers[0];
  float& wait = p.timers[1];
  if (p.brightness == 0.0f) {
    if (LocalTime() - timer > wait) {
      timer = LocalTime();
      InitParticle(p, random);
      p.brightness = 1.0f;
      timer = ScaledTime();
    }
  } else {
    p.brightness -= 6.0f * TimeStep();
    if (ScaledTime() - timer > 0.15f) {
      timer = ScaledTime();
      if (OddDraw(random)) p.brightness = 1.0f;  // a re-flash
    }
  }
  if (p.brightness < 0.0f) {
    p.brightness = 0.0f;
    timer = LocalTime();
    wait = timeLine.invisibleDuration.Duration(random);
  }
  ColourParticle(p);
}

void DS_LightingConstructor::VisitFields(Archive& archive, uint32_t) {
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_LightingConstructor)

}  // namespace saverloom
