// Fireworks: sparks launched continuously or in one burst per visible period, and fades.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "generator_test_support.h"
#include "generators/fireworks.h"

namespace saverloom {
namespace {

TEST_F(GeneratorRuntimeTest, FireworkContinuousModeLaunchesASparkEveryIntervalAndTheyLiveHalfAUnit) {
  DS_FireworkSimple firework;
  firework.launchRate.Ref() = 10;  // every 0.05
  firework.sparkSize.Ref() = 4;
  firework.sparkSpeed.SetValue(10);
  firework.speed.SetValue(50);
  auto object = Make(firework);
  auto& made = static_cast<FireworkRuntime&>(*object);
  float t = 0.0f;
  for (int i = 0; i < 100; ++i) object->AdvanceTime(t += 0.01f);  // one unit
  // A spark once the 0.05 interval has passed (so every 0.05 to 0.06 at steps of 0.01), each
  // living 0.5: eight to ten alive.
  EXPECT_GE(made.sparks().size(), 8u);
  EXPECT_LE(made.sparks().size(), 10u);
  EXPECT_EQ(object->QuadCount(0), made.sparks().size());
  // Sparks fly at the spark speed from the origin.
  for (const GeneratorParticle& spark : made.sparks()) {
    EXPECT_LE(std::hypot(spark.position.x, spark.position.y), 40.0f * 0.5f + 1.0f);
  }
}

TEST_F(GeneratorRuntimeTest, FireworkBurstsOncePerVisiblePeriod) {
  DS_FireworkSimple firework;
  firework.launchRate.Ref() = 30;
  firework.sparkSpeed.SetValue(10);
  firework.speed.SetValue(50);
  firework.timeLine.mode.Ref() = 1;
  auto object = Make(firework);
  auto& made = static_cast<FireworkRuntime&>(*object);
  DS_TimeLineControl& timeLine = object->description().timeLine;
  timeLine.mode.Ref() = 2;
  ASSERT_TRUE(timeLine.AddSegment({0.0f, 100.0f, 10.0f, 90.0f}));
  object->timeLineClock().segmentTime = 50.0f;  // visible
  object->AdvanceTime(0.03f);
  EXPECT_EQ(made.sparks().size(), 30u);
  object->AdvanceTime(0.06f);
  EXPECT_EQ(made.sparks().size(), 30u);  // no second burst while it stays visible
  object->timeLineClock().segmentTime = 200.0f;          // invisible: re-armed
  object->AdvanceTime(0.09f);
  object->timeLineClock().segmentTime = 50.0f;
  object->AdvanceTime(0.12f);
  EXPECT_EQ(made.sparks().size(), 60u);
}

TEST_F(GeneratorRuntimeTest, FadesScaleTheSparksAlpha) {
  DS_FireworkSimple firework;
  firework.launchRate.Ref() = 5;
  firework.speed.SetValue(50);
  firework.timeLine.mode.Ref() = 2;
  ASSERT_TRUE(firework.timeLine.AddSegment({0.0f, 100.0f, 0.0f, 0.0f}));
  auto object = Make(firework);
  object->timeLineClock().segmentTime = 25.0f;  // fading out: 0.75
  object->AdvanceTime(0.03f);
  ASSERT_FALSE(object->ReadQuads(0).empty());
  const uint32_t early = object->ReadQuads(0)[0][0].color >> 24;
  object->timeLineClock().segmentTime = 75.0f;  // 0.25
  object->AdvanceTime(0.06f);
  const uint32_t late = object->ReadQuads(0)[0][0].color >> 24;
  EXPECT_EQ(early, 191u);
  EXPECT_EQ(late, 64u);
}

}  // namespace
}  // namespace saverloom
