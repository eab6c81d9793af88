/*
 * Checks a light of falling glyph columns through its stored bytes, its default values and the
 * frames it draws. The layout tests build records by hand with FrameBuilder, read them back
 * through the DS_2D_Light base and compare the fields. The drawing tests take a layer from Rain,
 * open it in a LightRender together with the strip from GlyphStrip, play it forward in time and
 * count pixels by brightness or colour. StretchContrast is tested apart, on plain arrays of
 * levels.
 */
#include "lights/matrix_code_light.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "lights/light_render_support.h"
#include "support/document_fixtures.h"

namespace saverloom {
namespace {

using test::FrameBuilder;
using test::LightCase;
using json = nlohmann::ordered_json;

// The record has no field names, so the order of these calls is the layout itself. The base
// layer's part comes last, added by LayerBase.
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

const LightCase kNewest =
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
       // 50 maps to 0.5 whichever way the scale runs. The direction is fixed by the version 1
       // test, where a stored 100 maps to 0.0: the mapped value is the opacity.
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
          {"glyphImage", {{"path", "glyphs.png"}, {"key", 99}}}}};

TEST(MatrixCodeLight, ReadsTheLayoutAndWritesItBack) { test::ExpectLightLayout(kNewest); }

TEST(MatrixCodeLight, Defaults) {
  DS_MatrixCodeLight m;
  EXPECT_EQ(m.cellSize.Get(), 16u);
  EXPECT_EQ(m.density.Get(), 20u);
  EXPECT_EQ(m.spinnerCount.Get(), 50u);
  EXPECT_EQ(m.dropMode.Get(), 2);
  EXPECT_FLOAT_EQ(m.transparency.Mapped(), 1.0f);
  EXPECT_EQ(m.glyphImage.value, (FileLinkValue{u"common_res.dll", 40}));
  UnitContext unit;
  // The target scale belongs to the running state, so the run is begun before it is read.
  m.BeginRun(unit);
  EXPECT_FLOAT_EQ(m.runtime().targetScaleX(), 1.0f);
  EXPECT_FLOAT_EQ(m.runtime().targetScaleY(), 1.0f);
}

TEST(MatrixCodeLight, Version1HasNoGlyphImage) {
  // Also an image layer of version 1: no picture, no camera.
  FrameBuilder b("DS_MatrixCodeLight", 1);
  // The same nine values in the same order as version 2, but no link follows them. The reader must
  // go straight on to the base tag, or it would take the tag's bytes for a path.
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
  EXPECT_EQ(m.glyphImage.value, (FileLinkValue{u"common_res.dll", 40}));
  EXPECT_EQ(m.picture.value, (FileLinkValue{u"common_res.dll", 5}));
  EXPECT_EQ(m.camera.panEnabled.Get(), 0);
  EXPECT_EQ(m.camera.borderImage.value, (FileLinkValue{u"common_res.dll", 6}));

  // Written back in the newest layout, which carries the default glyph strip.
  auto back = test::ExpectRoundTrip<DS_2D_Light>(m);
  // A failed read gives a null layer, and the next line dereferences it, so this has to stop the
  // test.
  ASSERT_TRUE(back);
  EXPECT_EQ(dynamic_cast<DS_MatrixCodeLight&>(*back).glyphImage.key(), 40);
}

// A strip of three glyphs (8 / 8 + 2), each a white bar down the middle of its cell, so the
// picture (or black) shows between the columns.
const FileLinkValue kGlyphs{u"glyphs.png", 40};

// Cells of 8 pixels, full density and white for both trail and head, so that a bright pixel on a
// dark ground can be counted as a glyph. The glyph link must equal the key used in GlyphStrip,
// since that is how the strip is supplied.
std::unique_ptr<DS_MatrixCodeLight> Rain(int pictureMode, int dropMode) {
  auto m = std::make_unique<DS_MatrixCodeLight>();
  m->cellSize.SetValue(8);
  m->density.SetValue(100);
  m->spinnerCount.SetValue(1);
  m->pictureMode.SetValue(pictureMode);
  m->dropMode.SetValue(dropMode);
  m->trailColour.SetValue(0xFFFFFF);
  m->headColour.SetValue(0xFFFFFF);
  m->glyphImage.value = kGlyphs;
  return m;
}

// Columns 2 to 5 of the 8 are opaque white and the rest fully transparent, so half of a cell's
// width lets the ground through.
std::map<FileLinkValue, test::TestPicture> GlyphStrip() {
  return {{kGlyphs, test::TestPicture::Of(8, 8, [](uint32_t x, uint32_t) { return x >= 2 && x < 6 ? 0xFFFFFFFFu : 0u; })}};
}

// Counts pixels brighter than 100 in rows y0 to y1 - 1 and columns x0 to x1 - 1. A negative x1
// stands for the full frame width.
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
  const test::Frame early = r.PlayTo(0.0f, 0.3f, 0.03f);
  // Goes on from the 0.3 s already played on the same render, one step later, instead of starting
  // the rain again.
  const test::Frame later = r.PlayTo(0.33f, 3.0f, 0.03f);
  // After 10 steps the rain has only reached the top; after 100 it covers the lower half too.
  EXPECT_GT(LitPixels(early, 0, 40), 0);
  // Row 120 is the top of the 16th row of cells (120 / 8 = 15), which ten steps must not reach.
  EXPECT_EQ(LitPixels(early, 120, 160), 0);
  EXPECT_GT(LitPixels(later, 120, 160), 200);
}

TEST(MatrixCodeDrawn, PictureModeOneTakesThePicturesBrightness) {
  // Left half white, right half a quarter grey: the glyphs on black take those levels, spread
  // to the full range (the grey, the darkest, draws faintly).
  test::LightRender r;
  r.Open(Rain(1, 0), test::TestPicture::Of(160, 160, [](uint32_t x, uint32_t) { return x < 80 ? 0xFFFFFFFFu : 0xFF404040u; }),
         160, 160, kFit, GlyphStrip());
  const test::Frame f = r.PlayTo(0.0f, 4.0f, 0.03f);
  int brightestLeft = 0, brightestRight = 0, darkLeft = 0;
  for (uint32_t y = 0; y < 160; ++y) {
    for (uint32_t x = 0; x < 160; ++x) {
      const int b = test::Brightness(f.At(static_cast<int>(x), static_cast<int>(y)));
      // Leaves out about one cell on each side of the seam at column 80, where a glyph could mix
      // both levels.
      if (x < 72) brightestLeft = std::max(brightestLeft, b), darkLeft += b < 8;
      if (x > 88) brightestRight = std::max(brightestRight, b);
    }
  }
  EXPECT_GT(brightestLeft, 240);
  // The darkest level is lifted to 0.04, not to 0, and 0.04 * 255 is about 10. Without the stretch
  // the grey 0x40 would give about 64.
  EXPECT_NEAR(brightestRight, 10, 4);
  // The gaps between the glyph bars must be black. A white picture drawn beneath would leave no
  // pixel under 8 here.
  EXPECT_GT(darkLeft, 0) << "the picture itself is not drawn beneath";
}

TEST(MatrixCodeDrawn, PictureModeZeroDrawsOverThePicture) {
  test::LightRender r;
  auto m = Rain(0, 0);
  // Layer colours keep red in the low byte, while picture pixels keep blue there: 0x0000FF is red
  // here, and 0xFF0000FF in the picture below is opaque blue.
  m->trailColour.SetValue(0x0000FF);  // red glyphs over a blue picture
  r.Open(std::move(m), test::TestPicture::Of(160, 160, [](uint32_t, uint32_t) { return 0xFF0000FFu; }), 160, 160,
         kFit, GlyphStrip());
  const test::Frame f = r.PlayTo(0.0f, 3.0f, 0.03f);
  int red = 0, blue = 0;
  for (uint32_t c : f.pixels) {
    // The heads stay white, high in both red and blue, so they count for neither side.
    red += test::Red(c) > 200 && test::Blue(c) < 50;
    blue += test::Blue(c) > 200 && test::Red(c) < 50;
  }
  EXPECT_GT(red, 1000);
  EXPECT_GT(blue, 1000);
}

TEST(MatrixCodeDrawn, TheSameTimeDrawsTheSameFrameWhateverTheFrameRate) {
  auto open = [](test::LightRender& r) {
    // Glitches, 30 spinners and a density of 40 bring in the parts that vary, which is where a
    // dependence on the frame count would show.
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
  const test::Frame fa = a.PlayTo(0.0f, 2.5f, 0.03f);
  // 2.5 s is a whole multiple of neither 0.03 nor 0.011, and the runs draw different numbers of
  // frames. Exact equality therefore demands that the state follow the time reached.
  const test::Frame fb = b.PlayTo(0.0f, 2.5f, 0.011f);
  EXPECT_TRUE(fa == fb);
  // Drawing the same time again changes nothing; a later time does.
  EXPECT_TRUE(a.At(2.5f) == fa);
  EXPECT_FALSE(a.At(2.6f) == fa);
}

TEST(MatrixCodeLight, PopWithoutAPushChangesNothing) {
  UnitContext unit;
  DS_MatrixCodeLight m;
  m.BeginRun(unit);
  m.SetTargetSize(640, 480);
  // No push came before, so there is no saved size to return to. The 640 set above must stay.
  m.PopTarget();
  EXPECT_EQ(m.run().targetWidth, 640);
  EXPECT_FLOAT_EQ(m.runtime().targetScaleX(), 1.0f);
}

TEST(MatrixCodeDrawn, SurvivesADeviceReset) {
  test::LightRender rain;
  rain.Open(Rain(0, 0), test::TestPicture::Of(160, 160, [](uint32_t, uint32_t) { return 0xFF0000FFu; }), 160, 160,
            kFit, GlyphStrip());
  rain.PlayTo(0.0f, 1.5f, 0.03f);
  rain.ResetDevice();
  // Draws one step after the reset, with the rain already 1.5 s old, so the glyphs must come from
  // resources made anew.
  const test::Frame f = rain.At(1.53f);
  int white = 0;
  for (uint32_t c : f.pixels) white += test::Brightness(c) > 200;
  EXPECT_GT(white, 100) << "no glyphs after the reset";
}

// A hazy picture (levels 0.3 to 0.7) is spread to black and white, keeping its order; a
// flat one is left alone.
TEST(MatrixCodeLuminance, HazyPicturesAreStretchedToTheFullRange) {
  std::vector<float> levels(1000);
  // Dividing by 999 makes the ends exactly the first and last of the 1000 levels: 0.3 and 0.7.
  for (size_t i = 0; i < levels.size(); ++i) levels[i] = 0.3f + 0.4f * static_cast<float>(i) / 999.0f;
  StretchContrast(levels);
  EXPECT_NEAR(levels.front(), 0.04f, 1e-4f);
  EXPECT_NEAR(levels.back(), 1.0f, 1e-4f);
  // The input here is about 0.5002. A straight line from 0.04 to 1 would give 0.04 + 0.96 * 0.5005
  // = 0.5205, so staying below 0.52 shows that the curve bends down.
  EXPECT_LT(levels[500], 0.52f);  // the middle pressed down
  EXPECT_GT(levels[500], 0.3f);
  for (size_t i = 1; i < levels.size(); ++i) ASSERT_LE(levels[i - 1], levels[i]) << i;
  // Equal levels have a range of zero, which cannot be divided by. They must come back unchanged
  // to the bit.
  std::vector<float> flat(100, 0.5f);
  StretchContrast(flat);
  EXPECT_EQ(flat, std::vector<float>(100, 0.5f));
}

}  // namespace
}  // namespace saverloom
