/*
 * Checks what effects have in common: a stored description with a placement, speed and time line,
 * and the runtime that plays it. The placement exists twice, as fractions of the view and as
 * pixels; binding to a view computes pixels from fractions, and a later pixel change updates the
 * fractions. Speed scales the steps of a MotionClock, while each runtime advances a time-line
 * clock of its own. The stream tests read an old layout and write the newest one back.
 */
#include <gtest/gtest.h>

#include "effect/effect_bases.h"
#include "params/random.h"
#include "support/document_fixtures.h"

namespace saverloom {
namespace {

// The smallest concrete description: it adds nothing, so the tests see the base class's behaviour
// alone.
class Placed final : public DS_ViewObjCtrl {
 public:
  SL_CLONEABLE(Placed)
};

using ViewSize = test::TestUnit;

TEST(ViewObjCtrlTest, BindingPlacesTheWholeView) {
  ViewSize view(1024, 768);
  Placed p;
  EXPECT_EQ(p.placement.right.Get(), 0);  // in no view yet
  p.BindView(view.view());
  EXPECT_EQ(p.placement.left.Get(), 0);
  EXPECT_EQ(p.placement.right.Get(), 1024);
  EXPECT_EQ(p.placement.bottom.Get(), 768);
  EXPECT_FLOAT_EQ(p.normRight, 1.0f);
  EXPECT_EQ(p.speed.Get(), 50u);
}

// The fractions are set before binding, so BindView has to turn them into pixels: 0.25 * 1024 =
// 256, 0.75 * 1024 = 768 and 0.5 * 768 = 384.
TEST(ViewObjCtrlTest, ABoundCopyComputesPixelsFromFractions) {
  ViewSize view(1024, 768);
  Placed p;
  p.normLeft = 0.25f;
  p.normRight = 0.75f;
  p.normTop = 0.0f;
  p.normBottom = 0.5f;
  auto clone = p.Clone();
  clone->BindView(view.view());
  auto& c = static_cast<Placed&>(*clone);
  EXPECT_EQ(c.placement.left.Get(), 256);
  EXPECT_EQ(c.placement.right.Get(), 768);
  EXPECT_EQ(c.placement.top.Get(), 0);
  EXPECT_EQ(c.placement.bottom.Get(), 384);
  // The clone's own callbacks keep its fractions in step; the original is untouched.
  c.placement.right.SetValue(512);
  // The pixel change travels back as 512 / 1024 = 0.5.
  EXPECT_FLOAT_EQ(c.normRight, 0.5f);
  EXPECT_FLOAT_EQ(p.normRight, 0.75f);
}

// With a view of 0 by 0, working fractions back from pixels would be 0 / 0, so they must keep
// their values.
TEST(ViewObjCtrlTest, NoViewSizeLeavesFractionsAlone) {
  ViewSize view(0, 0);
  Placed p;
  p.BindView(view.view());
  EXPECT_FLOAT_EQ(p.normRight, 1.0f);
  EXPECT_FLOAT_EQ(p.normBottom, 1.0f);
}

struct ClockCase {
  unsigned int speed;
  float t;
  float expectedScaled;
  float expectedRaw;
};

TEST(MotionClockTest, ClampsAndScalesItsSteps) {
  // Speed 50 is factor 1 and 100 is factor 2. The scaled step is limited to 0.2 before the factor
  // applies, so 5 s at speed 100 gives 0.2 * 2 = 0.4; the raw step has its own limit of 0.1 and
  // ignores speed.
  const ClockCase cases[] = {
      {50, 0.05f, 0.05f, 0.05f},  {100, 0.05f, 0.1f, 0.05f}, {0, 0.05f, 0.0f, 0.05f},
      {50, 5.0f, 0.2f, 0.1f},     {100, 5.0f, 0.4f, 0.1f},
  };
  for (const auto& c : cases) {
    // A fresh clock for each row, so the accumulated time equals that row's single step.
    MotionClock clock;
    clock.Advance(c.t, c.speed);
    EXPECT_NEAR(clock.scaledStep, c.expectedScaled, 1e-6) << c.speed << " " << c.t;
    EXPECT_NEAR(clock.rawStep, c.expectedRaw, 1e-6);
    EXPECT_NEAR(clock.accumulated, c.expectedScaled, 1e-6);
  }
}

// Does nothing when drawn or advanced, which leaves only the base class's time line to observe.
class Runtime final : public DS_ABObj {
 public:
  Runtime(UnitContext& unit) : DS_ABObj(std::make_unique<Placed>(), unit) {}
  void Render(DS_2D_Light&) override {}
  void AdvanceTime(float) override {}
};

// Two runtimes of one description keep their own time lines; a reset starts one over.
TEST(EffectRuntimeTest, EachRuntimeKeepsItsOwnTimeLine) {
  UnitContext unit;
  Runtime a(unit), b(unit);
  EXPECT_FLOAT_EQ(a.AdvanceTimeLine(3.0f), 3.0f);
  EXPECT_FLOAT_EQ(a.AdvanceTimeLine(3.5f), 3.5f);
  EXPECT_FLOAT_EQ(b.AdvanceTimeLine(1.0f), 1.0f);
  // The last time must return to 0 with the local time, since the next step is measured from it.
  a.Reset();
  EXPECT_FLOAT_EQ(a.timeLineClock().localTime, 0.0f);
  EXPECT_FLOAT_EQ(a.timeLineClock().lastTime, 0.0f);
  EXPECT_FLOAT_EQ(b.timeLineClock().localTime, 1.0f);
}

TEST(ViewObjCtrlTest, RandomPointAndScreenQuadUseThePlacement) {
  ViewSize view(1000, 500);
  Placed p;
  p.normLeft = 0.1f;
  p.normRight = 0.2f;
  p.normTop = 0.5f;
  p.normBottom = 1.0f;
  p.BindView(view.view());
  Random random;
  random.Seed(1);
  const Vector3 point = p.RandomPoint(random);  // draws 41, then 18467
  // Each draw is divided by 32767 and spread over the placement, x before y: about 100.13 and
  // 390.90 here. Drawing y first would change the point for the same seed.
  EXPECT_NEAR(point.x, 100.0f + 41.0f / 32767.0f * 100.0f, 1e-3);
  EXPECT_NEAR(point.y, 250.0f + 18467.0f / 32767.0f * 250.0f, 1e-3);
  Quad4 q;
  p.GetScreenQuad(q);
  // Corner 0 is bottom left and corner 3 top right. The last two numbers follow the corner, 0 to 1
  // from left to right and from top to bottom.
  EXPECT_EQ(q[0], (QuadVertex{100, 500, 1, 0, 1}));
  EXPECT_EQ(q[3], (QuadVertex{200, 250, 1, 1, 0}));
}

TEST(ViewObjCtrlTest, StreamFormVersionOneHasNoSpeedAndEffectBaseOneNoTimeLine) {
  ViewSize view(800, 600);
  test::FrameBuilder frame("DS_ViewObjCtrl", 1);
  // The order is the format: six integers from the left edge to extra2, four fractions, the flag,
  // and then the base class's part under its own tag and version.
  frame.Int(10).Int(20).Int(30).Int(40).Int(5).Int(6);
  frame.Float(0.1f).Float(0.2f).Float(0.3f).Float(0.4f).Bool(true);
  frame.Tag("DS_ABObj_Constructor", 1).String(u"Old effect");
  Placed p;
  p.timeLine.mode.Ref() = 0;
  test::ReadInto(p, frame.bytes());
  EXPECT_EQ(p.placement.left.Get(), 10);
  EXPECT_EQ(p.placement.extra2.Get(), 6);
  EXPECT_FLOAT_EQ(p.normBottom, 0.4f);  // read directly: no callback overwrote it
  EXPECT_TRUE(p.viewFlag);
  EXPECT_EQ(p.speed.Get(), 50u);
  EXPECT_EQ(p.name, u"Old effect");
  EXPECT_EQ(p.timeLine.fadeInDuration.Get(), 50u);
  EXPECT_FALSE(p.timeLine.wasRead);  // the default time line was kept
}

TEST(ViewObjCtrlTest, NewestLayoutRoundTripsAndShowsInJson) {
  ViewSize view(800, 600);
  Placed p;
  p.name = u"Placed";
  p.speed.Ref() = 70;
  p.viewFlag = true;
  p.timeLine.mode.Ref() = 1;
  const auto bytes = test::WriteFramed(p);
  Placed back;
  test::ReadInto(back, bytes);
  // Comparing the bytes of a second write covers every stored field without naming each one.
  EXPECT_EQ(test::WriteFramed(back), bytes);
  const auto json = test::ObjectJson(p);
  EXPECT_EQ(json["name"], "Placed");
  EXPECT_EQ(json["timeLine"]["mode"], 1);
  EXPECT_EQ(json["fields"]["speed"], 70);
  // The stored 50 is in hundredths of a second.
  EXPECT_EQ(json["timeLine"]["fadeInSeconds"], 0.5);
}

}  // namespace
}  // namespace saverloom
