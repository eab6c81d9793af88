// Radial rays: the same rays from the same seed, the unit's random sequence left as it was,
// fades, and a count of zero.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "generator_test_support.h"
#include "generators/radial_rays.h"
#include "params/random.h"

namespace saverloom {
namespace {

float RayLength(const GeneratorQuad& q, Vector3 origin) {
  const float ex = (q[2].x + q[3].x) / 2 - origin.x, ey = (q[2].y + q[3].y) / 2 - origin.y;
  return std::hypot(ex, ey);
}

class RaysTest : public GeneratorRuntimeTest {
 protected:
  std::vector<GeneratorQuad> Rays(unsigned int seed, int randomise, int timeLineMode = 0, int fadeStyle = 0) {
    DS_RadialRays rays;
    rays.rayLength.Ref() = 200;
    rays.rayWidth.Ref() = 20;
    rays.rayCount.Ref() = 12;
    rays.randomise.Ref() = randomise;
    rays.seed.Ref() = seed;
    rays.minimumLength.SetValue(80);  // lengths 0.2 .. 1
    rays.minimumSize.SetValue(50);    // half size while invisible
    rays.primaryColor.transparency.SetValue(0);
    rays.timeLine.mode.Ref() = timeLineMode;
    rays.timeLine.fadeStyle.Ref() = fadeStyle;
    rays.origin.Ref() = kOrigin;
    object_ = Make(rays);
    return object_->ReadQuads(0);
  }
  static constexpr Vector3 kOrigin{300, 200, 0};
  std::unique_ptr<DS_ParticlesObj> object_;
};

TEST_F(RaysTest, TheSameSeedGivesTheSameRaysAndAnotherSeedOthers) {
  const auto a = Rays(7, 1), b = Rays(7, 1), c = Rays(8, 1);
  ASSERT_EQ(a.size(), 12u);
  auto lengths = [](const std::vector<GeneratorQuad>& quads) {
    std::vector<float> out;
    for (const auto& q : quads) out.push_back(RayLength(q, kOrigin));
    return out;
  };
  EXPECT_EQ(lengths(a), lengths(b));
  EXPECT_NE(lengths(a), lengths(c));
  for (float l : lengths(a)) {
    EXPECT_GE(l, 0.2f * 200 - 0.5f);
    EXPECT_LE(l, 200 + 0.5f);
  }
  // Without randomise every ray has the full length.
  for (float l : lengths(Rays(7, 0))) EXPECT_NEAR(l, 200.0f, 0.01f);
}

TEST_F(RaysTest, ReseedingLeavesTheProgramsRandomSequenceAsItWas) {
  // The rays draw one value from the unit's generator first and reseed it with that value
  // when they are done.
  Random& random = unit_.random;
  random.Seed(4242);
  random.Seed(static_cast<uint32_t>(random.Next()));
  const int expected = random.Next();
  random.Seed(4242);
  Rays(7, 1);
  EXPECT_EQ(random.Next(), expected);
}

TEST_F(RaysTest, FadesShrinkTheRaysOrTheirAlphaAndNeverDecayTheSetting) {
  // A fresh mode-1 time line is invisible: k = minimum size 0.5.
  for (float l : [&] {
         std::vector<float> out;
         for (const auto& q : Rays(7, 0, 1, 0)) out.push_back(RayLength(q, kOrigin));
         return out;
       }())
    EXPECT_NEAR(l, 100.0f, 0.01f);
  const auto faded = Rays(7, 0, 1, 1);
  EXPECT_NEAR(RayLength(faded[0], kOrigin), 200.0f, 0.01f);
  EXPECT_EQ(faded[0][0].color >> 24, 127u);  // 255 x 0.5, truncated
  // Drawing again writes the same alpha: the fade works on a copy, not on the setting.
  auto& rays = static_cast<RadialRaysRuntime&>(*object_);
  for (int i = 0; i < 5; ++i) rays.WriteRays();
  EXPECT_EQ(object_->ReadQuads(0)[0][0].color >> 24, 127u);
  EXPECT_EQ(rays.settings().primaryColor.Alpha(), 255);
}

TEST_F(RaysTest, ARayCountOfZeroDrawsNothing) {
  DS_RadialRays rays;
  rays.rayLength.Ref() = 100;
  auto object = Make(rays);
  EXPECT_EQ(object->QuadCount(0), 0u);
  EXPECT_TRUE(object->ReadQuads(0).empty());
}

}  // namespace
}  // namespace saverloom
