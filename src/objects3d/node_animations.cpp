#include "objects3d/node_animations.h"

#include <cmath>

#include "layers/layer_globals.h"
#include "playback/random.h"

namespace saverloom {

namespace {

using gfx::MatrixRotationX;
using gfx::MatrixScaling;
using gfx::MatrixTranslation;

float Unit() { return static_cast<float>(StdRandom()) / 32767.0f; }
bool OddDraw() { return (StdRandom() & 1) != 0; }

}  // namespace

// ---- Ramp

void Ramp::Step(float dt) {
  if (current == target) return;
  current += dt * rate;
  if (rate > 0.0f && current > target) current = target;
  if (rate < 0.0f && current < target) current = target;
}

void Ramp::Retarget(float newTarget, float newRate) {
  if (newRate != 0.0f) rate = newRate;
  target = newTarget;
  rate = current < target ? std::fabs(rate) : -std::fabs(rate);
}

// ---- AC_Butterfly

AC_Butterfly::AC_Butterfly(DS_ButterflyConstructor& owner)
    : description(&owner),
      unclaimed_{std::make_unique<AC_ButterflyWing>(), std::make_unique<AC_ButterflyWing>()} {
  wingL = unclaimed_[0].get();
  wingR = unclaimed_[1].get();
  position = description->RandomPoint();
  const float start = RandomRange(0.0f, 360.0f);
  heading = {start, start, 350.0f};
  tilt = MatrixRotationX(0.17453294f);  // 10 degrees
  mirror = MatrixScaling(-1.0f, 1.0f, 1.0f);
  AttachValueCallback(controls_, this, &AC_Butterfly::OnSizeChanged, description->objectSize);
}

void AC_Butterfly::OnSizeChanged(unsigned int size) {
  const float s = static_cast<float>(size) / 100.0f;
  sizeMatrix = MatrixScaling(s, s, s);
}

// ---- AC_Static

AC_Static::AC_Static(DS_ClockConstructor& owner) : description(&owner) {
  const MediaRectangle& rect = description->clockRect;
  place = MatrixTranslation(static_cast<float>(rect.extra1.Get()), static_cast<float>(rect.extra2.Get()), 0.0f);
  AttachValueCallback(controls_, this, &AC_Static::OnSizeChanged, description->objectSize);
  AttachCallback(controls_, this, &AC_Static::OnRectangleChanged, description->clockRect);
}

void AC_Static::SetSides(int half) {
  MediaRectangle& rect = description->clockRect;
  const int cx = rect.extra1.Get(), cy = rect.extra2.Get();
  rect.left.SetValue(cx - half);
  rect.right.SetValue(half + cx);
  rect.top.SetValue(cy - half);
  rect.bottom.SetValue(half + cy);
}

void AC_Static::OnSizeChanged(unsigned int size) {
  SetSides(static_cast<int>(size / 2));
  const auto s = static_cast<float>(size);
  scale = MatrixScaling(s, s, s);
}

void AC_Static::OnRectangleChanged() {
  SetSides(static_cast<int>(description->objectSize.Get() / 2));
  const MediaRectangle& rect = description->clockRect;
  place = MatrixTranslation(static_cast<float>(rect.extra1.Get()), static_cast<float>(rect.extra2.Get()), 0.0f);
}

// ---- DS_SreamAnim, DS_LeafFallAnim

DS_SreamAnim::DS_SreamAnim(FlowGroup& group) : flow(&group) {
  const LayerGlobals& view = CurrentLayerGlobals();
  const float x = RandomRange(0.0f, view.width);
  const float y = RandomRange(0.0f, view.height);
  place = MatrixTranslation(x, y, 0.0f);
  wander = RandomRange(-1.0f, 1.0f);
  speedFactor = 0.07f + Unit() * 0.06f;
}

DS_LeafFallAnim::DS_LeafFallAnim(FlowGroup& group) : DS_SreamAnim(group) {
  for (Turn* spinTurn : {&spinX, &spinY, &spinZ}) {
    const float sign = OddDraw() ? -1.0f : 1.0f;
    spinTurn->rate = sign * (7.0f + Unit() * 3.0f);
    spinTurn->angle = spinTurn->rate;
  }
  for (Turn* swing : {&swingY, &swingX}) {
    const float present = OddDraw() ? 1.0f : 0.0f;
    const float sign = OddDraw() ? -1.0f : 1.0f;
    swing->rate = (3.0f + Unit() * 4.0f) * present * sign;
    swing->angle = swing->rate;
  }
}

float& FlowClock() {
  static float clock = 0.0f;
  return clock;
}

}  // namespace saverloom
