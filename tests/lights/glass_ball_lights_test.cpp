/*
 * Checks two 2D light layers, the glass ball and the matrix code, from stored bytes up to drawn
 * pixels. Hand-built frames go through the layout checks and fresh objects are compared with their
 * expected defaults, while GlyphRain is stepped directly, without a device, to check how its grid
 * fills. The drawn tests hand a configured layer and a synthetic picture to a LightRender, which
 * must be opened before it can play, and then measure colours and line positions in the frames it
 * returns. The layers keep state from one frame to the next, so the drawn tests play forward
 * through show time before they measure. Small builders such as RainConfig, Rain and Ball set the
 * common values, and each test changes what it needs.
 */
#include "lights/glass_ball_lights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "effect/effect_bases.h"
#include "lights/light_render_support.h"
#include "support/document_fixtures.h"

namespace saverloom {
namespace {

using test::FrameBuilder;
using json = nlohmann::ordered_json;



using test::LightCase;

// The values are written in exactly the order the layer reads them, so moving one call shifts
// every field after it. Most values are chosen to differ from the layer's defaults, so that a
// field that was skipped shows up in the checks.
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
  // LayerBase adds the part common to the image layers after the light's own fields. The slide.jpg
  // picture with key 4242 in the expected JSON comes from there, not from the links above.
  return test::LayerBase(b).bytes();
}

// Version 2 ends with the link to the glyph strip. A version 1 frame stops after the transparency,
// as the version 1 test below builds it.
std::vector<uint8_t> MatrixCodeFrame() {
  FrameBuilder b("DS_MatrixCodeLight", 2);
  b.UInt(24).UInt(65).UInt(9)  // cellSize, density, spinnerCount
      .Int(1).Int(1).Int(0)    // glitchOn, pictureMode, dropMode
      .UInt(0x00FF00)          // trailColour
      .UInt(0xFFFFFF)          // headColour
      .UInt(50)                // transparency
      .Link(u"glyphs.png", 99);
  return test::LayerBase(b).bytes();
}


// Each case pairs a class tag and its frame builder with a check of the loaded fields and the JSON
// values expected for it. The JSON lists just some of the fields; for the ball, for example, the
// overlay switches are checked on the object alone.
const LightCase kNewest[] = {
    {"DS_GlassBallLight", GlassBallFrame,
     [](DS_2D_Light& layer) {
       // The cast is to a reference, so a reader that made the wrong class throws std::bad_cast
       // here instead of going on with a null pointer.
       auto& g = dynamic_cast<DS_GlassBallLight&>(layer);
       EXPECT_EQ(g.overlayImage1.path(), u"over1.png");
       EXPECT_EQ(g.overlayImage2.key(), 2);
       EXPECT_EQ(g.highlightImage.path(), u"highlight.png");
       EXPECT_EQ(g.backgroundImage.key(), 4);
       EXPECT_EQ(g.scrollSpeed.Get(), 30u);
       // Get returns the stored number and Mapped the factor worked out from it: a stored 30 gives
       // 1.6, which the JSON carries separately as scrollSpeedValue.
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
          {"picture", {{"path", "slide.jpg"}, {"key", 4242}}}}},
    {"DS_MatrixCodeLight", MatrixCodeFrame,
     [](DS_2D_Light& layer) {
       auto& m = dynamic_cast<DS_MatrixCodeLight&>(layer);
       EXPECT_EQ(m.cellSize.Get(), 24u);
       EXPECT_EQ(m.density.Get(), 65u);
       EXPECT_EQ(m.spinnerCount.Get(), 9u);
       EXPECT_EQ(m.glitchOn.Get(), 1);
       EXPECT_EQ(m.pictureMode.Get(), 1);
       EXPECT_EQ(m.dropMode.Get(), 0);
       EXPECT_EQ(m.trailColour.Get(), 0x00FF00u);
       EXPECT_EQ(m.headColour.Get(), 0xFFFFFFu);
       EXPECT_EQ(m.transparency.Get(), 50u);
       // The mapping runs backwards, from transparency to opacity: a stored 50 gives 0.5 and a
       // stored 100 gives 0.0, as the version 1 test checks.
       EXPECT_FLOAT_EQ(m.transparency.Mapped(), 0.5f);
       EXPECT_EQ(m.glyphImage.path(), u"glyphs.png");
       EXPECT_EQ(m.glyphImage.key(), 99);
       test::ExpectLayerBase(m);
     },
     json{{"cellSize", 24},
          {"density", 65},
          {"spinnerCount", 9},
          {"glitchOn", 1},
          {"pictureMode", 1},
          {"dropMode", 0},
          {"trailColour", 0xFF00},
          {"headColour", 0xFFFFFF},
          {"transparency", 50},
          {"transparencyValue", 0.5},
          {"glyphImage", {{"path", "glyphs.png"}, {"key", 99}}}}},
};

class GlassBallLightsNewest : public testing::TestWithParam<LightCase> {};

TEST_P(GlassBallLightsNewest, ReadsTheLayoutAndWritesItBack) { test::ExpectLightLayout(GetParam()); }


// The class tag becomes the test's name. GoogleTest accepts letters, digits and underscores there
// and wants each name once, so a new case needs a tag of its own.
INSTANTIATE_TEST_SUITE_P(Lights, GlassBallLightsNewest, testing::ValuesIn(kNewest),
                         [](const auto& info) { return std::string(info.param.tag); });

TEST(GlassBallLights, GlassBallDefaults) {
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
  EXPECT_EQ(g.backgroundPlacement, 1);
}

TEST(GlassBallLights, MatrixCodeDefaults) {
  DS_MatrixCodeLight m;
  EXPECT_EQ(m.cellSize.Get(), 16u);
  EXPECT_EQ(m.density.Get(), 20u);
  EXPECT_EQ(m.spinnerCount.Get(), 50u);
  EXPECT_EQ(m.dropMode.Get(), 2);
  EXPECT_FLOAT_EQ(m.transparency.Mapped(), 1.0f);
  EXPECT_EQ(m.glyphImage.value, (FileLinkValue{u"common_res.dll", 40}));
  EXPECT_FLOAT_EQ(m.targetScaleX, 1.0f);
  EXPECT_FLOAT_EQ(m.targetScaleY, 1.0f);
}

TEST(GlassBallLights, MatrixCodeVersion1HasNoGlyphImage) {
  // Also an image layer of version 1: no picture, no camera.
  FrameBuilder b("DS_MatrixCodeLight", 1);
  // Here every field of the light is given up to the transparency of 100, and no link follows. The
  // base is then tagged by hand as version 1, because LayerBase would add the picture that this
  // old layout lacks.
  b.UInt(8).UInt(100).UInt(1).Int(0).Int(2).Int(1).UInt(0x123456).UInt(0x654321).UInt(100);
  b.Tag("DS_2D_Light", 1);
  auto layer = test::ReadFramed<DS_2D_Light>(b.bytes());
  ASSERT_TRUE(layer);
  auto& m = dynamic_cast<DS_MatrixCodeLight&>(*layer);
  EXPECT_EQ(m.loadedVersion, 1u);
  EXPECT_EQ(m.cellSize.Get(), 8u);
  EXPECT_EQ(m.density.Get(), 100u);
  EXPECT_EQ(m.pictureMode.Get(), 2);
  EXPECT_EQ(m.dropMode.Get(), 1);
  EXPECT_EQ(m.headColour.Get(), 0x654321u);
  EXPECT_FLOAT_EQ(m.transparency.Mapped(), 0.0f);
  // What the old layout does not store must keep the value the constructor gave it: key 40 for the
  // glyphs, 5 for the picture and 6 for the camera's border.
  EXPECT_EQ(m.glyphImage.value, (FileLinkValue{u"common_res.dll", 40}));
  EXPECT_EQ(m.picture.value, (FileLinkValue{u"common_res.dll", 5}));
  EXPECT_EQ(m.camera.panEnabled.Get(), 0);
  EXPECT_EQ(m.camera.borderImage.value, (FileLinkValue{u"common_res.dll", 6}));

  // Written back in the newest layout, which carries the default glyph strip.
  auto back = test::ExpectRoundTrip<DS_2D_Light>(m);
  // The next line dereferences the result, so a failed round trip has to end the test here.
  ASSERT_TRUE(back);
  EXPECT_EQ(dynamic_cast<DS_MatrixCodeLight&>(*back).glyphImage.key(), 40);
}


// ---- the matrix code drawn ----

GlyphRainConfig RainConfig(int dropMode, unsigned density = 100, unsigned spinners = 1, int glitch = 0,
                           unsigned glyphs = 4) {
  // Density 100 gives spawn odds of 1, the densest rain, so runs appear within few steps. With
  // cells of 10 a 100 x 200 picture makes a grid of 11 columns and 21 rows.
  GlyphRainConfig c;
  c.cellSize = 10;
  c.density = density;
  c.spinnerCount = spinners;
  c.glitchOn = glitch;
  c.dropMode = dropMode;
  c.glyphCount = glyphs;
  return c;
}

// The lowest row of a column that holds a glyph, or -1.
int LowestLit(const GlyphRain& rain, uint32_t column) {
  // The row counter is signed on purpose: rows() is unsigned, and an unsigned counter could not
  // drop below zero to end the loop. Searching from the bottom up makes the first glyph found the
  // front of the lowest run.
  for (int r = static_cast<int>(rain.rows()) - 1; r >= 0; --r)
    if (GlyphRain::Glyph(rain.cell(static_cast<uint32_t>(r), column)) != 0) return r;
  return -1;
}

TEST(GlyphRainSteps, GridSizeAndSpawnOdds) {
  GlyphRain rain;
  rain.Rebuild(RainConfig(0), 320, 240);
  // 320 / 10 + 1 and 240 / 10 + 1.
  EXPECT_EQ(rain.columns(), 33u);
  // The extra row and column cover the part of a cell left over at the edges, and they also keep
  // the grid from being empty when a cell is larger than the picture.
  EXPECT_EQ(rain.rows(), 25u);
  EXPECT_EQ(rain.LitCells(), 0u);
  EXPECT_EQ(GlyphRain::SpawnOdds(20), 25);
  EXPECT_EQ(GlyphRain::SpawnOdds(64), 5);
  EXPECT_EQ(GlyphRain::SpawnOdds(100), 1);
}

TEST(GlyphRainSteps, ScrollingColumnsFallOneRowAWrite) {
  GlyphRain rain;
  rain.Rebuild(RainConfig(0), 100, 200);
  // Each column's run enters at the top and its front moves down; it never moves up again
  // until it leaves through the bottom.
  std::vector<int> lowest(rain.columns(), -1);
  // Counts each time a column's front moves down, including the entry of a run into an empty
  // column, where the front goes from -1 to a row.
  int fell = 0;
  for (int step = 0; step < 60; ++step) {
    rain.Step();
    for (uint32_t c = 0; c < rain.columns(); ++c) {
      const int now = LowestLit(rain, c);
      if (now > lowest[c]) ++fell;
      // Just jumps downwards are limited. From row 7 the next front may be row 8 or anything above
      // it, because when a run leaves through the bottom the one behind it becomes the lowest.
      // Steps where the column is empty before or after are skipped, since there is no front to
      // compare.
      if (lowest[c] >= 0 && now >= 0) {
        EXPECT_LE(now, lowest[c] + 1) << "a run jumps rows in column " << c;
      }
      lowest[c] = now;
    }
  }
  // With 11 columns, 60 steps give 660 chances to fall; more than 60 means that on average over
  // one column advances in each step.
  EXPECT_GT(fell, 60);
  int reachedBottom = 0;
  for (int l : lowest) reachedBottom += l == static_cast<int>(rain.rows()) - 1;
  EXPECT_GT(reachedBottom, 0) << "no run reached the bottom in 60 steps";
}

TEST(GlyphRainSteps, ScrolledRunsEnterSteadyAndLeaveAFadingTail) {
  GlyphRain rain;
  rain.Rebuild(RainConfig(0), 100, 200);
  bool sawTail = false;
  for (int step = 0; step < 80; ++step) {
    rain.Step();
    for (uint32_t c = 0; c < rain.columns(); ++c) {
      for (uint32_t r = 0; r < rain.rows(); ++r) {
        const uint32_t cell = rain.cell(r, c);
        // An empty cell has no glyph to show, so its counter says nothing about heads or tails and
        // is left out.
        if (GlyphRain::Glyph(cell) == 0) continue;
        EXPECT_LE(GlyphRain::Counter(cell), 0) << "no heads when the columns scroll";
        // A counter below zero marks a fading glyph. One such cell in any of the 80 steps is
        // enough, as the place and time of a tail depend on the spawning.
        sawTail |= GlyphRain::Counter(cell) < 0;
      }
    }
  }
  EXPECT_TRUE(sawTail);
}

// One extreme setup for the rain. The picture's size and the configuration go straight to Rebuild,
// and the name serves both as the test's name and in the failure message.
struct DegenerateRain {
  const char* name;
  float width, height;
  GlyphRainConfig config;
  bool lights;  // whether any glyph may appear
};

class GlyphRainEdges : public testing::TestWithParam<DegenerateRain> {};

TEST_P(GlyphRainEdges, StepsWithoutDividingByZero) {
  const DegenerateRain& c = GetParam();
  GlyphRain rain;
  rain.Rebuild(c.config, c.width, c.height);
  EXPECT_GE(rain.columns(), 1u);
  EXPECT_GE(rain.rows(), 1u);
  // The maximum over all steps is kept instead of the last count, because a grid of one cell can
  // be empty at any single step and still have been lit before.
  uint32_t lit = 0;
  for (int i = 0; i < 300; ++i) {
    rain.Step();
    lit = std::max(lit, rain.LitCells());
  }
  // Without glyphs nothing may ever light up. In the other cases something must, so a rain that
  // avoided the division by doing nothing would fail.
  if (!c.lights) {
    EXPECT_EQ(lit, 0u) << c.name;
  } else {
    EXPECT_GT(lit, 0u) << c.name;
  }
}

// Takes the configuration by value, so the caller's copy keeps its own cell size.
GlyphRainConfig Sized(GlyphRainConfig c, unsigned cell) {
  c.cellSize = cell;
  return c;
}

// With cells of 400, a 50 x 40 picture leaves 1 column and 1 row, while 50 x 400 gives 50 / 400 +
// 1 = 1 column but 400 / 400 + 1 = 2 rows, so a run there has a row to fall to. The last three
// cases set the glyph count, the cell size and the picture's size to zero in turn.
INSTANTIATE_TEST_SUITE_P(
    Lights, GlyphRainEdges,
    testing::Values(
        // A cell larger than the picture: one column and one row; glitches and drops of every mode.
        DegenerateRain{"one_cell_drops", 50, 40, Sized(RainConfig(1, 100, 5, 1), 400), true},
        DegenerateRain{"one_cell_both", 50, 40, Sized(RainConfig(2, 100, 5, 1), 400), true},
        DegenerateRain{"one_column", 50, 400, Sized(RainConfig(2, 100, 5, 1), 400), true},
        DegenerateRain{"no_glyphs", 320, 240, RainConfig(2, 100, 20, 1, 0), false},
        DegenerateRain{"cell_size_zero", 32, 24, Sized(RainConfig(2, 100, 20, 1), 0), true},
        DegenerateRain{"no_picture", 0, 0, RainConfig(2, 100, 20, 1), true}),
    [](const auto& info) { return std::string(info.param.name); });

// A strip of three glyphs (8 / 8 + 2), each a white bar down the middle of its cell, so the
// picture (or black) shows between the columns.
const FileLinkValue kGlyphs{u"glyphs.png", 40};

// Trail and head are both white, so brightness alone tells glyphs from the background. The
// transparency keeps its default, which maps to 1.0, and the cells of 8 match the height of the
// test strip.
std::unique_ptr<DS_MatrixCodeLight> Rain(int pictureMode, int dropMode) {
  auto m = std::make_unique<DS_MatrixCodeLight>();
  m->cellSize.SetValue(8);
  m->density.SetValue(100);
  m->spinnerCount.SetValue(1);
  m->pictureMode.SetValue(pictureMode);
  m->dropMode.SetValue(dropMode);
  m->trailColour.SetValue(0xFFFFFF);
  m->headColour.SetValue(0xFFFFFF);
  // GlyphStrip stores its picture under this same link. Both must use kGlyphs, or the layer would
  // ask for a picture the document does not hold.
  m->glyphImage.value = kGlyphs;
  return m;
}

std::map<FileLinkValue, test::TestPicture> GlyphStrip() {
  // Pixels 2 to 5 of the 8 are opaque white and the rest are fully transparent, so half of each
  // glyph cell lets through what lies beneath.
  return {{kGlyphs, test::TestPicture::Of(8, 8, [](uint32_t x, uint32_t) { return x >= 2 && x < 6 ? 0xFFFFFFFFu : 0u; })}};
}

// Counts over rows y0 up to but not including y1, and columns likewise; an x1 below zero stands
// for the full width of the frame.
int LitPixels(const test::Frame& f, int y0, int y1, int x0 = 0, int x1 = -1) {
  if (x1 < 0) x1 = static_cast<int>(f.width);
  int lit = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) lit += test::Brightness(f.At(x, y)) > 100;
  return lit;
}

TEST(MatrixCodeDrawn, ColumnsFallDownThePictureOverTime) {
  test::LightRender r;
  r.Open(Rain(1, 0), test::TestPicture::Of(160, 160, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; }), 160, 160,
         kFit, GlyphStrip());
  // The grid has rows of 8 pixels, so the band from 120 to 160 starts at row 15. A front that
  // falls at most one row a step cannot be there after about ten steps.
  const test::Frame early = r.PlayTo(0.0f, 0.3f, 0.03f);
  const test::Frame later = r.PlayTo(0.33f, 3.0f, 0.03f);
  // After 10 steps the rain has only reached the top; after 100 it covers the lower half too.
  EXPECT_GT(LitPixels(early, 0, 40), 0);
  EXPECT_EQ(LitPixels(early, 120, 160), 0);
  EXPECT_GT(LitPixels(later, 120, 160), 200);
}

TEST(MatrixCodeDrawn, PictureModeOneTakesThePicturesBrightness) {
  // Left half white, right half a quarter grey: the glyphs on black take those levels.
  test::LightRender r;
  r.Open(Rain(1, 0), test::TestPicture::Of(160, 160, [](uint32_t x, uint32_t) { return x < 80 ? 0xFFFFFFFFu : 0xFF404040u; }),
         160, 160, kFit, GlyphStrip());
  const test::Frame f = r.PlayTo(0.0f, 4.0f, 0.03f);
  int brightestLeft = 0, brightestRight = 0, darkLeft = 0;
  for (uint32_t y = 0; y < 160; ++y) {
    for (uint32_t x = 0; x < 160; ++x) {
      const int b = test::Brightness(f.At(static_cast<int>(x), static_cast<int>(y)));
      // The columns from 72 to 88 are left out, one cell to each side of the edge at 80, so that a
      // glyph near the edge cannot mix the two levels. Dark pixels on the left are the gaps
      // between the bars, which would be white if the picture were drawn there.
      if (x < 72) brightestLeft = std::max(brightestLeft, b), darkLeft += b < 8;
      if (x > 88) brightestRight = std::max(brightestRight, b);
    }
  }
  EXPECT_GT(brightestLeft, 240);
  EXPECT_NEAR(brightestRight, 0x40, 6);
  EXPECT_GT(darkLeft, 0) << "the picture itself is not drawn beneath";
}

TEST(MatrixCodeDrawn, PictureModeZeroDrawsOverThePicture) {
  test::LightRender r;
  auto m = Rain(0, 0);
  // The layer's colours hold red in the low byte, whereas test pictures are 0xAARRGGBB. The same
  // low byte 0xFF therefore means red here and blue in the picture below.
  m->trailColour.SetValue(0x0000FF);  // red glyphs over a blue picture
  r.Open(std::move(m), test::TestPicture::Of(160, 160, [](uint32_t, uint32_t) { return 0xFF0000FFu; }), 160, 160,
         kFit, GlyphStrip());
  const test::Frame f = r.PlayTo(0.0f, 3.0f, 0.03f);
  int red = 0, blue = 0;
  for (uint32_t c : f.pixels) {
    red += test::Red(c) > 200 && test::Blue(c) < 50;
    blue += test::Blue(c) > 200 && test::Red(c) < 50;
  }
  EXPECT_GT(red, 1000);
  EXPECT_GT(blue, 1000);
}

TEST(MatrixCodeDrawn, TheSameTimeDrawsTheSameFrameWhateverTheFrameRate) {
  // Turns on glitches, many spinners and drop mode 2 with a moderate density, so that as much of
  // the changing state as possible has to agree between the two players.
  auto open = [](test::LightRender& r) {
    auto m = Rain(0, 2);
    m->glitchOn.SetValue(1);
    m->spinnerCount.SetValue(30);
    m->density.SetValue(40);
    r.Open(std::move(m), test::TestPicture::Of(160, 120, [](uint32_t x, uint32_t y) { return 0xFF000000u | (x << 16) | y; }),
           160, 120, kFit, GlyphStrip());
  };
  test::LightRender a, b;
  open(a);
  open(b);
  // Both players end on exactly 2.5, one after about 84 frames and the other after about 228.
  // Equal pixels mean that the rain's steps follow show time and not the number of frames drawn,
  // and that two separate layers produce the same sequence of random choices.
  const test::Frame fa = a.PlayTo(0.0f, 2.5f, 0.03f);
  const test::Frame fb = b.PlayTo(0.0f, 2.5f, 0.011f);
  EXPECT_TRUE(fa == fb);
  // Drawing the same time again changes nothing; a later time does.
  EXPECT_TRUE(a.At(2.5f) == fa);
  // Has to come after the redraw at 2.5, since it moves the player on. It also shows that the
  // comparisons above did not pass on a picture that stands still.
  EXPECT_FALSE(a.At(2.6f) == fa);
}


// ---- the glass ball drawn ----

TEST(GlassBallTextures, LensSlopesAndMask) {
  const std::vector<int16_t> bump = DS_GlassBallLight::BumpTexels();
  // The map is 256 texels wide with two values each, the horizontal slope and then the vertical
  // one. Row 128, column 200 is therefore found at (128 * 256 + 200) * 2 = 65936.
  auto texel = [&](int row, int column) { return std::pair{bump[(row * 256 + column) * 2], bump[(row * 256 + column) * 2 + 1]}; };
  EXPECT_EQ(texel(128, 128), (std::pair<int16_t, int16_t>{63, 63}));
  EXPECT_EQ(texel(0, 0), (std::pair<int16_t, int16_t>{0, 0}));
  for (int row : {0, 100, 128, 255}) EXPECT_EQ(texel(row, 255), (std::pair<int16_t, int16_t>{0, 0})) << row;
  // The slopes point outwards and grow towards the rim, to at most 25600.
  EXPECT_GT(texel(128, 200).first, texel(128, 150).first);
  // Left of the centre the horizontal slope is negative and right of it positive, which is what
  // makes it point outwards on both sides.
  EXPECT_LT(texel(128, 60).first, 0);
  for (int16_t v : bump) ASSERT_LE(std::abs(static_cast<int>(v)), 25600);
  const std::vector<uint8_t> mask = DS_GlassBallLight::MaskTexels();
  // The mask is 1024 texels wide with one byte each, so row 512, column 512 is its centre. 0 lets
  // the scene through and 255 covers it; the change falls between 508 and 509 texels from the
  // centre.
  EXPECT_EQ(mask[512 * 1024 + 512], 0);
  EXPECT_EQ(mask[512 * 1024 + 512 + 508], 0);    // transparent at 508 from the centre
  EXPECT_EQ(mask[512 * 1024 + 512 + 509], 255);  // opaque at 509
  EXPECT_EQ(mask[0], 255);
}

// Both overlays are on by default and would cover the pixels being measured, so they are switched
// off. One colour for both ends of the gradient makes the background uniform, so a test can probe
// it anywhere outside the ball.
std::unique_ptr<DS_GlassBallLight> Ball(int mode, uint32_t gradient = 0) {
  auto g = std::make_unique<DS_GlassBallLight>();
  g->backgroundMode.SetValue(mode);
  g->overlay1On.SetValue(0);
  g->overlay2On.SetValue(0);
  g->gradientTop.SetValue(gradient);
  g->gradientBottom.SetValue(gradient);
  // A high speed, so that the moving modes shift the scene visibly within the few seconds a test
  // plays.
  g->scrollSpeed.SetValue(100);
  return g;
}

// Black with white vertical lines through the centre and half way to the edge.
test::TestPicture Lines() {
  // The rest is opaque black, so in a row across the ball the brightest pixel marks a line.
  return test::TestPicture::Of(200, 200, [](uint32_t x, uint32_t) { return x == 100 || x == 101 || x == 130 || x == 131 ? 0xFFFFFFFFu : 0xFF000000u; });
}

// The x of the brightest pixel of row y within [x0, x1).
int BrightestX(const test::Frame& f, int y, int x0, int x1) {
  // Starting below any brightness makes the first pixel win at once, and the strict comparison
  // keeps the leftmost of equals. A row that is black throughout therefore returns x0, not an
  // error value.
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
  // The starting values lie outside the range of a 200 pixel wide frame, so the first row measured
  // replaces all four.
  int centreMin = 1000, centreMax = -1, offMin = 1000, offMax = -1;
  for (int y = 14; y <= 186; y += 4) {
    // The two search ranges meet at 118, between the lines, so each one finds its own line. The
    // spread of x over the rows then measures the bend: at most 2 pixels for the centre line, at
    // least 6 for the other.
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
  // Two points lie near corners and two at mid height by the sides, where a frame wider than it is
  // high leaves room beside the ball. The point inside is at x = 150, off the centre at 160,
  // because the white line there would count as red too.
  for (auto [x, y] : {std::pair{3, 3}, {316, 196}, {15, 100}, {305, 100}}) {
    EXPECT_GT(test::Red(f.At(x, y)), 240) << x << "," << y;
    EXPECT_LT(test::Green(f.At(x, y)), 10) << x << "," << y;
  }
  // Inside, the scene: black and white, no red.
  EXPECT_LT(test::Red(f.At(150, 100)), 60);
}

TEST(GlassBallDrawn, RollingMovesTheSceneAndStillDoesNot) {
  test::LightRender rolling, still;
  rolling.Open(Ball(DS_GlassBallLight::kRoll), Lines(), 200, 200);
  still.Open(Ball(DS_GlassBallLight::kStill), Lines(), 200, 200);
  const test::Frame a = rolling.PlayTo(0.0f, 1.0f, 0.03f), b = rolling.PlayTo(1.03f, 3.0f, 0.03f);
  // Compares where the brightest pixel of the middle row lies after 1 second and after 3, near the
  // centre, where the lens bends the line least.
  EXPECT_NE(BrightestX(a, 100, 80, 122), BrightestX(b, 100, 80, 122));
  EXPECT_TRUE(still.PlayTo(0.0f, 1.0f, 0.03f) == still.PlayTo(1.03f, 3.0f, 0.03f));
}

TEST(GlassBallDrawn, TheSameTimeDrawsTheSameFrameWhateverTheFrameRate) {
  test::LightRender a, b;
  a.Open(Ball(DS_GlassBallLight::kScrollLeft), Lines(), 200, 200);
  b.Open(Ball(DS_GlassBallLight::kScrollLeft), Lines(), 200, 200);
  const test::Frame fa = a.PlayTo(0.0f, 2.0f, 0.03f), fb = b.PlayTo(0.0f, 2.0f, 0.09f);
  int differing = 0;
  // Brightness is compared in steps of 8 levels, and fewer than 10 of the 40000 pixels may differ.
  // This is looser than the exact match asked of the rain: even a change of one level counts when
  // it crosses a step, such as 7 against 8.
  for (size_t i = 0; i < fa.pixels.size(); ++i) differing += test::Brightness(fa.pixels[i]) / 8 != test::Brightness(fb.pixels[i]) / 8;
  EXPECT_LT(differing, 10);
}

struct OddPicture {
  const char* name;
  uint32_t width, height;
};

class GlassBallOddPictures : public testing::TestWithParam<OddPicture> {};

// Pictures with unusual proportions meet a screen higher than it is wide, so the factors worked
// out from the two shapes are tested far from the usual case. A division by a vanishing size would
// show as an infinity or a NaN.
TEST_P(GlassBallOddPictures, LayoutStaysFinite) {
  const OddPicture& c = GetParam();
  test::LightRender r;
  r.Open(Ball(DS_GlassBallLight::kRoll, 0x00FF00), test::TestPicture::Of(c.width, c.height, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; }),
         120, 200);  // a portrait screen
  const test::Frame f = r.PlayTo(0.0f, 0.5f, 0.03f);
  // Refers to the layer inside the player's own document, so the values read are those the last
  // drawn frame left behind.
  auto& g = dynamic_cast<DS_GlassBallLight&>(r.layer());
  for (float v : {g.eyeDistance, g.sceneScale, g.backgroundZoomX, g.backgroundZoomY, g.backgroundCoverX, g.backgroundCoverY,
                  g.backgroundOffsetX, g.backgroundOffsetY, g.rollOffset}) {
    EXPECT_TRUE(std::isfinite(v)) << c.name;
  }
  // The corner is outside the ball, so the gradient must show there. Green is the middle byte in
  // both colour orders, so 0x00FF00 needs no swapping.
  EXPECT_GT(test::Green(f.At(2, 2)), 200) << c.name << ": the background still shows";
}

INSTANTIATE_TEST_SUITE_P(Lights, GlassBallOddPictures,
                         testing::Values(OddPicture{"portrait", 60, 200}, OddPicture{"one_pixel_high", 200, 1},
                                         OddPicture{"square", 64, 64}),
                         [](const auto& info) { return std::string(info.param.name); });


TEST(GlassBallLights, PopWithoutAPushAndNoPictureChangeNothing) {
  // No picture (0 x 0) and a pop the layer never pushed: sizes stay, every factor stays finite.
  UnitContext unit;
  DS_GlassBallLight g;
  // The unit is declared before both layers that are bound to it, so it is destroyed after them.
  g.Bind(unit);
  g.SetTargetSize(640, 480);
  // Nothing was pushed, so there is no earlier size to return to; the 640 x 480 set just before
  // must remain.
  g.PopTarget();
  EXPECT_EQ(g.targetWidth, 640);
  EXPECT_EQ(g.targetHeight, 480);
  EXPECT_FALSE(g.redirected);
  g.AdvanceCamera(1.0f);
  // The camera is advanced once with a real target and once with one of 0 x 0, so the factors have
  // to stay finite with neither a picture nor a target to divide by.
  g.SetTargetSize(0, 0);
  g.AdvanceCamera(2.0f);
  for (float v : {g.eyeDistance, g.sceneScale, g.backgroundZoomX, g.backgroundCoverX, g.backgroundCoverY, g.rollOffset}) {
    EXPECT_TRUE(std::isfinite(v));
  }
  DS_MatrixCodeLight m;
  m.Bind(unit);
  m.SetTargetSize(640, 480);
  m.PopTarget();
  EXPECT_EQ(m.targetWidth, 640);
  EXPECT_FLOAT_EQ(m.targetScaleX, 1.0f);
}


TEST(GlassBallDrawn, BothLightsSurviveADeviceReset) {
  test::LightRender ball, rain;
  ball.Open(Ball(DS_GlassBallLight::kScrollRight, 0x0000FF), Lines(), 200, 200);
  rain.Open(Rain(0, 0), test::TestPicture::Of(160, 160, [](uint32_t, uint32_t) { return 0xFF0000FFu; }), 160, 160,
            kFit, GlyphStrip());
  const test::Frame ballBefore = ball.PlayTo(0.0f, 0.6f, 0.03f);
  ball.ResetDevice();
  // Draws the same time as the last frame before the reset. The scroll position must be the same,
  // which allows the line to be compared before and after.
  const test::Frame ballAfter = ball.At(0.6f);
  EXPECT_GT(test::Red(ballAfter.At(3, 3)), 240) << "the background is gone after the reset";
  EXPECT_EQ(BrightestX(ballBefore, 100, 80, 122), BrightestX(ballAfter, 100, 80, 122));
  rain.PlayTo(0.0f, 1.5f, 0.03f);
  rain.ResetDevice();
  const test::Frame f = rain.At(1.53f);
  int white = 0;
  // The blue picture has a brightness of 255 / 3 = 85, so just the white glyphs can exceed 200.
  // More than 100 such pixels show that the strip was made again and that the rain still holds its
  // glyphs.
  for (uint32_t c : f.pixels) white += test::Brightness(c) > 200;
  EXPECT_GT(white, 100) << "no glyphs after the reset";
}

}  // namespace
}  // namespace saverloom
