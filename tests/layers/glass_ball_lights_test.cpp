/*
 * Checks how two image layers, a glass ball and a matrix code effect, are read from stored frames,
 * written back and shown as JSON. The newest layouts run through one table: each entry gives a
 * tag, a function that builds the frame, a check of the loaded layer and the expected JSON, and a
 * shared helper carries out the comparison. Separate tests cover the constructor defaults and an
 * older matrix code frame, where missing fields must fall back to those defaults. The order of the
 * builder calls is the stored layout, so it has to follow the reader's order exactly.
 */
#include "layers/glass_ball_lights.h"

#include <gtest/gtest.h>

#include <functional>

#include "playback/effect_bases.h"
#include "support/document_fixtures.h"

namespace saverloom {
namespace {

using test::FrameBuilder;
using json = nlohmann::ordered_json;



using test::LightCase;

std::vector<uint8_t> GlassBallFrame() {
  FrameBuilder b("DS_GlassBallLight", 1);
  // The first three switches below are stored as 0, 0 and 1, the reverse of their defaults of 1, 1
  // and 0, so a switch that was not read would show. The ball position is two signed numbers, x
  // before y.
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

std::vector<uint8_t> MatrixCodeFrame() {
  FrameBuilder b("DS_MatrixCodeLight", 2);
  // The glyph image comes last among the layer's own fields. It is what version 1 lacks; the nine
  // numbers before it have the same order in both versions.
  b.UInt(24).UInt(65).UInt(9)  // cellSize, density, spinnerCount
      .Int(1).Int(1).Int(0)    // glitchOn, pictureMode, dropMode
      .UInt(0x00FF00)          // trailColour
      .UInt(0xFFFFFF)          // headColour
      .UInt(50)                // transparency
      .Link(u"glyphs.png", 99);
  return test::LayerBase(b).bytes();
}


// The frame builders are listed without being called, so each frame is made when its case runs.
// The expected JSON names only part of the fields; overlay1On, for instance, is checked in the
// glass ball's function but not in its JSON.
const LightCase kNewest[] = {
    {"DS_GlassBallLight", GlassBallFrame,
     [](DS_2D_Light& layer) {
       // A cast to a reference throws when the loaded layer is of another class, so a wrong
       // factory behind the tag fails the case at once.
       auto& g = dynamic_cast<DS_GlassBallLight&>(layer);
       EXPECT_EQ(g.overlayImage1.path(), u"over1.png");
       EXPECT_EQ(g.overlayImage2.key(), 2);
       EXPECT_EQ(g.highlightImage.path(), u"highlight.png");
       EXPECT_EQ(g.backgroundImage.key(), 4);
       EXPECT_EQ(g.scrollSpeed.Get(), 30u);
       EXPECT_FLOAT_EQ(g.scrollSpeed.Mapped(), 1.6f);
       EXPECT_EQ(g.ballPosition.Get(), (Point{-120, 80}));
       EXPECT_EQ(g.ballSize.Get(), 70u);
       EXPECT_EQ(g.lensStrength.Get(), 40u);
       EXPECT_EQ(g.overlay1On.Get(), 0);
       EXPECT_EQ(g.overlay2On.Get(), 0);
       EXPECT_EQ(g.highlightOn.Get(), 1);
       EXPECT_EQ(g.backgroundImageOn.Get(), 1);
       // Stored documents hold the number, here 2, and not the constant's name. Renumbering the
       // modes would change the meaning of existing files.
       EXPECT_EQ(g.backgroundMode.Get(), DS_GlassBallLight::kScrollRight);
       EXPECT_EQ(g.gradientTop.Get(), 0x0000FFu);  // red stays in the low byte
       // By the same byte order 0xFF8000 is full blue, half green and no red.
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
       // The mapped value falls as the stored one rises: 0.5 at 50 and 0.0 at 100, so it works as
       // an opacity. The default maps to 1.0, fully opaque.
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

// The empty subclass gives these cases a suite name of their own, which the instantiation below
// refers to.
class GlassBallLightsNewest : public testing::TestWithParam<LightCase> {};

TEST_P(GlassBallLightsNewest, ReadsTheLayoutAndWritesItBack) { test::ExpectLightLayout(GetParam()); }


// The last argument names each case after its tag. GoogleTest requires such names to be unique and
// made of letters, digits and underscores, so new entries need a distinct tag of that form.
INSTANTIATE_TEST_SUITE_P(Lights, GlassBallLightsNewest, testing::ValuesIn(kNewest),
                         [](const auto& info) { return std::string(info.param.tag); });

TEST(GlassBallLights, GlassBallDefaults) {
  DS_GlassBallLight g;
  EXPECT_EQ(g.overlayImage1.value, (FileLinkValue{u"common_res.dll", 58}));
  EXPECT_EQ(g.overlayImage2.value, (FileLinkValue{u"common_res.dll", 59}));
  EXPECT_EQ(g.highlightImage.value, (FileLinkValue{u"common_res.dll", 60}));
  // This is the same built-in image, key 5, that an image layer uses as its default picture.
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

// These defaults also decide how older documents look, since a field missing from the stored
// version keeps the value the constructor gave it. Changing the glyph image's key 40 would change
// every version 1 layer that is loaded.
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
  b.UInt(8).UInt(100).UInt(1).Int(0).Int(2).Int(1).UInt(0x123456).UInt(0x654321).UInt(100);
  // The base tag is written directly because LayerBase would add the picture and camera. Nothing
  // follows the tag in this version.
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
  // A stored 100 is the far end of the range and maps to 0.0, fully transparent.
  EXPECT_FLOAT_EQ(m.transparency.Mapped(), 0.0f);
  EXPECT_EQ(m.glyphImage.value, (FileLinkValue{u"common_res.dll", 40}));
  // Picture and camera were never in the frame, so the checks from here on expect the values the
  // constructors set, with panning off.
  EXPECT_EQ(m.picture.value, (FileLinkValue{u"common_res.dll", 5}));
  EXPECT_EQ(m.camera.panEnabled.Get(), 0);
  EXPECT_EQ(m.camera.borderImage.value, (FileLinkValue{u"common_res.dll", 6}));

  // Written back in the newest layout, which carries the default glyph strip.
  auto back = test::ExpectRoundTrip<DS_2D_Light>(m);
  ASSERT_TRUE(back);
  EXPECT_EQ(dynamic_cast<DS_MatrixCodeLight&>(*back).glyphImage.key(), 40);
}

}  // namespace
}  // namespace saverloom
