/*
 * Checks how the moving parts behind the clock, the butterfly and the drifting leaf start out, and
 * how the first two react when their description changes. Ramps are tested alone; the clock face
 * and butterfly body are attached to a description that is then edited while they live. The
 * fixture supplies the view size and the random generator. Where a start is random, a test draws
 * the expected numbers itself, seeds again and then constructs the object, so the order of the
 * draws is part of what is checked.
 */
#include "objects3d/node_animations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "drawing/layer_globals.h"
#include "params/random.h"

namespace saverloom {
namespace {

class NodeAnimationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Googletest builds a new fixture for each test, so seeds and draws do not carry over. These
    // sizes are the factors in the expected positions: a left edge of 0.25 lands at 256.
    unit_.globals.width = 1024.0f;
    unit_.globals.height = 768.0f;
  }

  UnitContext unit_;  // a 1024 x 768 view
  MotionClock motion_;  // the clock a runtime would step
};

struct RampCase {
  const char* label;
  // Initialised as current, target, rate: {50, 50, -250} rests at 50 with a rate pointing down.
  Ramp start;
  // A newRate of 0 keeps the old magnitude: -250 becomes 250 when the target lies above.
  float newTarget, newRate;
  float rateAfter;
  // Steps run on one ramp in sequence, so each expected value builds on the previous one.
  std::vector<std::pair<float, float>> steps;  // dt, current afterwards
};

class NodeAnimationsRampTest : public ::testing::TestWithParam<RampCase> {};

TEST_P(NodeAnimationsRampTest, RetargetThenStep) {
  const auto& c = GetParam();
  Ramp ramp = c.start;
  ramp.Retarget(c.newTarget, c.newRate);
  EXPECT_EQ(ramp.target, c.newTarget);
  EXPECT_EQ(ramp.rate, c.rateAfter);
  for (const auto& [dt, expected] : c.steps) {
    ramp.Step(dt);
    EXPECT_FLOAT_EQ(ramp.current, expected) << "after a step of " << dt;
  }
}

// In the first case 0.1 at rate 250 moves 50 to 75; the next step would reach 150 but is held at
// 100. Going down, 50 falls to -75, and a full further step would give -325 but stops at -190.
// When target and current are equal the rate comes out negative, 5 becoming -5, yet the value
// stays at 20.
INSTANTIATE_TEST_SUITE_P(
    Cases, NodeAnimationsRampTest,
    ::testing::Values(
        // The rate turns toward the target and the ramp stops on it.
        RampCase{"UpwardStopsAtTarget", {50, 50, -250}, 100, 0, 250, {{0.1f, 75}, {0.3f, 100}, {1, 100}}},
        RampCase{"DownwardStopsAtTarget", {50, 50, 250}, -190, 0, -250, {{0.5f, -75}, {1, -190}}},
        // A new rate is taken in magnitude; its sign still points at the target.
        RampCase{"NewRateSignFixed", {0, 0, 50}, 25, -10, 10, {{1, 10}, {2, 25}}},
        RampCase{"TargetEqualsCurrent", {20, 0, 5}, 20, 0, -5, {{1, 20}}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(NodeAnimationsTest, ClockFaceKeepsItsSquareAroundTheCentre) {
  DS_ClockConstructor clock;
  clock.clockRect.left.Ref() = 10;  // whatever the document stored
  clock.clockRect.right.Ref() = 20;
  clock.clockRect.top.Ref() = 30;
  clock.clockRect.bottom.Ref() = 40;
  // extra1 and extra2 hold the centre of the face; the four sides are derived from it and the
  // size.
  clock.clockRect.extra1.Ref() = 512;
  clock.clockRect.extra2.Ref() = 384;
  auto expectSides = [&](int l, int r, int t, int b) {
    EXPECT_EQ(clock.clockRect.left.Get(), l);
    EXPECT_EQ(clock.clockRect.right.Get(), r);
    EXPECT_EQ(clock.clockRect.top.Get(), t);
    EXPECT_EQ(clock.clockRect.bottom.Get(), b);
  };

  {
    AC_Static face(clock);
    // With the default size of 400 the half is 200, so 512 gives 312 and 712, and 384 gives 184
    // and 584.
    expectSides(312, 712, 184, 584);  // the size controller runs when attached
    EXPECT_EQ(face.scale.m[0][0], 400.0f);
    EXPECT_EQ(face.scale.m[2][2], 400.0f);
    EXPECT_EQ(face.place.m[3][0], 512.0f);
    EXPECT_EQ(face.place.m[3][1], 384.0f);

    // 201 / 2 is 100, so the square is 200 wide while the scale below keeps the full 201.
    clock.objectSize.SetValue(201);  // integer halving
    expectSides(412, 612, 284, 484);
    EXPECT_EQ(face.scale.m[1][1], 201.0f);

    clock.clockRect.extra1.Ref() = 100;
    clock.clockRect.extra2.Ref() = 200;
    // One notification covers both centre edits. The half is still 100, which puts the sides at 0,
    // 200, 100 and 300.
    clock.clockRect.NotifyChanged();
    expectSides(0, 200, 100, 300);
    EXPECT_EQ(face.place.m[3][0], 100.0f);
    EXPECT_EQ(face.place.m[3][1], 200.0f);
  }
  // Gone with the face: later changes reach nothing.
  clock.objectSize.SetValue(50);
  clock.clockRect.NotifyChanged();
  // A controller still attached would have used the new size of 50 and moved the sides to 75, 125,
  // 175 and 225.
  expectSides(0, 200, 100, 300);
}

TEST_F(NodeAnimationsTest, ClockFaceOnACloneFollowsTheClone) {
  DS_ClockConstructor original;
  original.clockRect.extra1.Ref() = 500;
  original.clockRect.extra2.Ref() = 400;
  auto copy = original.Clone();
  auto& clone = dynamic_cast<DS_ClockConstructor&>(*copy);
  AC_Static face(clone);
  clone.objectSize.SetValue(100);
  // 500 - 50 for the left side and 400 + 50 for the bottom happen to give the same number.
  EXPECT_EQ(clone.clockRect.left.Get(), 450);
  EXPECT_EQ(clone.clockRect.bottom.Get(), 450);
  EXPECT_EQ(original.clockRect.left.Get(), 0);
  original.objectSize.SetValue(300);
  // Had the face listened to the original, its size of 300 would have moved this side to 350.
  EXPECT_EQ(clone.clockRect.left.Get(), 450);
  EXPECT_EQ(face.scale.m[0][0], 100.0f);
}

TEST_F(NodeAnimationsTest, ButterflyStartsAtARandomPointAndHeading) {
  DS_ButterflyConstructor description;
  description.normLeft = 0.25f;
  description.normRight = 0.75f;
  description.normTop = 0.5f;
  description.normBottom = 1.0f;

  // Seeding twice with the same number replays the sequence: the first three draws are the
  // expected x, y and heading, and the body must take them in that order.
  unit_.random.Seed(12345);
  const float r1 = static_cast<float>(unit_.random.Next()) / 32767.0f;
  const float r2 = static_cast<float>(unit_.random.Next()) / 32767.0f;
  const float r3 = static_cast<float>(unit_.random.Next()) / 32767.0f;
  unit_.random.Seed(12345);
  description.BindView(unit_.globals);
  AC_Butterfly body(description, unit_, motion_);

  // The edges 0.25 and 0.75 span 512 of the 1024 pixels, starting at 256; vertically 0.5 to 1.0
  // spans 384, starting at 384.
  EXPECT_FLOAT_EQ(body.position.x, 256.0f + r1 * 512.0f);
  EXPECT_FLOAT_EQ(body.position.y, 384.0f + r2 * 384.0f);
  EXPECT_EQ(body.position.z, 0.0f);
  EXPECT_FLOAT_EQ(body.heading.current, r3 * 360.0f);
  // Target and current are equal, so the heading holds still until it is given a new target.
  EXPECT_EQ(body.heading.target, body.heading.current);
  EXPECT_EQ(body.heading.rate, 350.0f);

  EXPECT_EQ(body.climb.current, 50.0f);
  EXPECT_EQ(body.climb.rate, 250.0f);
  EXPECT_EQ(body.bank.rate, 50.0f);
  EXPECT_EQ(body.speed.target, 50.0f);
  EXPECT_EQ(body.speed.rate, 350.0f);
  EXPECT_EQ(body.wingAngle, 0.0f);
  EXPECT_EQ(body.wingSpeed, 100.0f);
  EXPECT_EQ(body.wingMax, 55.0f);
  EXPECT_EQ(body.wingMin, -55.0f);
  EXPECT_EQ(body.wingMode, 0);
  EXPECT_EQ(body.wantedMode, 0);
  // 0.17453294 radians is 10 degrees. The signs of the two sine terms fix the direction of this
  // turn about the x axis.
  EXPECT_FLOAT_EQ(body.tilt.m[1][1], std::cos(0.17453294f));
  EXPECT_FLOAT_EQ(body.tilt.m[1][2], std::sin(0.17453294f));
  EXPECT_FLOAT_EQ(body.tilt.m[2][1], -std::sin(0.17453294f));
  EXPECT_EQ(body.mirror.m[0][0], -1.0f);
  EXPECT_EQ(body.mirror.m[1][1], 1.0f);
  EXPECT_EQ(body.sizeMatrix.m[0][0], 1.0f);  // objectSize 100
  EXPECT_EQ(body.wingL->winding, true);
}

TEST_F(NodeAnimationsTest, ButterflySizeFollowsItsOwnDescription) {
  DS_ButterflyConstructor original;
  auto copy = original.Clone();
  auto& clone = dynamic_cast<DS_ButterflyConstructor&>(*copy);
  // Counted before the body exists, because the comparison at the end must show only what the body
  // added and removed.
  const size_t attachedBefore = clone.objectSize.controls().size();
  {
    AC_Butterfly body(clone, unit_, motion_);
    clone.objectSize.SetValue(150);
    // The size is a percentage: 150 scales all three axes by 1.5, and 100 leaves them at 1.
    EXPECT_EQ(body.sizeMatrix.m[0][0], 1.5f);
    EXPECT_EQ(body.sizeMatrix.m[1][1], 1.5f);
    EXPECT_EQ(body.sizeMatrix.m[2][2], 1.5f);
    original.objectSize.SetValue(300);
    EXPECT_EQ(body.sizeMatrix.m[0][0], 1.5f);
  }
  // The body must detach when destroyed, or a later size change would call into an object that no
  // longer exists.
  EXPECT_EQ(clone.objectSize.controls().size(), attachedBefore);
}

TEST_F(NodeAnimationsTest, WingsAreHandedOverOnce) {
  DS_ButterflyConstructor description;
  AC_Butterfly body(description, unit_, motion_);
  auto left = body.HandOverWing(0);
  auto right = body.HandOverWing(1);
  // Ownership moves to the caller, but the body keeps its plain pointers to the wings, so they are
  // valid only while the new owner holds them.
  EXPECT_EQ(left.get(), body.wingL);
  EXPECT_EQ(right.get(), body.wingR);
  EXPECT_NE(body.wingL, body.wingR);
  EXPECT_EQ(body.HandOverWing(0), nullptr);
}

TEST_F(NodeAnimationsTest, DriftingCopyDrawsItsStartInOrder) {
  FlowGroup flow;
  const float clock = 0.0f;
  unit_.random.Seed(99);
  // Each draw that matters to the order sits in its own statement, since C++ does not fix the
  // order of operands within one expression.
  auto unit = [this] { return static_cast<float>(unit_.random.Next()) / 32767.0f; };
  const float x = unit() * 1024.0f;
  const float y = unit() * 768.0f;
  const float wander = -1.0f + unit() * 2.0f;
  const float speedFactor = 0.07f + unit() * 0.06f;
  float spins[3];
  for (float& spin : spins) {
    const bool negative = (unit_.random.Next() & 1) != 0;
    // The sign bit is drawn before the magnitude, which lies between 7 and 10.
    spin = (negative ? -1.0f : 1.0f) * (7.0f + unit() * 3.0f);
  }
  float swings[2];
  for (float& swing : swings) {
    const float present = (unit_.random.Next() & 1) ? 1.0f : 0.0f;
    const float sign = (unit_.random.Next() & 1) ? -1.0f : 1.0f;
    // The magnitude is drawn even when the swing is absent, so the number of draws does not depend
    // on the outcome.
    swing = (3.0f + unit() * 4.0f) * present * sign;
  }

  unit_.random.Seed(99);
  DS_LeafFallAnim leaf(flow, unit_, clock);
  EXPECT_FLOAT_EQ(leaf.place.m[3][0], x);
  EXPECT_FLOAT_EQ(leaf.place.m[3][1], y);
  EXPECT_EQ(leaf.place.m[3][2], 0.0f);
  EXPECT_FLOAT_EQ(leaf.wander, wander);
  EXPECT_FLOAT_EQ(leaf.speedFactor, speedFactor);
  EXPECT_EQ(leaf.lastTurn, 0.0f);
  EXPECT_EQ(leaf.lastTime, 0.0f);
  // The leaf stores the address of the flow group, not a copy, so the group must outlive it.
  EXPECT_EQ(leaf.flow, &flow);
  EXPECT_FLOAT_EQ(leaf.spinX.rate, spins[0]);
  EXPECT_FLOAT_EQ(leaf.spinY.rate, spins[1]);
  EXPECT_FLOAT_EQ(leaf.spinZ.rate, spins[2]);
  // The Y swing is drawn before the X swing, unlike the spins, which go X, Y, Z.
  EXPECT_FLOAT_EQ(leaf.swingY.rate, swings[0]);
  EXPECT_FLOAT_EQ(leaf.swingX.rate, swings[1]);
  const int next = unit_.random.Next();
  unit_.random.Seed(99);
  // Four single draws, three spins of two and two swings of three make 16; the number after them
  // must match the one drawn after construction.
  for (int i = 0; i < 4 + 6 + 6; ++i) unit_.random.Next();
  EXPECT_EQ(next, unit_.random.Next()) << "a copy draws exactly 16 numbers";
}

TEST_F(NodeAnimationsTest, DriftingCopiesStayInTheirRanges) {
  FlowGroup flow;
  const float clock = 0.0f;
  int swingsAbsent = 0, swingsPresent = 0;
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    unit_.random.Seed(seed);
    DS_LeafFallAnim leaf(flow, unit_, clock);
    EXPECT_GE(leaf.place.m[3][0], 0.0f);
    EXPECT_LE(leaf.place.m[3][0], 1024.0f);
    EXPECT_GE(leaf.place.m[3][1], 0.0f);
    EXPECT_LE(leaf.place.m[3][1], 768.0f);
    EXPECT_GE(leaf.wander, -1.0f);
    EXPECT_LE(leaf.wander, 1.0f);
    EXPECT_GE(leaf.speedFactor, 0.07f);
    // The small margin allows for rounding when 0.07 and 0.06 are added as floats.
    EXPECT_LE(leaf.speedFactor, 0.13f + 1e-6f);
    for (const auto* spin : {&leaf.spinX, &leaf.spinY, &leaf.spinZ}) {
      EXPECT_GE(std::fabs(spin->rate), 7.0f);
      EXPECT_LE(std::fabs(spin->rate), 10.0f);
      EXPECT_EQ(spin->angle, spin->rate);
    }
    for (const auto* swing : {&leaf.swingY, &leaf.swingX}) {
      EXPECT_EQ(swing->angle, swing->rate);
      // An exact comparison works here because an absent swing is a product with 0.
      if (swing->rate == 0.0f) {
        ++swingsAbsent;
      } else {
        ++swingsPresent;
        EXPECT_GE(std::fabs(swing->rate), 3.0f);
        EXPECT_LE(std::fabs(swing->rate), 7.0f);
      }
    }
  }
  // Without both counts above zero, the loop could pass without having tried one of the two kinds.
  EXPECT_GT(swingsAbsent, 0);
  EXPECT_GT(swingsPresent, 0);
}

}  // namespace
}  // namespace saverloom
