// Smoke: emission from the origin at its rate and the puffs' flight.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "generators/smoke.h"
#include "params/random.h"

namespace saverloom {
namespace {

// ---- emission ----

DS_Smoke EmittingSmoke(unsigned int rate) {
  DS_Smoke smoke;
  smoke.emissionRate.SetValue(rate);
  smoke.lifetime.SetValue(2500);  // 100 units: nothing dies during the test
  smoke.speed.SetValue(50);
  return smoke;
}

// A smoke runtime on a unit without a device, not prepared (so nothing is emitted yet).
class BareSmoke {
 public:
  explicit BareSmoke(const DS_Smoke& smoke) : run(CloneAs(smoke), unit) {}
  DS_TimeLineControl& timeLine() { return run.description().timeLine; }
  UnitContext unit;
  SmokeRuntime run;
};

TEST(EmittedParticles, RateTenEmitsTenPerUnitAndHalfAsManyAtHalfVisibility) {
  BareSmoke smoke(EmittingSmoke(10));
  for (int i = 0; i < 100; ++i) smoke.run.Emit(0.05f);  // five units
  EXPECT_NEAR(static_cast<double>(smoke.run.emitted().size()), 50.0, 1.0);

  // Half visibility: a fading time-line segment at its middle.
  DS_Smoke half = EmittingSmoke(10);
  half.timeLine.mode.Ref() = 2;
  ASSERT_TRUE(half.timeLine.AddSegment({0.0f, 100.0f, 0.0f, 0.0f}));
  BareSmoke halfRun(half);
  halfRun.run.timeLineClock().segmentTime = 50.0f;  // fade-out from 0 to 100: factor 0.5 at 50
  ASSERT_NEAR(halfRun.run.Visibility(), 0.5f, 1e-3);
  for (int i = 0; i < 100; ++i) halfRun.run.Emit(0.05f);
  EXPECT_NEAR(static_cast<double>(halfRun.run.emitted().size()), 25.0, 1.0);
}

TEST(EmittedParticles, NothingIsOwedForTimeSpentInvisible) {
  DS_Smoke invisible = EmittingSmoke(10);
  invisible.timeLine.mode.Ref() = 1;  // a fresh mode-1 time line starts invisible
  BareSmoke smoke(invisible);
  ASSERT_EQ(smoke.run.Visibility(), 0.0f);
  for (int i = 0; i < 10000; ++i) smoke.run.Emit(0.2f);
  EXPECT_TRUE(smoke.run.emitted().empty());
  smoke.timeLine().mode.Ref() = 0;  // visible again: the steady rate, not a burst
  smoke.run.Emit(0.1f);
  EXPECT_LE(smoke.run.emitted().size(), 3u);
}

TEST(EmittedParticles, AHugeRateStopsAtTheLimit) {
  BareSmoke smoke(EmittingSmoke(4000000000u));
  smoke.run.Emit(0.2f);
  EXPECT_EQ(smoke.run.emitted().size(), OriginGeneratorRuntime::kMaxEmitted);
}

TEST(EmittedParticles, SmokeLeavesUpwardsAndDriftsWithTheWind) {
  DS_Smoke smoke = EmittingSmoke(10);
  smoke.origin.Ref() = {100, 200, 0};
  smoke.sector.SetValue(90);
  smoke.lifetime.SetValue(25);  // one unit
  smoke.wind.SetValue(100);     // +100 px / unit²
  OriginParticle p = BareSmoke(smoke).run.CreateParticle();
  EXPECT_NEAR(p.velocity.x, 0.0f, 1e-3);
  EXPECT_NEAR(p.velocity.y, -100.0f, 1e-3);
  EXPECT_EQ(p.acceleration.x, 100.0f);
  for (int i = 0; i < 10; ++i) p.RunBehaviours(0.05f);  // half a unit
  EXPECT_NEAR(p.position.y, 200 - 50, 1e-2);
  EXPECT_NEAR(p.position.x, 100 + 0.5f * 100 * 0.25f, 1e-2);
  EXPECT_GT(p.alpha, 0.0f);
  EXPECT_NEAR(p.size, 1.0f, 1e-4);
}

}  // namespace
}  // namespace saverloom
