/*
 * Plants sprites along the view's bottom edge and bends them with a sine wave. InitParticle stores
 * the root x in head[5] and a phase offset in head[4]; UpdateParticle derives the shear and the
 * centre afresh from them, so no error builds up.
 */
#include "particles/grass.h"

#include <algorithm>
#include <cmath>

#include "document/class_registry.h"
#include "params/param_fields.h"
#include "particles/sprite_math.h"

namespace saverloom {

using namespace sprite_math;

DS_GrassConstructor::DS_GrassConstructor() { timeLine.fadeStyle.SetValue(1); }

void DS_GrassConstructor::InitParticle(SpriteParticle& p, const SpriteRun& run) const {
  p.position.x = run.random().Range(ViewLeft(), ViewRight());
  // Needs the half height that CreateParticle has already set through SizeParticle.
  p.position.y = ViewBottom() - p.halfHeight;
  p.head[5] = p.position.x;  // the root
  p.head[4] = run.random().Range(0.0f, kPi / 2.0f);
  p.right = {OddDraw(run.random()) ? -1.0f : 1.0f, 0.0f, 0.0f};
}

void DS_GrassConstructor::UpdateParticle(SpriteParticle& p, const SpriteRun& run) const {
  const float width = View().width > 0.0f ? View().width : 1.0f;
  const float s = std::sin(run.ScaledTime() + p.head[4] + 2.0f * kPi * p.position.x / width) * swayAmplitude + 90.0f;
  // Equals the tangent of the sway angle: 10 degrees gives cot(80) = 0.176.
  const float k = Cotangent(180.0f - s);
  p.up = {k, 1.0f, 0.0f};  // a shear: the blade bends, the root stays put
  // The centre moves against the shear, so centre plus halfHeight times up is again the root on
  // the bottom edge.
  p.position.x = p.head[5] - p.halfHeight * k;
  ColourParticle(p);
}

uint32_t DS_GrassConstructor::ApplyFade(uint32_t argb, float visibility) const {
  return timeLine.fadeStyle.Get() == 1 ? DS_BaseSpriteProp::ApplyFade(argb, visibility) : argb;
}

void DS_GrassConstructor::VisitFields(Archive& archive, uint32_t) {
  archive.Value("swayAmplitude", swayAmplitude);
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_GrassConstructor)

}  // namespace saverloom
