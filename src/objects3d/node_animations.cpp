/*
 * Moves scene nodes frame by frame: butterflies with beating wings, a clock with its hands, and
 * copies that drift across the view. The Apply methods build node.world from row-vector matrices,
 * so the leftmost factor acts on the model first. A butterfly body computes the poses that its two
 * wings then use, so it has to be applied before them. The stream step moves only a placement
 * matrix, and the leaf fall turns that into the node's world. Callbacks on the settings keep
 * scales and rectangles current between frames.
 */
#include "objects3d/node_animations.h"

#include <cmath>

#include "drawing/layer_globals.h"
#include "params/random.h"

namespace saverloom {

namespace {

using gfx::Matrix;
using gfx::MatrixRotationX;
using gfx::MatrixRotationY;
using gfx::MatrixRotationZ;
using gfx::MatrixScaling;
using gfx::MatrixTranslation;

float Unit(Random& random) { return random.Unit(); }
bool OddDraw(Random& random) { return (random.Next() & 1) != 0; }
// Degrees to radians as the animations convert them.
float Radians(float degrees) { return degrees * 2.0f * 3.1415927f / 360.0f; }
// Turning angles only grow; keeping them within one turn keeps their precision.
void WrapTurn(float& degrees) { degrees = std::remainder(degrees, 360.0f); }

}  // namespace

// ---- Ramp

void Ramp::Step(float dt) {
  // At rest nothing moves, and the clamps below land exactly on the target. Callers depend on that
  // when they compare current with target for equality.
  if (current == target) return;
  current += dt * rate;
  if (rate > 0.0f && current > target) current = target;
  if (rate < 0.0f && current < target) current = target;
}

// A newRate of 0 keeps the present speed. Only the size of a rate counts, since the sign is taken
// from the direction: from 10 to -180 at 350 gives a rate of -350.
void Ramp::Retarget(float newTarget, float newRate) {
  if (newRate != 0.0f) rate = newRate;
  target = newTarget;
  rate = current < target ? std::fabs(rate) : -std::fabs(rate);
}

// ---- AC_Butterfly

AC_Butterfly::AC_Butterfly(DS_ButterflyConstructor& owner, UnitContext& unit, const MotionClock& clock)
    : DS_AnimationBase(unit),
      description(&owner),
      motion(&clock),
      unclaimed_{std::make_unique<AC_ButterflyWing>(), std::make_unique<AC_ButterflyWing>()} {
  // Apply writes through these raw pointers, so both wings must outlive the body's last Apply.
  wingL = unclaimed_[0].get();
  wingR = unclaimed_[1].get();
  position = description->RandomPoint(random());
  const float start = random().Range(0.0f, 360.0f);
  heading = {start, start, 350.0f};
  tilt = MatrixRotationX(0.17453294f);  // 10 degrees
  mirror = MatrixScaling(-1.0f, 1.0f, 1.0f);
  AttachValueCallback(controls_, this, &AC_Butterfly::OnSizeChanged, owner.objectSize);
}

void AC_Butterfly::Apply(TransformNode& node) {
  const float dt = motion->scaledStep;
  const float now = motion->accumulated;
  Matrix world = MatrixRotationY(Radians(heading.current)) * node.local;
  // Negative while the heading still has to grow. Turns within 5 degrees of their target start no
  // new roll.
  const float off = heading.current - heading.target;
  if (off < -5.0f) {
    bank.Retarget(25.0f, 0.0f);  // roll into the turn
  } else if (off > 5.0f) {
    bank.Retarget(-25.0f, 0.0f);
  }
  // Below a speed of 100 the body pitches, more so the slower it flies: at 40 the angle is (1 -
  // 0.4) * 15 = 9 degrees.
  if (speed.current < 100.0f) world = MatrixRotationX(Radians((1.0f - speed.current / 100.0f) * 15.0f)) * world;
  world = tilt * world;
  world = MatrixRotationZ(Radians(bank.current)) * world;
  // A roll that has reached its target heads back to level. During a longer turn the test above
  // sets 25 or -25 again next frame, so the roll hovers near that value.
  if (bank.current == bank.target) bank.Retarget(0.0f, 0.0f);

  // Wing beat: up quickly, down faster; the body bobs against the wings.
  wingAngle += dt * 7.0f * wingSpeed;
  if (wingAngle > wingMax) wingSpeed = -160.0f;
  if (wingAngle < wingMin) wingSpeed = 100.0f;
  world = MatrixTranslation(0.0f, wingAngle * -3.0f / 45.0f, 0.0f) * world;
  wingL->pose = MatrixRotationZ(Radians(wingAngle));
  // The right wing takes the same rotation and is then mirrored in x, which also reverses its
  // triangles. That is why the two winding flags test opposite signs of the angle.
  wingR->pose = MatrixRotationZ(Radians(wingAngle)) * mirror;
  wingL->winding = wingAngle > 0.0f;
  wingR->winding = wingAngle < 0.0f;

  // Flight in the picture plane: forward along the heading, climb downward when positive.
  gfx::Vec3 velocity = gfx::Vec3TransformNormal({speed.current, 0.0f, 0.0f}, MatrixRotationY(Radians(heading.current)));
  // Only the x part of the rotated vector is kept, so heading 0 flies right, 180 flies left and
  // headings near 90 hardly advance. At speed 200 and heading 60, x moves 100 units per second.
  velocity.y = climb.current;
  position.x += velocity.x * dt;
  position.y += velocity.y * dt;
  position.z = 0.0f;
  world = world * MatrixTranslation(position.x, position.y, position.z);
  // The ramps advance after the pose and position are computed, so a new target first shows in the
  // next frame.
  climb.Step(dt);
  bank.Step(dt);
  heading.Step(dt);
  speed.Step(dt);

  // Back toward the placement rectangle.
  if (position.y < description->GetTopPixels()) {
    wantedMode = 1;
    climb.Retarget(100.0f, 0.0f);
  } else if (position.y > description->GetBottomPixels()) {
    wantedMode = 0;
    climb.Retarget(-190.0f, 0.0f);
  }
  if (position.x < description->GetLeftPixels()) {
    heading.Retarget(0.0f, 350.0f);
    speed.Retarget(300.0f, 0.0f);
  } else if (position.x > description->GetRightPixels()) {
    heading.Retarget(-180.0f, 350.0f);
    speed.Retarget(300.0f, 0.0f);
  }

  if (wingMode != wantedMode) {
    if (wantedMode == 1) {  // glide once the wings are up
      wingMax = 0.0f;
      // Until the wings pass half of wingMin the modes differ and no new decision is drawn. The
      // beat then slows to a hundredth, for example from -160 to -1.6.
      if (wingAngle < wingMin * 0.5f) {
        wingMode = 1;
        wingSpeed = -std::fabs(wingSpeed) / 100.0f;
      }
    } else {
      wingMode = 0;
      // Restores the symmetric beat range that gliding had cut off at 0.
      wingMax = -wingMin;
      wingSpeed = speed.current > 20.0f ? random().Range(-160.0f, speed.current / 3.0f - 50.0f) : 160.0f;
    }
  } else if (now - lastDecision > 0.25f) {
    switch (random().Next() % 5) {
      case 0:
        wantedMode = 0;
        climb.Retarget(random().Range(-190.0f, 0.0f), 0.0f);
        break;
      case 1:
        wantedMode = 1;
        climb.Retarget(random().Range(100.0f, 150.0f), 0.0f);
        break;
      case 2:
        wantedMode = 0;
        speed.Retarget(random().Range(-25.0f, 300.0f), 0.0f);
        break;
      default:
        if (wingMode == 0 && heading.current == heading.target) {
          const float turnRate = random().Range(50.0f, 350.0f);
          const float target = OddDraw(random()) ? random().Range(-25.0f, 25.0f) : random().Range(155.0f, 205.0f);
          heading.Retarget(target, turnRate);
        }
        break;
    }
    lastDecision = now;
  }
  // Size acts before everything else, so it scales the model but not the bobbing or the distance
  // flown.
  node.world = sizeMatrix * world;
}

void AC_ButterflyWing::Apply(TransformNode& node) {
  node.world = node.local * pose;
  node.winding = winding;
}

void AC_Butterfly::OnSizeChanged(unsigned int size) {
  // The setting is a percentage: 150 gives a scale of 1.5.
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

// The placement comes last, so the size does not scale the clock's position.
void AC_Static::Apply(TransformNode& node) { node.world = scale * node.local * place; }

// ---- AC_ClockArrow

float AC_ClockArrow::AngleFor(bool hourHand, const LocalTime& time) {
  const auto minutes = static_cast<float>(time.minutes);
  // At 15:30 the hour hand stands at (3 + 0.5) * 30 = 105 degrees. The other hand creeps with the
  // seconds: 30 minutes 15 seconds give 30.25 * 6 = 181.5.
  if (hourHand) return (static_cast<float>(time.hours % 12) + minutes / 60.0f) * 30.0f;
  return (static_cast<float>(time.seconds) / 60.0f + minutes) * 6.0f;
}

void AC_ClockArrow::Apply(TransformNode& node) {
  LocalTime now;
  // When the time cannot be read, the hand keeps its last angle.
  if (ReadLocalTime(now)) angle = AngleFor(kind, now);
  node.world = node.local * MatrixRotationY(Radians(angle));
}

// The sides follow from the centre (extra1, extra2) and half alone, so repeating the call writes
// the same values. Halving is done in integers: size 101 gives half 50 and sides 100 apart.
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

DS_SreamAnim::DS_SreamAnim(const FlowGroup& group, UnitContext& unit, const float& clock)
    : DS_AnimationBase(unit), flow(&group), clock_(&clock) {
  const LayerGlobals& view = this->view();
  const float x = random().Range(0.0f, view.width);
  const float y = random().Range(0.0f, view.height);
  place = MatrixTranslation(x, y, 0.0f);
  wander = random().Range(-1.0f, 1.0f);
  speedFactor = 0.07f + Unit(random()) * 0.06f;
}

DS_LeafFallAnim::DS_LeafFallAnim(const FlowGroup& group, UnitContext& unit, const float& clock)
    : DS_SreamAnim(group, unit, clock) {
  for (Turn* spinTurn : {&spinX, &spinY, &spinZ}) {
    const float sign = OddDraw(random()) ? -1.0f : 1.0f;
    spinTurn->rate = sign * (7.0f + Unit(random()) * 3.0f);
    spinTurn->angle = spinTurn->rate;
  }
  for (Turn* swing : {&swingY, &swingX}) {
    // About half the copies get no swing on a given axis: rate and angle are then 0 and stay 0.
    // Spin rates are never 0, with sizes from 7 to 10.
    const float present = OddDraw(random()) ? 1.0f : 0.0f;
    const float sign = OddDraw(random()) ? -1.0f : 1.0f;
    swing->rate = (3.0f + Unit(random()) * 4.0f) * present * sign;
    swing->angle = swing->rate;
  }
}

void DS_SreamAnim::Apply(TransformNode& /*node*/) {
  const float t = *clock_;
  // The absolute value keeps copies moving forward if the clock jumps back, and the cap below
  // stops a long pause from throwing them across the view.
  step = std::fabs(t - lastTime);
  lastTime = t;
  if (step > 0.2f) step = 0.2f;
  const LayerGlobals& view = this->view();
  const float w = view.width, h = view.height;
  const float half = static_cast<float>(flow->leafSize.Get()) * 0.5f;
  const float speed = static_cast<float>(flow->speed.Get());
  // Sideways share of the motion: sway 50 with wander 0.5 gives 0.5, half as much across as along.
  const float aside = static_cast<float>(flow->sway.Get()) * 0.02f * wander;
  const auto& along = flow->direction.along;
  const auto& across = flow->direction.across;
  const float distance = speed * speedFactor * step * 50.0f;
  const float vx = (along[0] + aside * across[0]) * distance;
  const float vy = (along[1] + aside * across[1]) * distance;
  float& x = place.m[3][0];
  float& y = place.m[3][1];
  // Past an edge by more than half its size, the copy comes back in at the opposite one.
  if (vy > 0.0f && y > h + half) {
    x = random().Range(0.0f, w);
    y = -half;
  } else if (vy < 0.0f && y < -half) {
    x = random().Range(0.0f, w);
    y = h + half;
  } else if (vx > 0.0f && x > w + half) {
    x = -half;
    y = random().Range(0.0f, h);
  } else if (vx < 0.0f && x < -half) {
    x = w + half;
    y = random().Range(0.0f, h);
  } else {
    x += vx;
    y += vy;
  }
  // Gusts: now and then the sideways wander may change; a gust rate of 0 never changes it.
  const unsigned int gusts = flow->gustRate.Get();
  // Higher speed or gust rate shortens the wait: speed 50 and rate 20 need 5 * seconds > 5, so
  // just over one second. The timer restarts even if the draw keeps the old wander.
  if (gusts != 0 && (t - lastTurn) * speed * 0.1f > 100.0f / static_cast<float>(gusts)) {
    lastTurn = t;
    if (OddDraw(random())) wander = random().Range(-1.0f, 1.0f);
  }
}

void DS_LeafFallAnim::Apply(TransformNode& node) {
  // Has to run first, because it sets the step used by the turns below and moves `place`.
  DS_SreamAnim::Apply(node);
  // Scaled so that the bounding sphere is leafSize across; a mesh without size stays invisible.
  const float k = node.radius > 0.0f ? static_cast<float>(flow->leafSize.Get()) * 0.5f / node.radius : 0.0f;
  const float spinStep = step * static_cast<float>(flow->spin.Get()) * 0.4f;
  const float swingStep = step * static_cast<float>(flow->sway.Get()) * 0.4f;
  for (Turn* turn : {&spinX, &spinY, &spinZ}) {
    turn->angle += turn->rate * spinStep;
    WrapTurn(turn->angle);
  }
  for (Turn* turn : {&swingY, &swingX}) {
    turn->angle += turn->rate * swingStep;
    WrapTurn(turn->angle);
  }
  // Spin turns the leaf about its own origin. The shift of 50 in z comes before the swing, so the
  // swing carries the leaf along an arc around `place` instead of only tilting it.
  const Matrix m = MatrixScaling(k, k, k) * MatrixRotationX(Radians(spinX.angle)) * MatrixRotationZ(Radians(spinZ.angle)) *
                   MatrixRotationY(Radians(spinY.angle)) * MatrixTranslation(0.0f, 0.0f, 50.0f) *
                   MatrixRotationY(Radians(swingY.angle)) * MatrixRotationX(Radians(swingX.angle)) * place;
  node.world = node.local * m;
}

}  // namespace saverloom
