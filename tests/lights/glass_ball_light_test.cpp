/*
 * Checks the glass ball layer's stored fields, its lens texture and its drawn result.
 * GlassBallFrame and kNewest cover the layout, while BumpTexels is examined directly as numbers.
 * The drawn tests take a plain ball from Ball, usually place it over the vertical lines of Lines,
 * and use BrightestX to find where the lens or the camera has moved a line. Further tests feed
 * extreme picture shapes and empty sizes through the camera maths, where a division by zero would
 * show up as a value that is not finite.
 */
#include "lights/glass_ball_light.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "lights/light_render_support.h"
#include "support/document_fixtures.h"

namespace saverloom {
namespace {

using test::FrameBuilder;
using test::LightCase;
using json = nlohmann::ordered_json;

// The order of these calls is the layout itself. The position is written as signed numbers because
// the ball may sit left of or above the origin, as with -120 here.
std::vector<uint8_t> GlassBallFrame() {
  FrameBuilder b("DS_GlassBallLight", 1);
  b.Link(u"over1.png", 1)
      .Link(u"over2.png", 2)
      .Link(u"highlight.png", 3)
      .Link(u"background.jpg", 4)
      .UInt(30)            // scrollSpeed
      .Int(-120).Int(80)   // ballPosition
      .UInt(70)            // ballSize
      .UInt(40)            // lensStrength
      .Int(0).Int(0).Int(1).Int(1)  // overlay1On, overlay2On, highlightOn, backgroundImageOn
      .Int(2)              // backgroundMode
      .UInt(0x0000FF)      // gradientTop
      .UInt(0xFF8000);     // gradientBottom
  return test::LayerBase(b).bytes();
}

const LightCase kNewest =
    {"DS_GlassBallLight", GlassBallFrame,
     [](DS_2D_Light& layer) {
       auto& g = dynamic_cast<DS_GlassBallLight&>(layer);
       EXPECT_EQ(g.overlayImage1.path(), u"over1.png");
       EXPECT_EQ(g.overlayImage2.key(), 2);
       EXPECT_EQ(g.highlightImage.path(), u"highlight.png");
       EXPECT_EQ(g.backgroundImage.key(), 4);
       EXPECT_EQ(g.scrollSpeed.Get(), 30u);
       // Stored 30 maps to 1.6, while the default speed maps to 1.0.
       EXPECT_FLOAT_EQ(g.scrollSpeed.Mapped(), 1.6f);
       EXPECT_EQ(g.ballPosition.Get(), (Point{-120, 80}));
       EXPECT_EQ(g.ballSize.Get(), 70u);
       EXPECT_EQ(g.lensStrength.Get(), 40u);
       EXPECT_EQ(g.overlay1On.Get(), 0);
       EXPECT_EQ(g.overlay2On.Get(), 0);
       EXPECT_EQ(g.highlightOn.Get(), 1);
       EXPECT_EQ(g.backgroundImageOn.Get(), 1);
       EXPECT_EQ(g.backgroundMode.Get(), DS_GlassBallLight::kScrollRight);
       EXPECT_EQ(g.gradientTop.Get(), 0x0000FFu);  // red stays in the low byte
       EXPECT_EQ(g.gradientBottom.Get(), 0xFF8000u);
       test::ExpectLayerBase(g);
     },
     json{{"overlayImage1", {{"path", "over1.png"}, {"key", 1}}},
          {"scrollSpeed", 30},
          {"scrollSpeedValue", 1.6},
          {"ballPosition", {{"x", -120}, {"y", 80}}},
          {"ballSize", 70},
          {"lensStrength", 40},
          {"backgroundMode", 2},
          {"gradientTop", 0xFF},
          {"gradientBottom", 0xFF8000},
          {"picture", {{"path", "slide.jpg"}, {"key", 4242}}}}};

TEST(GlassBallLight, ReadsTheLayoutAndWritesItBack) { test::ExpectLightLayout(kNewest); }

TEST(GlassBallLight, Defaults) {
  DS_GlassBallLight g;
  EXPECT_EQ(g.overlayImage1.value, (FileLinkValue{u"common_res.dll", 58}));
  EXPECT_EQ(g.overlayImage2.value, (FileLinkValue{u"common_res.dll", 59}));
  EXPECT_EQ(g.highlightImage.value, (FileLinkValue{u"common_res.dll", 60}));
  EXPECT_EQ(g.backgroundImage.value, (FileLinkValue{u"common_res.dll", 5}));
  EXPECT_FLOAT_EQ(g.scrollSpeed.Mapped(), 1.0f);
  EXPECT_EQ(g.ballSize.Get(), 100u);
  EXPECT_EQ(g.overlay1On.Get(), 1);
  EXPECT_EQ(g.overlay2On.Get(), 1);
  EXPECT_EQ(g.highlightOn.Get(), 0);
  EXPECT_EQ(g.backgroundMode.Get(), DS_GlassBallLight::kRoll);
  EXPECT_EQ(g.gradientTop.Get(), 0u);
  EXPECT_EQ(g.gradientBottom.Get(), 0u);
  UnitContext unit;
  g.BeginRun(unit);
  // The placement is set up by BeginRun and is read here only after that call.
  EXPECT_EQ(g.runtime().backgroundPlacement, 1);
}

TEST(GlassBallTextures, LensSlopes) {
  const std::vector<int16_t> bump = DS_GlassBallLight::BumpTexels();
  // The texture is 256 texels wide, stored row by row with two slopes per texel, the horizontal
  // one first. Texel (128, 200) therefore starts at index (128 * 256 + 200) * 2 = 65936.
  auto texel = [&](int row, int column) { return std::pair{bump[(row * 256 + column) * 2], bump[(row * 256 + column) * 2 + 1]}; };
  // Near the centre the slope is small but not zero. The corner and the whole last column must be
  // flat.
  EXPECT_EQ(texel(128, 128), (std::pair<int16_t, int16_t>{63, 63}));
  EXPECT_EQ(texel(0, 0), (std::pair<int16_t, int16_t>{0, 0}));
  for (int row : {0, 100, 128, 255}) EXPECT_EQ(texel(row, 255), (std::pair<int16_t, int16_t>{0, 0})) << row;
  // The slopes point outwards and grow towards the rim, to at most 25600.
  EXPECT_GT(texel(128, 200).first, texel(128, 150).first);
  // Left of the centre the horizontal slope turns negative, which is what makes the slopes point
  // outwards on both sides.
  EXPECT_LT(texel(128, 60).first, 0);
  for (int16_t v : bump) ASSERT_LE(std::abs(static_cast<int>(v)), 25600);
}

// Switches the overlays off so that they cannot disturb the pixel checks, and gives both ends of
// the gradient one colour so that the background is uniform. Colours keep red in the low byte:
// 0x0000FF is red and 0x00FF00 is green.
std::unique_ptr<DS_GlassBallLight> Ball(int mode, uint32_t gradient = 0) {
  auto g = std::make_unique<DS_GlassBallLight>();
  g->backgroundMode.SetValue(mode);
  g->overlay1On.SetValue(0);
  g->overlay2On.SetValue(0);
  g->gradientTop.SetValue(gradient);
  g->gradientBottom.SetValue(gradient);
  g->scrollSpeed.SetValue(100);
  return g;
}

// Black with white vertical lines through the centre and half way to the edge.
test::TestPicture Lines() {
  return test::TestPicture::Of(200, 200, [](uint32_t x, uint32_t) { return x == 100 || x == 101 || x == 130 || x == 131 ? 0xFFFFFFFFu : 0xFF000000u; });
}

// The x of the brightest pixel of row y within [x0, x1).
int BrightestX(const test::Frame& f, int y, int x0, int x1) {
  int best = -1, bx = x0;
  for (int x = x0; x < x1; ++x) {
    const int b = test::Brightness(f.At(x, y));
    if (b > best) best = b, bx = x;
  }
  return bx;
}

TEST(GlassBallDrawn, TheLensKeepsTheCentreLineStraightAndBendsTheOthers) {
  test::LightRender r;
  r.Open(Ball(DS_GlassBallLight::kStill), Lines(), 200, 200);
  const test::Frame f = r.At(1.0f);
  // The starting limits lie outside any column of a 200 pixel wide frame, so the first row
  // measured replaces them all.
  int centreMin = 1000, centreMax = -1, offMin = 1000, offMax = -1;
  for (int y = 14; y <= 186; y += 4) {
    // The two search ranges meet at column 118, so each line is looked for on its own side and the
    // brighter one cannot be picked twice.
    const int c = BrightestX(f, y, 80, 118);
    const int o = BrightestX(f, y, 118, 190);
    centreMin = std::min(centreMin, c), centreMax = std::max(centreMax, c);
    offMin = std::min(offMin, o), offMax = std::max(offMax, o);
  }
  EXPECT_LE(centreMax - centreMin, 2) << "the centre line bends";
  EXPECT_GE(offMax - offMin, 6) << "the line away from the centre stays straight";
}

TEST(GlassBallDrawn, TheMaskShowsTheBackgroundAroundTheBall) {
  test::LightRender r;
  r.Open(Ball(DS_GlassBallLight::kStill, 0x0000FF), Lines(), 320, 200);  // a red gradient
  const test::Frame f = r.At(1.0f);
  // Two opposite corners and a point near each side edge, all outside the ball on this wide
  // screen.
  for (auto [x, y] : {std::pair{3, 3}, {316, 196}, {15, 100}, {305, 100}}) {
    EXPECT_GT(test::Red(f.At(x, y)), 240) << x << "," << y;
    // A white line would pass the red check as well, so low green is what tells the background
    // from the scene.
    EXPECT_LT(test::Green(f.At(x, y)), 10) << x << "," << y;
  }
  // Inside, the scene: black and white, no red.
  EXPECT_LT(test::Red(f.At(150, 100)), 60);
}

TEST(GlassBallDrawn, RollingMovesTheSceneAndStillDoesNot) {
  test::LightRender rolling, still;
  rolling.Open(Ball(DS_GlassBallLight::kRoll), Lines(), 200, 200);
  still.Open(Ball(DS_GlassBallLight::kStill), Lines(), 200, 200);
  // The second stretch carries on where the first stopped, in steps of 0.03 s, so the ball keeps
  // rolling between the two frames compared.
  const test::Frame a = rolling.PlayTo(0.0f, 1.0f, 0.03f), b = rolling.PlayTo(1.03f, 3.0f, 0.03f);
  EXPECT_NE(BrightestX(a, 100, 80, 122), BrightestX(b, 100, 80, 122));
  EXPECT_TRUE(still.PlayTo(0.0f, 1.0f, 0.03f) == still.PlayTo(1.03f, 3.0f, 0.03f));
}

TEST(GlassBallDrawn, TheSameTimeDrawsTheSameFrameWhateverTheFrameRate) {
  test::LightRender a, b;
  a.Open(Ball(DS_GlassBallLight::kScrollLeft), Lines(), 200, 200);
  b.Open(Ball(DS_GlassBallLight::kScrollLeft), Lines(), 200, 200);
  const test::Frame fa = a.PlayTo(0.0f, 2.0f, 0.03f), fb = b.PlayTo(0.0f, 2.0f, 0.09f);
  int differing = 0;
  // Brightness is compared in steps of 8 levels, so 8 and 15 count as equal, though 15 and 16 do
  // not. The allowance of under 10 pixels out of 40000 absorbs such borderline cases.
  for (size_t i = 0; i < fa.pixels.size(); ++i) differing += test::Brightness(fa.pixels[i]) / 8 != test::Brightness(fb.pixels[i]) / 8;
  EXPECT_LT(differing, 10);
}

struct OddPicture {
  // Becomes part of the generated test's name, so it may hold only letters, digits and
  // underscores.
  const char* name;
  uint32_t width, height;
};

class GlassBallOddPictures : public testing::TestWithParam<OddPicture> {};

TEST_P(GlassBallOddPictures, LayoutStaysFinite) {
  const OddPicture& c = GetParam();
  test::LightRender r;
  // A tall picture, one a single pixel high and a square one are all fitted to the same portrait
  // screen, which pushes the zoom and cover factors to their extremes.
  r.Open(Ball(DS_GlassBallLight::kRoll, 0x00FF00), test::TestPicture::Of(c.width, c.height, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; }),
         120, 200);  // a portrait screen
  const test::Frame f = r.PlayTo(0.0f, 0.5f, 0.03f);
  auto& g = dynamic_cast<DS_GlassBallLight&>(r.layer());
  for (float v : {g.runtime().eyeDistance, g.runtime().sceneScale, g.runtime().backgroundZoomX, g.runtime().backgroundZoomY, g.runtime().backgroundCoverX, g.runtime().backgroundCoverY,
                  g.runtime().backgroundOffsetX, g.runtime().backgroundOffsetY, g.runtime().rollOffset}) {
    EXPECT_TRUE(std::isfinite(v)) << c.name;
  }
  // The green background in the corner shows that the layout still draws something, beyond the
  // factors merely being finite.
  EXPECT_GT(test::Green(f.At(2, 2)), 200) << c.name << ": the background still shows";
}

INSTANTIATE_TEST_SUITE_P(Lights, GlassBallOddPictures,
                         testing::Values(OddPicture{"portrait", 60, 200}, OddPicture{"one_pixel_high", 200, 1},
                                         OddPicture{"square", 64, 64}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GlassBallLight, PopWithoutAPushAndNoPictureChangeNothing) {
  // No picture (0 x 0) and a pop the layer never pushed: sizes stay, every factor stays finite.
  UnitContext unit;
  DS_GlassBallLight g;
  g.BeginRun(unit);
  g.SetTargetSize(640, 480);
  // With nothing pushed there is no earlier size to restore, so the pop must leave 640 x 480 in
  // place.
  g.PopTarget();
  EXPECT_EQ(g.run().targetWidth, 640);
  EXPECT_EQ(g.run().targetHeight, 480);
  EXPECT_FALSE(g.run().redirected);
  g.AdvanceCamera(1.0f);
  // A zero target size takes away both width and height as divisors; the factors must remain
  // finite on the next camera step.
  g.SetTargetSize(0, 0);
  g.AdvanceCamera(2.0f);
  for (float v : {g.runtime().eyeDistance, g.runtime().sceneScale, g.runtime().backgroundZoomX, g.runtime().backgroundCoverX, g.runtime().backgroundCoverY, g.runtime().rollOffset}) {
    EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(GlassBallDrawn, SurvivesADeviceReset) {
  test::LightRender ball;
  ball.Open(Ball(DS_GlassBallLight::kScrollRight, 0x0000FF), Lines(), 200, 200);
  const test::Frame ballBefore = ball.PlayTo(0.0f, 0.6f, 0.03f);
  ball.ResetDevice();
  // The frame is drawn at the same time as the last one before the reset, so the centre line must
  // return to the same column. A different column would mean that the camera's position was lost
  // with the device.
  const test::Frame ballAfter = ball.At(0.6f);
  EXPECT_GT(test::Red(ballAfter.At(3, 3)), 240) << "the background is gone after the reset";
  EXPECT_EQ(BrightestX(ballBefore, 100, 80, 122), BrightestX(ballAfter, 100, 80, 122));
}

}  // namespace
}  // namespace saverloom
