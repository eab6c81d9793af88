/*
 * Checks three water layers, a ring surface, a mirroring lake and an underwater wobble, from their
 * stored bytes to their drawn frames. The layout cases build records by hand, read them through
 * the DS_2D_Light base and compare fields, with version 1 records showing which values fall back
 * to defaults. WaterSurface is tested without a device, as an index strip, a grid size and a
 * height simulation. The drawing tests open a layer over a simple pattern in a LightRender and
 * compare whole frames or counts of changed pixels. Times on one render run forward, because the
 * ring and the lake's waves build up state from frame to frame.
 */
#include "lights/water_lights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include "brushes/water_brushes.h"
#include "effect/effect_bases.h"
#include "lights/light_render_support.h"
#include "support/document_fixtures.h"

namespace saverloom {
namespace {

using test::FrameBuilder;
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

using test::LightCase;

// A version 2 ring record: ten values in reading order, then the base layer. Version 1 held only
// the last of them, the scene mode.
std::vector<uint8_t> WaterRingFrame() {
  FrameBuilder b("DS_WaterRingLight", 2);
  b.UInt(10).UInt(20).UInt(30).UInt(40).UInt(100).UInt(70)  // fields read directly
      .UInt(60)   // dropRate
      .UInt(45)   // specularLevel
      .UInt(10)   // specularPower
      .Int(1);    // sceneMode
  return test::LayerBase(b).bytes();
}

// Most values differ from the lake's defaults, so a field that was skipped or read out of order
// shows up in the checks.
std::vector<uint8_t> LakeFrame() {
  FrameBuilder b("FakeLake2D", 2);
  b.UInt(200).UInt(25).UInt(100).UInt(40).UInt(50).UInt(0)  // read and set
      .UInt(12).UInt(30)  // normalAmplitude, hazeHeight
      .Int(2)             // reflectionSizeShift
      .UInt(0x0000FF)     // waterColour
      .Guid(kMask)
      .String(u"lake mask")
      .Bool(false);
  return test::LayerBase(b).bytes();
}

// Nests a complete framed brush inside the layer's record. The brush bytes come from the writer
// itself, so this case pins the nesting and the values, not the brush's own byte order.
std::vector<uint8_t> UndervaterFrame() {
  DS_UnderwaterFX brush = StoredBrush();
  FrameBuilder b("FakeUndervater", 2);
  b.Bytes(test::WriteFramed(brush));
  return test::LayerBase(b).bytes();
}

// One entry for each layer class: its tag, the maker of its bytes, the checks on the layer read,
// and the expected JSON. The tag also becomes the test's name.
const LightCase kNewest[] = {
    {"DS_WaterRingLight", WaterRingFrame,
     [](DS_2D_Light& layer) {
       auto& w = dynamic_cast<DS_WaterRingLight&>(layer);
       EXPECT_EQ(w.waveSpeed.Get(), 10u);
       EXPECT_EQ(w.gridDepthScale.Get(), 20u);
       EXPECT_EQ(w.gridResolution.Get(), 30u);
       EXPECT_EQ(w.dropStrength.Get(), 40u);
       EXPECT_EQ(w.damping.Get(), 100u);
       EXPECT_EQ(w.refraction.Get(), 70u);
       // The rate is stored as drops per minute and mapped to drops per second: 60 gives 1.0, and
       // the default's 0.5 is one drop in two seconds.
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
          {"sceneMode", 1}}},
    {"FakeLake2D", LakeFrame,
     [](DS_2D_Light& layer) {
       auto& l = dynamic_cast<FakeLake2D&>(layer);
       EXPECT_FLOAT_EQ(l.waveScale.Mapped(), 2.0f);
       EXPECT_FLOAT_EQ(l.waveSpeed.Mapped(), 0.5f);
       // The mapped value is the share of the height that the lake covers, so a larger stored
       // number means a smaller lake: 25 gives 0.375 and 100 gives 0.
       EXPECT_FLOAT_EQ(l.horizon.Mapped(), 0.0f);
       EXPECT_FLOAT_EQ(l.bumpMix.Mapped(), 0.4f);
       EXPECT_FLOAT_EQ(l.nearTint.Mapped(), 0.4f);
       EXPECT_FLOAT_EQ(l.tintFade.Mapped(), 0.0f);
       EXPECT_EQ(l.normalAmplitude.Get(), 12u);
       EXPECT_EQ(l.hazeHeight.Get(), 30u);
       EXPECT_EQ(l.reflectionSizeShift.Get(), 2);
       EXPECT_EQ(l.waterColour.Get(), 0x0000FFu);
       EXPECT_EQ(l.maskId, kMask);
       EXPECT_EQ(l.identityText, u"lake mask");
       EXPECT_FALSE(l.identityFlag);
       test::ExpectLayerBase(l);
     },
     json{{"waveScale", 200},
          {"waveScaleValue", 2.0},
          {"waveSpeedValue", 0.5},
          {"horizon", 100},
          {"horizonValue", 0.0},
          {"nearTintValue", 0.4},
          {"tintFade", 0},
          {"normalAmplitude", 12},
          {"hazeHeight", 30},
          {"reflectionSizeShift", 2},
          {"waterColour", 0xFF},
          {"maskId", "{ED1266B8-DFA8-4A29-BD1A-5866F4C3D1A0}"},
          {"identityText", "lake mask"},
          {"identityFlag", false}}},
    {"FakeUndervater", UndervaterFrame,
     [](DS_2D_Light& layer) {
       auto& u = dynamic_cast<FakeUndervater&>(layer);
       // The brush is held by pointer, and the lines below go through it. ASSERT_TRUE leaves only
       // this lambda, not the calling test.
       ASSERT_TRUE(u.brush);
       EXPECT_EQ(u.brush->name, u"Wobble");
       EXPECT_EQ(u.brush->amplitude.Get(), 80u);
       EXPECT_FLOAT_EQ(u.brush->amplitude.Mapped(), 0.01f);
       EXPECT_FLOAT_EQ(u.brush->wavelength.Mapped(), 0.021f);
       EXPECT_EQ(u.brush->speed.Get(), 60u);
       EXPECT_FLOAT_EQ(u.brush->speed.Mapped(), 60.0f);
       EXPECT_EQ(u.brush->sceneCopyFlag.Get(), 1);
       EXPECT_EQ(u.brush->maskId, kMask);
       EXPECT_EQ(u.brush->timeLine.mode.Get(), 1);
       test::ExpectLayerBase(u);
     },
     json{{"brush", {{"name", "Wobble"}, {"amplitude", 80}, {"wavelength", 10}, {"speed", 60}}}}},
};

class WaterLightsNewest : public testing::TestWithParam<LightCase> {};

// Runs once for each entry of kNewest.
TEST_P(WaterLightsNewest, ReadsTheLayoutAndWritesItBack) { test::ExpectLightLayout(GetParam()); }


// GoogleTest needs unique names of letters, digits and underscores, which the class tags are.
INSTANTIATE_TEST_SUITE_P(Lights, WaterLightsNewest, testing::ValuesIn(kNewest),
                         [](const auto& info) { return std::string(info.param.tag); });

TEST(WaterLights, WaterRingDefaults) {
  DS_WaterRingLight w;
  EXPECT_EQ(w.dropStrength.Get(), 50u);
  EXPECT_EQ(w.damping.Get(), 50u);
  EXPECT_EQ(w.refraction.Get(), 20u);
  EXPECT_FLOAT_EQ(w.dropRate.Mapped(), 0.5f);
  EXPECT_FLOAT_EQ(w.specularLevel.Mapped(), 0.9f);
  EXPECT_FLOAT_EQ(w.specularPower.Mapped(), 40.0f);
  EXPECT_EQ(w.sceneMode.Get(), 0);
}

// Two straight pieces meet at 50. Below it a step adds 0.0018 (0.9 + 49 * 0.0018 = 0.9882), above
// it only 0.00018 (0.99 + 25 * 0.00018 = 0.9945). The factor stays under 1 even at 100, so waves
// still die away.
TEST(WaterLights, DampingTable) {
  const struct {
    unsigned int value;
    float factor;
  } cases[] = {{0, 0.9f}, {49, 0.98820f}, {50, 0.99f}, {75, 0.9945f}, {100, 0.999f}};
  for (const auto& c : cases) {
    EXPECT_NEAR(DS_WaterRingLight::DampingFactor(c.value), c.factor, 1e-6) << c.value;
  }
}

TEST(WaterLights, LakeDefaults) {
  FakeLake2D a;
  // A second lake is needed only to show that two mask identities differ.
  FakeLake2D b;
  EXPECT_FLOAT_EQ(a.waveScale.Mapped(), 1.0f);
  EXPECT_FLOAT_EQ(a.waveSpeed.Mapped(), 1.0f);
  EXPECT_FLOAT_EQ(a.horizon.Mapped(), 0.375f);
  EXPECT_FLOAT_EQ(a.nearTint.Mapped(), 0.248f);
  EXPECT_FLOAT_EQ(a.tintFade.Mapped(), 0.58f);
  EXPECT_EQ(a.hazeHeight.Get(), 7u);
  EXPECT_EQ(a.reflectionSizeShift.Get(), 1);
  EXPECT_EQ(a.waterColour.Get(), 0x408000u);
  EXPECT_TRUE(a.identityFlag);
  // Every lake made gets its own mask identity.
  EXPECT_NE(a.maskId, Guid{});
  EXPECT_NE(a.maskId, b.maskId);
}

TEST(WaterLights, UndervaterDefaultBrush) {
  FakeUndervater u;
  ASSERT_TRUE(u.brush);
  EXPECT_EQ(u.brush->speed.Get(), 25u);
  EXPECT_EQ(u.brush->amplitude.Get(), 50u);
  EXPECT_EQ(u.brush->effectFile.value, (FileLinkValue{u"common_res.dll", 88}));
}

TEST(WaterLights, WaterRingVersion1HasOnlyTheSceneMode) {
  FrameBuilder b("DS_WaterRingLight", 1);
  // The single value of version 1. The base layer follows at once.
  b.Int(1);
  test::LayerBase(b);
  auto layer = test::ReadFramed<DS_2D_Light>(b.bytes());
  ASSERT_TRUE(layer);
  auto& w = dynamic_cast<DS_WaterRingLight&>(*layer);
  EXPECT_EQ(w.sceneMode.Get(), 1);
  // The wave speed is 0 here, while damping, drop rate and specular power keep the defaults that a
  // fresh layer has.
  EXPECT_EQ(w.waveSpeed.Get(), 0u);
  EXPECT_EQ(w.damping.Get(), 50u);
  EXPECT_FLOAT_EQ(w.dropRate.Mapped(), 0.5f);
  EXPECT_FLOAT_EQ(w.specularPower.Mapped(), 40.0f);
  test::ExpectLayerBase(w);
}

TEST(WaterLights, LakeVersion1HasOnlyTheIdentity) {
  FrameBuilder b("FakeLake2D", 1);
  // The identity fields alone, in the order they still have at the end of version 2. The wave,
  // horizon and colour values are absent and must keep their defaults.
  b.Guid(kMask).String(u"").Bool(true);
  b.Tag("DS_2D_Light", 2).Link(u"old.jpg", 3);  // before the camera was stored
  auto layer = test::ReadFramed<DS_2D_Light>(b.bytes());
  ASSERT_TRUE(layer);
  auto& l = dynamic_cast<FakeLake2D&>(*layer);
  EXPECT_EQ(l.maskId, kMask);
  EXPECT_TRUE(l.identityText.empty());
  EXPECT_FLOAT_EQ(l.horizon.Mapped(), 0.375f);
  EXPECT_EQ(l.waterColour.Get(), 0x408000u);
  EXPECT_EQ(l.reflectionSizeShift.Get(), 1);
  EXPECT_EQ(l.picture.value, (FileLinkValue{u"old.jpg", 3}));
  EXPECT_EQ(l.camera.panEnabled.Get(), 0);
  EXPECT_FLOAT_EQ(l.camera.zoom.Mapped(), 1.2f);
}

// Version 1 stored a bare speed on a scale twice as large. The halving is a whole-number division,
// so 51 gives 25 and 1 gives 0.
TEST(WaterLights, UndervaterVersion1HalvesTheStoredSpeed) {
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
    // Version 1 had no stored brush, so what the speed does not set comes from the default brush.
    EXPECT_EQ(u.brush->amplitude.Get(), 50u);
    test::ExpectLayerBase(u);
  }
}


// ---- the water ring drawn ----

TEST(WaterSurfaceGrid, SpiralStripOfAFourByFourGrid) {
  // An index is row * 4 + column. The strip pairs the outer row with the one inside it (0 4, 1 5,
  // 2 6, 3 7), then goes down the right side, back along the bottom, up the left and into the
  // middle. At a turn an index is repeated, as in 7 7, which makes triangles without area, so the
  // strip can change direction unbroken.
  const std::vector<uint16_t> expected = {0, 4, 1, 5, 2, 6, 3, 7, 7, 6, 11, 10, 15, 14, 14, 10,
                                          13, 9, 12, 8, 8, 9, 4, 5, 5, 9, 6, 10, 10, 9, 9, 5};
  EXPECT_EQ(WaterSurface::SpiralIndices(4, 4), expected);
}

TEST(WaterSurfaceGrid, SpiralIndicesStayInsideTheGrid) {
  // The usual size, the largest clipped one (170 * 384 = 65280) and two narrow grids, where the
  // spiral has almost no inside.
  for (auto [c, r] : {std::pair{128u, 96u}, {170u, 384u}, {4u, 40u}, {40u, 4u}}) {
    const auto strip = WaterSurface::SpiralIndices(c, r);
    // Two indices for each cell, as in the 4 by 4 case with its 32 entries. A buffer sized by this
    // rule would be wrong if the count changed.
    ASSERT_EQ(strip.size(), 2u * c * r);
    for (uint16_t i : strip) ASSERT_LT(i, c * r);
  }
}

struct GridCase {
  const char* name;
  // Height divided by width, so 0.75 is a picture of four by three, and 128 columns give 128 *
  // 0.75 = 96 rows.
  float aspect;
  unsigned depthScale, resolution;
  uint32_t columns, rows;
};

class WaterSurfaceSizes : public testing::TestWithParam<GridCase> {};

TEST_P(WaterSurfaceSizes, GridOfThePicturesProportions) {
  const GridCase& c = GetParam();
  WaterSurface s;
  s.Configure(c.aspect, c.depthScale, c.resolution);
  EXPECT_EQ(s.columns(), c.columns);
  EXPECT_EQ(s.rows(), c.rows);
  // Indices are 16 bits wide and reach 65535 at most, so 65536 cells is the most they can address.
  EXPECT_LE(s.cellCount(), 65536u);
}

INSTANTIATE_TEST_SUITE_P(
    Lights, WaterSurfaceSizes,
    testing::Values(GridCase{"four_by_three", 0.75f, 0, 0, 128, 96},
                    // 256 x 384 would pass the 16-bit limit: the columns give way.
                    GridCase{"over_the_limit", 0.75f, 100, 100, 170, 384},
                    // So wide a picture would have no rows; the grid keeps at least four.
                    GridCase{"panorama", 0.01f, 0, 0, 128, 4},
                    GridCase{"tower", 32.0f, 0, 0, 16, 4096},
                    // No picture proportions: no surface at all.
                    GridCase{"no_height", 0.0f, 0, 0, 0, 0},
                    GridCase{"no_width", std::numeric_limits<float>::infinity(), 0, 0, 0, 0},
                    GridCase{"nan", std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The largest height's distance from the centre and the largest height.
std::pair<float, float> RingOf(const WaterSurface& s, uint32_t cy, uint32_t cx) {
  float best = 0.0f, radius = 0.0f;
  // Leaves out the border cells. Writing r + 1 < rows() also keeps an empty grid from wrapping
  // below zero, as rows() - 1 would.
  for (uint32_t r = 1; r + 1 < s.rows(); ++r)
    for (uint32_t c = 1; c + 1 < s.columns(); ++c) {
      // Troughs count as much as crests, since a ring has both.
      const float h = std::fabs(s.height(r, c));
      if (h > best) best = h, radius = std::hypot(float(r) - float(cy), float(c) - float(cx));
    }
  return {radius, best};
}

TEST(WaterSurfaceRings, ADropMakesARingThatSpreadsAndFades) {
  WaterSurface s;
  s.Configure(0.75f, 0, 0);
  s.dropStrength = 0.45f;
  // Row 48, column 64: the middle of the 96 by 128 grid, so the ring has the same room above and
  // below.
  s.Drop(48, 64);
  std::vector<std::pair<float, float>> rings;
  // Five looks before the ring reaches the nearest edge, 48 cells away.
  for (int step = 0; step < 5; ++step) {
    // Looks are 25 iterations apart, far enough for the ring to have clearly moved between them.
    for (int i = 0; i < 25; ++i) s.Iterate();
    rings.push_back(RingOf(s, 48, 64));
  }
  for (size_t i = 1; i < rings.size(); ++i) {
    EXPECT_GT(rings[i].first, rings[i - 1].first) << "the ring does not spread at step " << i;
    EXPECT_LT(rings[i].second, rings[i - 1].second) << "the ring does not fade at step " << i;
  }
  EXPECT_GT(rings.back().first, 20.0f);
}

TEST(WaterSurfaceRings, VerticesStayFiniteWhereTheRefractedRayMissesTheSphere) {
  // A wide picture puts the corners outside the refraction sphere.
  WaterSurface s;
  s.Configure(0.4f, 0, 0);
  s.refraction = 1.0f;
  s.dropStrength = 2.0f;
  LocalRandom random;
  // Twenty strong drops at random places with only 8 iterations between them pile waves up, which
  // makes steep slopes and so extreme refraction.
  for (int i = 0; i < 20; ++i) {
    s.Drop(random);
    for (int k = 0; k < 8; ++k) s.Iterate();
  }
  // Nine floats for each vertex. WriteVertices fills a buffer owned by the caller, so it must be
  // sized from cellCount() after Configure.
  std::vector<float> vertices(s.cellCount() * 9);
  s.WriteVertices(vertices.data());
  for (size_t i = 0; i < vertices.size(); ++i) {
    // This element holds the bits of a packed colour. Read as a float they may well be no number:
    // 0xFFFFFFFF is a NaN.
    if (i % 9 == 6) continue;  // the colour word
    ASSERT_TRUE(std::isfinite(vertices[i])) << "element " << i;
  }
}

// The expected times fit steps of 0.03 s, although the calls come 0.1 s apart. At 60 a drop is due
// after 1 s and falls on the next step, 1.02, so the fourth is at 4.08 and a fifth, at 5.10, is
// too late. At 30 the drops fall at 2.01 and 4.02. A rate of 0 adds none after the start.
TEST(WaterRingLayer, DropsFollowTheDropRateInFixedSteps) {
  for (auto [rate, last] : {std::pair{30u, 4.02f}, {0u, 0.0f}, {60u, 4.08f}}) {
    UnitContext unit;
    DS_WaterRingLight layer;
    layer.Bind(unit);
    layer.dropRate.SetValue(rate);
    for (float t = 0.0f; t <= 5.0f; t += 0.1f) layer.AdvanceCamera(t);
    EXPECT_NEAR(layer.lastDropTime, last, 1e-3f) << "drop rate " << rate;
  }
}

// Vertical stripes: refraction shows as stripes that bend.
test::TestPicture Stripes() {
  return test::TestPicture::Of(160, 120, [](uint32_t x, uint32_t) { return (x / 8) % 2 ? 0xFFFFFFFFu : 0xFF203040u; });
}

// Compares brightness in bands of 16 levels, so most small rounding differences do not count. Both
// frames must have the same size, as the loop runs over the first one's pixels.
int DifferingPixels(const test::Frame& a, const test::Frame& b) {
  int n = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) n += test::Brightness(a.pixels[i]) / 16 != test::Brightness(b.pixels[i]) / 16;
  return n;
}

// Full drop strength and full refraction make the bending large enough to count. The drop rate
// decides whether rings keep coming.
std::unique_ptr<DS_WaterRingLight> Water(unsigned dropRate) {
  auto w = std::make_unique<DS_WaterRingLight>();
  w->dropRate.SetValue(dropRate);
  w->dropStrength.SetValue(100);
  w->refraction.SetValue(100);
  return w;
}

TEST(WaterRingDrawn, RingsBendThePictureAndFade) {
  test::LightRender water;
  water.Open(Water(0), Stripes(), 160, 120);  // one drop at the start, no more
  const test::Frame plain = water.At(0.0f);   // the drop has not moved the surface yet
  const test::Frame early = water.PlayTo(0.0f, 0.6f, 0.03f);
  const test::Frame late = water.PlayTo(0.63f, 12.0f, 0.03f);
  EXPECT_GT(DifferingPixels(plain, early), 150) << "the ring does not bend the picture";
  // Compares with the early count instead of a fixed number, so the check is on fading and not on
  // how strong the ring was.
  EXPECT_LT(DifferingPixels(plain, late), DifferingPixels(plain, early) / 3) << "the rings do not fade";
}

TEST(WaterRingDrawn, TheSameTimeDrawsTheSameFrameWhateverTheFrameRate) {
  test::LightRender a, b;
  a.Open(Water(60), Stripes(), 160, 120);
  b.Open(Water(60), Stripes(), 160, 120);
  const test::Frame fa = a.PlayTo(0.0f, 3.0f, 0.03f);
  const test::Frame fb = b.PlayTo(0.0f, 3.0f, 0.05f);
  // Exact equality holds because the surface moves in fixed steps of time, not once for each drawn
  // frame.
  EXPECT_TRUE(fa == fb);
  EXPECT_FALSE(a.At(3.3f) == fa);
}


// ---- the lake drawn ----

// Green encodes the row (1.5 per row), so a mirrored row is recognised by its level.
test::TestPicture Rows() {
  // The last row gives 159 * 1.5 = 238, which still fits in the green byte and does not spill into
  // red.
  return test::TestPicture::Of(160, 160, [](uint32_t, uint32_t y) { return 0xFF000000u | (static_cast<uint32_t>(y * 1.5f) << 8); });
}

// Without tint and haze the lake shows the bare mirror image, so its levels can be compared
// directly with the rows above the horizon.
std::unique_ptr<FakeLake2D> Lake(unsigned horizon, unsigned nearTint = 0) {
  auto lake = std::make_unique<FakeLake2D>();
  lake->horizon.SetValue(horizon);
  lake->nearTint.SetValue(nearTint);
  lake->hazeHeight.SetValue(0);
  return lake;
}

TEST(FakeLakeDrawn, MirrorsTheUpperPartUpsideDown) {
  test::LightRender r;
  r.Open(Lake(25), Rows(), 160, 160);  // horizon 0.375: the lake is the lower 60 rows
  const test::Frame f = r.At(1.0f);
  // Row 100 + s must show row 100 - s: for s = 20, row 120 shows row 80 with level 120. The
  // tolerance of 4 is less than three rows, and 55 stays inside the lake's 60 rows.
  for (int s : {5, 20, 40, 55}) {
    const int above = test::Green(f.At(80, 100 - s)), below = test::Green(f.At(80, 100 + s));
    EXPECT_NEAR(below, above, 4) << s << " rows from the horizon";
  }
  EXPECT_NEAR(test::Green(f.At(80, 50)), 75, 2) << "above the horizon the picture is untouched";
}

TEST(FakeLakeDrawn, TintsTheLakeTowardsTheWaterColour) {
  test::LightRender plain, tinted;
  plain.Open(Lake(25), Rows(), 160, 160);
  auto lake = Lake(25, 100);  // opacity 0.8 at the bottom
  lake->waterColour.SetValue(0x0000FF);  // red
  tinted.Open(std::move(lake), Rows(), 160, 160);
  const test::Frame a = plain.At(1.0f), b = tinted.At(1.0f);
  // At full strength the red near the bottom would be about 0.8 * 255 = 204. The limit of 150
  // allows for the tint being weaker above the last row.
  EXPECT_GT(test::Red(b.At(80, 155)), 150);
  EXPECT_LT(test::Red(a.At(80, 155)), 10);
  EXPECT_EQ(a.At(80, 50), b.At(80, 50));
}

TEST(FakeLakeDrawn, HorizonAtTheBottomLeavesNoLake) {
  test::LightRender still, lake;
  still.Open(std::make_unique<DS_2D_Light>(), Rows(), 160, 160);
  // Full tint is set on purpose: a single row of lake left at the bottom would be coloured and
  // break the equality.
  lake.Open(Lake(100, 100), Rows(), 160, 160);
  EXPECT_TRUE(still.At(1.0f) == lake.At(1.0f));
}

TEST(FakeLakeDrawn, ReflectionSizeHeldToItsRange) {
  // The size is 128 shifted left, with the shift held between 0 and 4: 1 gives 256, -3 counts as
  // 0, and 40 counts as 4, which gives 2048.
  EXPECT_EQ(FakeLake2D::ReflectionSize(1), 256u);
  EXPECT_EQ(FakeLake2D::ReflectionSize(-3), 128u);
  EXPECT_EQ(FakeLake2D::ReflectionSize(40), 2048u);  // 128 << 40 would be undefined
  test::LightRender r;
  auto lake = Lake(25);
  // The same limit must hold when the value arrives through the layer and a real texture is made
  // from it.
  lake->reflectionSizeShift.SetValue(31);
  r.Open(std::move(lake), Rows(), 160, 160);
  auto& layer = dynamic_cast<FakeLake2D&>(r.layer());
  ASSERT_TRUE(layer.reflection());
  EXPECT_EQ(layer.reflection()->LevelDesc(0).width, 2048u);
}

// A V8U8 bump map of one slope, as the authoring side stores a lake's waves.
std::vector<uint8_t> SlopeBump() {
  // 128 bytes of header, then 16 by 16 texels of two bytes each. Bytes not set below stay zero.
  std::vector<uint8_t> file(128 + 16 * 16 * 2, 0);
  auto put = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
  std::memcpy(file.data(), "DDS ", 4);
  // The header's own size: with the four letters before it, the texels start at byte 128.
  put(4, 124);
  put(8, 0x100F);
  put(12, 16);
  put(16, 16);
  put(20, 32);
  put(76, 32);
  put(80, 0x80000);
  put(88, 16);
  put(92, 0xFF);
  put(96, 0xFF00);
  // Sets the first byte of each texel, rising from -120 to 120 in steps of 16 along a row. The
  // cast stores negative values as two's complement, so -120 becomes 136. The second byte stays 0,
  // so the slope runs one way only.
  for (int i = 0; i < 256; ++i) file[128 + 2 * i] = static_cast<uint8_t>((i % 16) * 16 - 120);
  return file;
}

TEST(FakeLakeDrawn, TheBumpMapTurnsTheReflectionOverTime) {
  const Guid bump = GuidFromString(u"{ED1266B8-0000-4A29-BD1A-5866F4C3D1A0}");
  auto open = [&](test::LightRender& r) {
    auto lake = Lake(25);
    // The lake finds its bump map by this identity, so it must equal the key under which the file
    // is handed to Open. The still lake gets no such file and mirrors flatly.
    lake->maskId = bump;
    r.Open(std::move(lake), Rows(), 160, 160, kFit, {}, {{bump, SlopeBump()}});
  };
  test::LightRender a, b, still;
  open(a);
  open(b);
  still.Open(Lake(25), Rows(), 160, 160);
  const test::Frame mirror = still.At(1.0f);
  const test::Frame fa = a.PlayTo(0.0f, 1.0f, 0.03f);
  EXPECT_GT(DifferingPixels(mirror, fa), 500) << "the waves do not move the reflection";
  EXPECT_GT(DifferingPixels(fa, a.PlayTo(1.03f, 1.7f, 0.03f)), 500) << "the waves do not turn";
  // The wave clock sums clamped frame steps: other frame rates land on the same picture.
  const test::Frame fb = b.PlayTo(0.0f, 1.0f, 0.07f);
  // Close, but not required to be equal: sums of different float steps need not agree in the last
  // digits. The 20 pixels are out of 25600.
  EXPECT_LT(DifferingPixels(fa, fb), 20);
}

TEST(FakeLakeDrawn, TheBuiltInRipplesCalmTowardsTheHorizon) {
  // The night lake's ripples as the art program makes them, over dark and light columns (tree
  // trunks on the shore): far off, just below the horizon, the mirror stays almost still,
  // while near the viewer the ripples bend it.
  std::ifstream in(std::filesystem::path(SAVERLOOM_TOOL).parent_path() / "resources/generated/mistvale/lake_ripples.dds",
                   std::ios::binary);
  const std::vector<uint8_t> ripples{std::istreambuf_iterator<char>(in), {}};
  // A missing file leaves the vector empty. More than 128 bytes means there is something after the
  // header.
  ASSERT_GT(ripples.size(), 128u);
  const Guid bump = GuidFromString(u"{ED1266B8-0000-4A29-BD1A-5866F4C3D1A1}");
  // The columns are the same in every row, so mirroring alone changes nothing here and only a
  // sideways shift shows. They are 3 pixels wide, so a small shift is enough.
  const auto trunks = test::TestPicture::Of(160, 160, [](uint32_t x, uint32_t) { return x / 3 % 2 ? 0xFFE0E0E0u : 0xFF202020u; });
  test::LightRender still, rippled;
  still.Open(Lake(25), trunks, 160, 160);  // the lake is the lower 60 rows, from row 100
  auto lake = Lake(25);
  lake->maskId = bump;
  rippled.Open(std::move(lake), trunks, 160, 160, kFit, {}, {{bump, ripples}});
  const test::Frame mirror = still.At(1.0f);
  for (float t : {1.0f, 2.0f, 3.0f}) {
    // The three stretches follow on from one another on the same render, so the wave clock runs on
    // through all three seconds.
    const test::Frame f = rippled.PlayTo(t - 1.0f, t, 0.03f);
    // Counts changed pixels in rows top to bottom - 1, in coarse bands of 32 levels. Both calls
    // cover six rows, 960 pixels, so their counts can be compared.
    auto moved = [&](int top, int bottom) {
      int n = 0;
      for (int y = top; y < bottom; ++y)
        for (int x = 0; x < 160; ++x) n += test::Brightness(f.At(x, y)) / 32 != test::Brightness(mirror.At(x, y)) / 32;
      return n;
    };
    const int far = moved(101, 107), near = moved(150, 156);
    EXPECT_GT(near, 200) << "at " << t << " s the ripples do not bend the mirror";
    EXPECT_LT(far, near / 4) << "at " << t << " s " << far << " pixels moved at the horizon, " << near << " near the viewer";
  }
}

// ---- the underwater layer ----

TEST(FakeUndervaterDrawn, TheWholeSlideWobblesWithTheBrush) {
  test::LightRender still, under;
  still.Open(std::make_unique<DS_2D_Light>(), Stripes(), 160, 120);
  auto layer = std::make_unique<FakeUndervater>();
  // Four times the default of 50, so the wobble moves the stripes far enough to pass the limits
  // below.
  layer->brush->amplitude.SetValue(200);
  under.Open(std::move(layer), Stripes(), 160, 120);
  const test::Frame plain = still.At(1.0f);
  // Jumps straight to each time with no frames between. The wobble depends on the time alone, so
  // the same time drawn again must match.
  const test::Frame a = under.At(1.0f), b = under.At(2.0f);
  EXPECT_GT(DifferingPixels(plain, a), 300);
  EXPECT_GT(DifferingPixels(a, b), 300) << "the wobble does not move";
  EXPECT_TRUE(under.At(2.0f) == b);
}


TEST(WaterLightsDrawn, EveryWaterLightSurvivesADeviceReset) {
  // Cases 0 and 1 are the ring in its two scene modes, 2 the lake with some tint, and 3 the
  // underwater layer with its default brush.
  for (int which = 0; which < 4; ++which) {
    std::unique_ptr<DS_2D_Light> layer;
    if (which == 0) layer = Water(60);
    if (which == 1) {
      auto w = Water(60);
      w->sceneMode.SetValue(1);
      layer = std::move(w);
    }
    if (which == 2) layer = Lake(25, 50);
    if (which == 3) layer = std::make_unique<FakeUndervater>();
    test::LightRender r;
    r.Open(std::move(layer), Stripes(), 160, 120);
    const test::Frame before = r.PlayTo(0.0f, 0.3f, 0.03f);
    // Ten steps have been played, so textures and buffers are in use when the device is reset. The
    // next frame must work with new ones.
    r.ResetDevice();
    const test::Frame after = r.At(0.33f);
    // Still the picture (stripes of both levels), not a black or cleared target.
    int bright = 0, dark = 0;
    for (uint32_t c : after.pixels) bright += test::Brightness(c) > 200, dark += test::Brightness(c) < 80;
    // The frame has 160 * 120 = 19200 pixels, about 9600 for each stripe level. The limit of 3000
    // leaves room for bending, tint and highlights, yet a frame of one colour fails one of the two
    // checks.
    EXPECT_GT(bright, 3000) << which;
    EXPECT_GT(dark, 3000) << which;
    EXPECT_FALSE(before.pixels.empty());
  }
}

}  // namespace
}  // namespace saverloom
