/*
 * Checks that a FakeUndervater layer loads, saves and draws its wobble brush. StoredBrush feeds
 * UndervaterFrame, which builds the layer's bytes, and kNewest pairs those bytes with the values
 * expected from them for the shared layout check. The older layout, which holds one number instead
 * of a brush, is built by hand. The drawn tests render the layer over stripes and compare whole
 * frames.
 */
#include "lights/fake_underwater.h"

#include <gtest/gtest.h>

#include "brushes/water_brushes.h"
#include "effect/effect_bases.h"
#include "lights/light_render_support.h"
#include "support/document_fixtures.h"

namespace saverloom {
namespace {

using test::FrameBuilder;
using test::LightCase;
using json = nlohmann::ordered_json;

const Guid kMask = GuidFromString(u"{ED1266B8-DFA8-4A29-BD1A-5866F4C3D1A0}");

// A wobble brush with every stored value away from its default.
DS_UnderwaterFX StoredBrush() {
  DS_UnderwaterFX brush;
  brush.name = u"Wobble";
  brush.amplitude.SetValue(80);
  brush.wavelength.SetValue(10);
  brush.speed.SetValue(60);
  brush.sceneCopyFlag.SetValue(1);
  brush.maskId = kMask;
  brush.timeLine.mode.SetValue(1);
  return brush;
}

// The brush goes in as a complete frame of its own, nested ahead of the base layer's fields.
std::vector<uint8_t> UndervaterFrame() {
  DS_UnderwaterFX brush = StoredBrush();
  FrameBuilder b("FakeUndervater", 2);
  b.Bytes(test::WriteFramed(brush));
  return test::LayerBase(b).bytes();
}

const LightCase kNewest =
    {"FakeUndervater", UndervaterFrame,
     [](DS_2D_Light& layer) {
       auto& u = dynamic_cast<FakeUndervater&>(layer);
       ASSERT_TRUE(u.brush);
       EXPECT_EQ(u.brush->name, u"Wobble");
       EXPECT_EQ(u.brush->amplitude.Get(), 80u);
       // Mapped() is the scaled form of the stored number: amplitude 80 becomes 0.01 and
       // wavelength 10 becomes 0.021, while speed 60 stays 60.
       EXPECT_FLOAT_EQ(u.brush->amplitude.Mapped(), 0.01f);
       EXPECT_FLOAT_EQ(u.brush->wavelength.Mapped(), 0.021f);
       EXPECT_EQ(u.brush->speed.Get(), 60u);
       EXPECT_FLOAT_EQ(u.brush->speed.Mapped(), 60.0f);
       EXPECT_EQ(u.brush->sceneCopyFlag.Get(), 1);
       EXPECT_EQ(u.brush->maskId, kMask);
       EXPECT_EQ(u.brush->timeLine.mode.Get(), 1);
       test::ExpectLayerBase(u);
     },
     json{{"brush", {{"name", "Wobble"}, {"amplitude", 80}, {"wavelength", 10}, {"speed", 60}}}}};

TEST(FakeUndervater, ReadsTheLayoutAndWritesItBack) { test::ExpectLightLayout(kNewest); }

TEST(FakeUndervater, DefaultBrush) {
  FakeUndervater u;
  ASSERT_TRUE(u.brush);
  EXPECT_EQ(u.brush->speed.Get(), 25u);
  EXPECT_EQ(u.brush->amplitude.Get(), 50u);
  EXPECT_EQ(u.brush->effectFile.value, (FileLinkValue{u"common_res.dll", 88}));
}

// A version 1 frame holds the speed as a bare number and no brush. Loading halves it as a whole
// number, so 51 gives 25 and 1 gives 0; the amplitude stays at the brush's default of 50.
TEST(FakeUndervater, Version1HalvesTheStoredSpeed) {
  const struct {
    uint32_t stored;
    uint32_t speed;
  } cases[] = {{50, 25}, {51, 25}, {1, 0}, {0, 0}, {200, 100}};
  for (const auto& c : cases) {
    FrameBuilder b("FakeUndervater", 1);
    b.UInt(c.stored);
    test::LayerBase(b);
    auto layer = test::ReadFramed<DS_2D_Light>(b.bytes());
    ASSERT_TRUE(layer);
    auto& u = dynamic_cast<FakeUndervater&>(*layer);
    EXPECT_EQ(u.brush->speed.Get(), c.speed) << c.stored;
    EXPECT_FLOAT_EQ(u.brush->speed.Mapped(), static_cast<float>(c.speed)) << c.stored;
    EXPECT_EQ(u.brush->amplitude.Get(), 50u);
    test::ExpectLayerBase(u);
  }
}

TEST(FakeUndervaterDrawn, TheWholeSlideWobblesWithTheBrush) {
  test::LightRender still, under;
  still.Open(std::make_unique<DS_2D_Light>(), test::Stripes(), 160, 120);
  auto layer = std::make_unique<FakeUndervater>();
  layer->brush->amplitude.SetValue(200);
  under.Open(std::move(layer), test::Stripes(), 160, 120);
  const test::Frame plain = still.At(1.0f);
  const test::Frame a = under.At(1.0f), b = under.At(2.0f);
  EXPECT_GT(test::DifferingPixels(plain, a), 300);
  EXPECT_GT(test::DifferingPixels(a, b), 300) << "the wobble does not move";
  // Drawing time 2.0 again must give identical pixels, so the wobble may depend on the time but
  // not on how many frames were drawn.
  EXPECT_TRUE(under.At(2.0f) == b);
}

TEST(FakeUndervaterDrawn, SurvivesADeviceReset) { test::ExpectStripesAfterReset(std::make_unique<FakeUndervater>()); }

}  // namespace
}  // namespace saverloom
