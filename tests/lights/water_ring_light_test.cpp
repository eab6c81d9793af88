/*
 * Exercises DS_WaterRingLight from stored bytes to drawn pixels. Hand-built frames are read back
 * to check raw fields, mapped values and what an older version leaves at its default. The timing
 * test drives AdvanceCamera directly, while the drawn tests play the light over a striped picture
 * and compare frames, so their results depend on the sequence of times played.
 */
#include "lights/water_ring_light.h"

#include <gtest/gtest.h>

#include <cmath>

#include "lights/light_render_support.h"
#include "support/document_fixtures.h"

namespace saverloom {
namespace {

using test::FrameBuilder;
using test::LightCase;
using json = nlohmann::ordered_json;

// The light's own fields come first, in the order the version 2 layout stores them, and LayerBase
// appends the shared layer fields after them.
std::vector<uint8_t> WaterRingFrame() {
  FrameBuilder b("DS_WaterRingLight", 2);
  b.UInt(10).UInt(20).UInt(30).UInt(40).UInt(100).UInt(70)  // fields read directly
      .UInt(60)   // dropRate
      .UInt(45)   // specularLevel
      .UInt(10)   // specularPower
      .Int(1);    // sceneMode
  return test::LayerBase(b).bytes();
}

const LightCase kNewest =
    {"DS_WaterRingLight", WaterRingFrame,
     [](DS_2D_Light& layer) {
       auto& w = dynamic_cast<DS_WaterRingLight&>(layer);
       EXPECT_EQ(w.waveSpeed.Get(), 10u);
       EXPECT_EQ(w.gridDepthScale.Get(), 20u);
       EXPECT_EQ(w.gridResolution.Get(), 30u);
       EXPECT_EQ(w.dropStrength.Get(), 40u);
       EXPECT_EQ(w.damping.Get(), 100u);
       EXPECT_EQ(w.refraction.Get(), 70u);
       EXPECT_FLOAT_EQ(w.dropRate.Mapped(), 1.0f);
       EXPECT_FLOAT_EQ(w.specularLevel.Mapped(), 0.45f);
       EXPECT_FLOAT_EQ(w.specularPower.Mapped(), 8.0f);
       EXPECT_EQ(w.sceneMode.Get(), 1);
       test::ExpectLayerBase(w);
     },
     json{{"waveSpeed", 10},
          {"gridDepthScale", 20},
          {"gridResolution", 30},
          {"dropStrength", 40},
          {"damping", 100},
          {"refraction", 70},
          {"dropRate", 60},
          {"dropRateValue", 1.0},
          {"specularLevelValue", 0.45},
          {"specularPower", 10},
          {"specularPowerValue", 8.0},
          {"sceneMode", 1}}};

TEST(WaterRingLight, ReadsTheLayoutAndWritesItBack) { test::ExpectLightLayout(kNewest); }

TEST(WaterRingLight, Defaults) {
  DS_WaterRingLight w;
  EXPECT_EQ(w.dropStrength.Get(), 50u);
  EXPECT_EQ(w.damping.Get(), 50u);
  EXPECT_EQ(w.refraction.Get(), 20u);
  EXPECT_FLOAT_EQ(w.dropRate.Mapped(), 0.5f);
  EXPECT_FLOAT_EQ(w.specularLevel.Mapped(), 0.9f);
  EXPECT_FLOAT_EQ(w.specularPower.Mapped(), 40.0f);
  EXPECT_EQ(w.sceneMode.Get(), 0);
}

TEST(WaterRingLight, DampingTable) {
  // The factor is linear on each side of 50, running 0.9 to 0.99 below it and 0.99 to 0.999 above.
  // So 49 gives 0.9 + 0.09 * 49/50 = 0.9882, and 75 gives 0.99 + 0.009 * 25/50 = 0.9945.
  const struct {
    unsigned int value;
    float factor;
  } cases[] = {{0, 0.9f}, {49, 0.98820f}, {50, 0.99f}, {75, 0.9945f}, {100, 0.999f}};
  for (const auto& c : cases) {
    EXPECT_NEAR(DS_WaterRingLight::DampingFactor(c.value), c.factor, 1e-6) << c.value;
  }
}

TEST(WaterRingLight, Version1HasOnlyTheSceneMode) {
  FrameBuilder b("DS_WaterRingLight", 1);
  b.Int(1);
  test::LayerBase(b);
  auto layer = test::ReadFramed<DS_2D_Light>(b.bytes());
  ASSERT_TRUE(layer);
  auto& w = dynamic_cast<DS_WaterRingLight&>(*layer);
  EXPECT_EQ(w.sceneMode.Get(), 1);
  // The frame stores no wave speed, damping or drop rate, so these hold the values of a light that
  // never read them.
  EXPECT_EQ(w.waveSpeed.Get(), 0u);
  EXPECT_EQ(w.damping.Get(), 50u);
  EXPECT_FLOAT_EQ(w.dropRate.Mapped(), 0.5f);
  EXPECT_FLOAT_EQ(w.specularPower.Mapped(), 40.0f);
  test::ExpectLayerBase(w);
}

TEST(WaterRingLayer, DropsFollowTheDropRateInFixedSteps) {
  // Rate 30 maps to 0.5 and rate 60 to 1.0 drops a second. The last drops fall at 4.02 = 2 * 2.01
  // and 4.08 = 4 * 1.02, slightly past the whole seconds, because a drop lands on a fixed step and
  // not on the 0.1 s calls. Rate 0 leaves the time at 0.
  for (auto [rate, last] : {std::pair{30u, 4.02f}, {0u, 0.0f}, {60u, 4.08f}}) {
    UnitContext unit;
    DS_WaterRingLight layer;
    layer.BeginRun(unit);
    layer.dropRate.SetValue(rate);
    for (float t = 0.0f; t <= 5.0f; t += 0.1f) layer.AdvanceCamera(t);
    EXPECT_NEAR(layer.runtime().lastDropTime(), last, 1e-3f) << "drop rate " << rate;
  }
}

std::unique_ptr<DS_WaterRingLight> Water(unsigned dropRate) {
  auto w = std::make_unique<DS_WaterRingLight>();
  w->dropRate.SetValue(dropRate);
  // Full strength and refraction make the bending large enough to count in pixels.
  w->dropStrength.SetValue(100);
  w->refraction.SetValue(100);
  return w;
}

TEST(WaterRingDrawn, RingsBendThePictureAndFade) {
  test::LightRender water;
  water.Open(Water(0), test::Stripes(), 160, 120);  // one drop at the start, no more
  const test::Frame plain = water.At(0.0f);   // the drop has not moved the surface yet
  const test::Frame early = water.PlayTo(0.0f, 0.6f, 0.03f);
  const test::Frame late = water.PlayTo(0.63f, 12.0f, 0.03f);
  EXPECT_GT(test::DifferingPixels(plain, early), 150) << "the ring does not bend the picture";
  EXPECT_LT(test::DifferingPixels(plain, late), test::DifferingPixels(plain, early) / 3) << "the rings do not fade";
}

TEST(WaterRingDrawn, TheSameTimeDrawsTheSameFrameWhateverTheFrameRate) {
  test::LightRender a, b;
  a.Open(Water(60), test::Stripes(), 160, 120);
  b.Open(Water(60), test::Stripes(), 160, 120);
  const test::Frame fa = a.PlayTo(0.0f, 3.0f, 0.03f);
  const test::Frame fb = b.PlayTo(0.0f, 3.0f, 0.05f);
  EXPECT_TRUE(fa == fb);
  // Guards the equality above: a picture that never moved would pass it too.
  EXPECT_FALSE(a.At(3.3f) == fa);
}

TEST(WaterRingDrawn, SurvivesADeviceReset) {
  test::ExpectStripesAfterReset(Water(60));
  auto sceneMode = Water(60);
  sceneMode->sceneMode.SetValue(1);
  test::ExpectStripesAfterReset(std::move(sceneMode));
}

}  // namespace
}  // namespace saverloom
