#include "lights/fake_lake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "lights/light_render_support.h"
#include "support/document_fixtures.h"

namespace saverloom {
namespace {

using test::FrameBuilder;
using test::LightCase;
using json = nlohmann::ordered_json;

const Guid kMask = GuidFromString(u"{ED1266B8-DFA8-4A29-BD1A-5866F4C3D1A0}");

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

const LightCase kNewest =
    {"FakeLake2D", LakeFrame,
     [](DS_2D_Light& layer) {
       auto& l = dynamic_cast<FakeLake2D&>(layer);
       EXPECT_FLOAT_EQ(l.waveScale.Mapped(), 2.0f);
       EXPECT_FLOAT_EQ(l.waveSpeed.Mapped(), 0.5f);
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
          {"identityFlag", false}}};

TEST(FakeLake, ReadsTheLayoutAndWritesItBack) { test::ExpectLightLayout(kNewest); }

TEST(FakeLake, Defaults) {
  FakeLake2D a;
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

TEST(FakeLake, Version1HasOnlyTheIdentity) {
  FrameBuilder b("FakeLake2D", 1);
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

// Green encodes the row (1.5 per row), so a mirrored row is recognised by its level.
test::TestPicture Rows() {
  return test::TestPicture::Of(160, 160, [](uint32_t, uint32_t y) { return 0xFF000000u | (static_cast<uint32_t>(y * 1.5f) << 8); });
}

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
  EXPECT_GT(test::Red(b.At(80, 155)), 150);
  EXPECT_LT(test::Red(a.At(80, 155)), 10);
  EXPECT_EQ(a.At(80, 50), b.At(80, 50));
}

TEST(FakeLakeDrawn, HorizonAtTheBottomLeavesNoLake) {
  test::LightRender still, lake;
  still.Open(std::make_unique<DS_2D_Light>(), Rows(), 160, 160);
  lake.Open(Lake(100, 100), Rows(), 160, 160);
  EXPECT_TRUE(still.At(1.0f) == lake.At(1.0f));
}

TEST(FakeLakeDrawn, ReflectionSizeHeldToItsRange) {
  EXPECT_EQ(FakeLake2D::ReflectionSize(1), 256u);
  EXPECT_EQ(FakeLake2D::ReflectionSize(-3), 128u);
  EXPECT_EQ(FakeLake2D::ReflectionSize(40), 2048u);  // 128 << 40 would be undefined
  test::LightRender r;
  auto lake = Lake(25);
  lake->reflectionSizeShift.SetValue(31);
  r.Open(std::move(lake), Rows(), 160, 160);
  auto& layer = dynamic_cast<FakeLake2D&>(r.layer());
  ASSERT_TRUE(layer.runtime().reflection());
  EXPECT_EQ(layer.runtime().reflection()->LevelDesc(0).width, 2048u);
}

// A V8U8 bump map of one slope, as the authoring side stores a lake's waves.
std::vector<uint8_t> SlopeBump() {
  std::vector<uint8_t> file(128 + 16 * 16 * 2, 0);
  auto put = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
  std::memcpy(file.data(), "DDS ", 4);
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
  for (int i = 0; i < 256; ++i) file[128 + 2 * i] = static_cast<uint8_t>((i % 16) * 16 - 120);
  return file;
}

TEST(FakeLakeDrawn, TheBumpMapTurnsTheReflectionOverTime) {
  const Guid bump = GuidFromString(u"{ED1266B8-0000-4A29-BD1A-5866F4C3D1A0}");
  auto open = [&](test::LightRender& r) {
    auto lake = Lake(25);
    lake->maskId = bump;
    r.Open(std::move(lake), Rows(), 160, 160, kFit, {}, {{bump, SlopeBump()}});
  };
  test::LightRender a, b, still;
  open(a);
  open(b);
  still.Open(Lake(25), Rows(), 160, 160);
  const test::Frame mirror = still.At(1.0f);
  const test::Frame fa = a.PlayTo(0.0f, 1.0f, 0.03f);
  EXPECT_GT(test::DifferingPixels(mirror, fa), 500) << "the waves do not move the reflection";
  EXPECT_GT(test::DifferingPixels(fa, a.PlayTo(1.03f, 1.7f, 0.03f)), 500) << "the waves do not turn";
  // The wave clock sums clamped frame steps: other frame rates land on the same picture.
  const test::Frame fb = b.PlayTo(0.0f, 1.0f, 0.07f);
  EXPECT_LT(test::DifferingPixels(fa, fb), 20);
}

std::vector<uint8_t> BuiltInRipples() {
  std::ifstream in(std::filesystem::path(SAVERLOOM_TOOL).parent_path() / "resources/generated/mistvale/lake_ripples.dds",
                   std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The same map with every slope 0: a still mirror drawn through the lake effect.
std::vector<uint8_t> FlatRipples() {
  std::vector<uint8_t> flat = BuiltInRipples();
  if (flat.size() > 128) std::fill(flat.begin() + 128, flat.end(), uint8_t{0});
  return flat;
}

// A particle system drawn before it (fog composited in columns) leaves its last scissor
// rectangle set, with the test off; the lake still draws the whole picture.
TEST(FakeLakeDrawn, DrawsTheWholePictureWhateverScissorRectangleWasLeft) {
  const std::vector<uint8_t> flat = FlatRipples();
  ASSERT_GT(flat.size(), 128u);
  const Guid calm = GuidFromString(u"{ED1266B8-0000-4A29-BD1A-5866F4C3D1A2}");
  test::LightRender clean, left;
  for (test::LightRender* r : {&clean, &left}) {
    auto lake = Lake(25);
    lake->maskId = calm;
    r->Open(std::move(lake), Rows(), 160, 160, kFit, {}, {{calm, flat}});
  }
  left.device().SetScissorRect({120, 90, 160, 160});
  left.device().SetRenderState(gfx::RenderState::ScissorTestEnable, 0);
  const test::Frame a = clean.At(1.0f), b = left.At(1.0f);
  EXPECT_NEAR(test::Green(b.At(40, 50)), 75, 2) << "the picture above the horizon, outside the old rectangle";
  EXPECT_TRUE(a == b);
}

TEST(FakeLakeDrawn, TheBuiltInRipplesCalmTowardsTheHorizon) {
  // The night lake's ripples as the art program makes them, over dark and light columns (tree
  // trunks on the shore): far off, just below the horizon, the mirror stays almost still,
  // while near the viewer the ripples bend it.
  const std::vector<uint8_t> ripples = BuiltInRipples();
  ASSERT_GT(ripples.size(), 128u);
  const Guid bump = GuidFromString(u"{ED1266B8-0000-4A29-BD1A-5866F4C3D1A1}");
  const auto trunks = test::TestPicture::Of(160, 160, [](uint32_t x, uint32_t) { return x / 3 % 2 ? 0xFFE0E0E0u : 0xFF202020u; });
  // The still mirror: the same lake over a flat bump map.
  const std::vector<uint8_t> flat = FlatRipples();
  const Guid calm = GuidFromString(u"{ED1266B8-0000-4A29-BD1A-5866F4C3D1A2}");
  test::LightRender still, rippled;
  auto stillLake = Lake(25);
  stillLake->maskId = calm;
  still.Open(std::move(stillLake), trunks, 160, 160, kFit, {}, {{calm, flat}});  // the lake: the lower 60 rows
  auto lake = Lake(25);
  lake->maskId = bump;
  rippled.Open(std::move(lake), trunks, 160, 160, kFit, {}, {{bump, ripples}});
  const test::Frame mirror = still.At(1.0f);
  for (float t : {1.0f, 2.0f, 3.0f}) {
    const test::Frame f = rippled.PlayTo(t - 1.0f, t, 0.03f);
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

TEST(FakeLakeDrawn, TheMirrorLineTakesNoColourFromBelowTheHorizon) {
  // A dark shore over a bright lake in the picture, magnified four times, the horizon on the
  // edge between picture rows 24 and 25: the mirror's first rows show the shore, with none
  // of the bright row under the horizon filtered into them.
  const auto shore = test::TestPicture::Of(40, 40, [](uint32_t, uint32_t y) { return y < 25 ? 0xFF203020u : 0xFFE0A060u; });
  const Guid calm = GuidFromString(u"{ED1266B8-0000-4A29-BD1A-5866F4C3D1A2}");
  test::LightRender r;
  auto lake = Lake(25);  // horizon 0.375: the lake is the lower 60 of 160 rows
  lake->maskId = calm;
  r.Open(std::move(lake), shore, 160, 160, kFit, {}, {{calm, FlatRipples()}});
  const test::Frame f = r.At(1.0f);
  ASSERT_GT(test::Red(f.At(80, 150)), 0) << "the lake is drawn";
  int brightest = 0;
  for (int y = 100; y < 110; ++y)
    for (int x = 0; x < 160; ++x) brightest = std::max(brightest, test::Red(f.At(x, y)));
  EXPECT_LE(brightest, 0x24) << "a line of the lake's own colour along the mirror line";
  EXPECT_NEAR(test::Red(f.At(80, 90)), 0x20, 2) << "above the horizon the shore is untouched";
}

TEST(FakeLakeDrawn, SurvivesADeviceReset) { test::ExpectStripesAfterReset(Lake(25, 50)); }

}  // namespace
}  // namespace saverloom
