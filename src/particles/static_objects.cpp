/*
 * Defines a sprite placed once in a pixel rectangle and turned by a fixed angle, and a variant
 * that sways like a plant. The runtime calls InitParticle when it creates the particle, which sets
 * its centre, size, colour and axes. The swaying variant then bends the up axis and shifts the
 * position at each update, building on the right axis, half height and matrix left by
 * InitParticle.
 */
#include "particles/static_objects.h"

#include <algorithm>
#include <cmath>

#include "document/class_registry.h"
#include "params/param_fields.h"
#include "particles/sprite_math.h"

namespace saverloom {

using namespace sprite_math;

namespace {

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

}  // namespace

// The centre comes from the rectangle's two extra values, not from its edges. The angle is negated
// and turned into radians, so 90 degrees becomes -pi/2. The matrix is kept in the particle because
// the flower's UpdateParticle turns its leaning axis with it.
void DS_StatObjConstructor::InitParticle(SpriteParticle& p, const SpriteRun&) const {
  const float cx = static_cast<float>(objectRect.extra1.Get()), cy = static_cast<float>(objectRect.extra2.Get());
  p.position = {cx, cy, 0.0f};
  SizeParticle(p);
  ColourParticle(p);
  const std::array<float, 16> q = RotationZ(-static_cast<float>(rotation.Get()) * kPi / 180.0f);
  std::copy(q.begin(), q.end(), p.matrix.begin());
  p.right = Turn({1.0f, 0.0f, 0.0f}, q);
  p.up = Turn({0.0f, 1.0f, 0.0f}, q);
}

Quad4& DS_StatObjConstructor::GetScreenQuad(Quad4& out) const {
  const auto l = static_cast<float>(objectRect.left.Get()), r = static_cast<float>(objectRect.right.Get());
  const auto t = static_cast<float>(objectRect.top.Get()), b = static_cast<float>(objectRect.bottom.Get());
  // Corners run left-bottom, left-top, right-bottom, right-top, the same order as
  // WriteParticleQuad; the last two numbers are texture coordinates.
  out = {QuadVertex{l, b, 1, 0, 1}, QuadVertex{l, t, 1, 0, 0}, QuadVertex{r, b, 1, 1, 1}, QuadVertex{r, t, 1, 1, 0}};
  return out;
}

// Edges count as hits, and the rectangle is tested as stored, before rotation.
bool DS_StatObjConstructor::HitTest(float x, float y) const {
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

// At a sine of 0, s is 90 and k is 0, so the flower stands upright. At a sine of 1 with amplitude
// 1.5, k is cot(88.5), about 0.026, which slants the up axis sideways.
void DS_FlowerConstructor::UpdateParticle(SpriteParticle& p, const SpriteRun& run) const {
  const float s = std::sin(run.ScaledTime() + p.head[4]) * swayAmplitude + 90.0f;
  const float k = Cotangent(180.0f - s);
  p.up = Turn({k, 1.0f, 0.0f}, p.matrix);
  const float cx = static_cast<float>(objectRect.extra1.Get()), cy = static_cast<float>(objectRect.extra2.Get());
  // Moving the centre against the slant cancels it at the quad's v1 edge, so the foot stays still
  // while the opposite edge swings by twice this offset. Starting from the stored centre keeps the
  // offsets from adding up.
  p.position.x = cx - p.right.x * p.halfHeight * k;
  p.position.y = cy - p.right.y * p.halfHeight * k;
  ColourParticle(p);
}

// Visibility changes the colour only under fade style 1, which the constructor sets; other styles
// return it untouched.
uint32_t DS_FlowerConstructor::ApplyFade(uint32_t argb, float visibility) const {
  return timeLine.fadeStyle.Get() == 1 ? DS_BaseSpriteProp::ApplyFade(argb, visibility) : argb;
}

void DS_FlowerConstructor::VisitFields(Archive& archive, uint32_t) {
  archive.Value("swayAmplitude", swayAmplitude);
  VisitBase<DS_StatObjConstructor>(archive, *this);
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_StatObjConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_FlowerConstructor)

}  // namespace saverloom
