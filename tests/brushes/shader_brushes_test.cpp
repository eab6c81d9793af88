// The shader brush descriptions: stream layouts (hand-built frames with a
// distinct value in every field), JSON names and mapped values, round trips,
// clones and their controllers, older layouts and constructor defaults.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "brushes/brush_base.h"
#include "brushes/distortion_brushes.h"
#include "brushes/light_brushes.h"
#include "brushes/water_brushes.h"
#include "drawing/layer_globals.h"
#include "support/document_fixtures.h"

namespace saverloom {
namespace {

using json = nlohmann::ordered_json;
using test::ExpectRoundTrip;
using test::FrameBuilder;
using test::ObjectJson;
using test::ReadFramed;
using test::WriteFramed;

// FxLevel writes this identity and FxFields expects it back as text. A constructed brush draws a
// random one, so a fixed value keeps the frames the same from run to run and still differs from
// the default.
const Guid kMask = GuidFromString(u"{ED1266B8-DFA8-4A29-BD1A-5866F4C3D1A0}");

// Default-constructs a brush through its registered factory. An unknown tag records a failure and
// gives null, so callers assert the result before they use it. The ASSERT macros need a function
// that returns void, hence ADD_FAILURE and an explicit return here.
std::unique_ptr<DS_ABObj_Constructor> Make(const char* tag) {
  auto factory = ClassRegistry<DS_ABObj_Constructor>::Instance().Find(FromUtf8(tag));
  if (!factory) {
    ADD_FAILURE() << tag << " is not registered";
    return nullptr;
  }
  return factory();
}

// Numbers compare with a relative tolerance (mapped values are single precision);
// objects must have exactly the expected keys.
void ExpectJsonNear(const json& actual, const json& expected, const std::string& path) {
  // The expected value picks the comparison: a floating number is matched within the tolerance, an
  // object is walked key by key, and anything else must be equal. A mapped value must therefore be
  // written as a double (34.0, not 34) to get the tolerance. A failed ASSERT leaves just this
  // call, so the caller goes on with the next key.
  if (expected.is_number_float()) {
    ASSERT_TRUE(actual.is_number()) << path << " is " << actual.dump();
    const double e = expected.get<double>();
    // The bound is 1e-5 for magnitudes up to 1 and grows with the value above that: an expected
    // 89.0 accepts a difference of 0.00089.
    EXPECT_NEAR(actual.get<double>(), e, 1e-5 * std::max(1.0, std::fabs(e))) << path;
  } else if (expected.is_object()) {
    ASSERT_TRUE(actual.is_object()) << path << " is " << actual.dump();
    for (const auto& [key, value] : expected.items()) {
      // Operator[] on a const json needs the key to be there, so a missing one is reported and
      // skipped before the recursion reads it.
      if (!actual.contains(key)) {
        ADD_FAILURE() << path << "." << key << " is missing";
        continue;
      }
      ExpectJsonNear(actual[key], value, path + "." + key);
    }
    // The second pass goes the other way and reports keys that no case expects, so a field added
    // to the JSON view has to be added to the expectations too.
    for (const auto& [key, value] : actual.items()) {
      if (!expected.contains(key)) ADD_FAILURE() << path << "." << key << " = " << value.dump() << " is unexpected";
    }
  } else {
    EXPECT_EQ(actual, expected) << path;
  }
}

// The quad written by FxLevel: corner k is (3k + 1, 3k + 2, 3k + 3) * 1.5.
void QuadFloats(FrameBuilder& f, float base) {
  // Twelve consecutive floats, three for each corner in the order x, y, z. With base 0 the last
  // corner is 15, 16.5, 18; with base 100 the first is 101.5, 103, 104.5. The base lets a test
  // tell a quad stored by a derived level from the one in the base level.
  for (int i = 1; i <= 12; ++i) f.Float(base + static_cast<float>(i) * 1.5f);
}
// Gives the JSON form of what QuadFloats writes for the same base. The corners are named from 1
// while k counts from 0, so corner4 holds the values computed with k = 3.
json QuadJson(float base) {
  json quad = json::object();
  for (int k = 0; k < 4; ++k) {
    quad["corner" + std::to_string(k + 1)] = {{"x", base + (3 * k + 1) * 1.5},
                                              {"y", base + (3 * k + 2) * 1.5},
                                              {"z", base + (3 * k + 3) * 1.5}};
  }
  return quad;
}

// The "DS_FX_Constructor" level with a non-default value in every field, then the effect base.
void FxLevel(FrameBuilder& f, uint32_t version = 3) {
  // The values are chosen against the constructors: speed 61 is none of the defaults 0, 25, 40 and
  // 50, the scene copy flag starts at 0, and the identity flag starts true, so false is the value
  // that shows it was read.
  f.Tag("DS_FX_Constructor", version).UInt(61).Int(1).Guid(kMask).String(u"mask A").Bool(false);
  f.Link(u"fx.fxo", 7);
  // The level grew by appending: version 1 stops after the effect link, version 2 adds the scale,
  // version 3 adds the quad and the reserved value. A field written for the wrong version would
  // shift everything that follows it, the effect base included.
  if (version > 1) f.UInt(40);
  if (version > 2) {
    QuadFloats(f, 0.0f);
    f.Int(-3);
  }
  // The effect base closes the frame whatever the version, so its name "Brush" reads correctly
  // just when the fields before it took up the right number of bytes.
  f.EffectBase(u"Brush");
}
json FxFields(double speedScale, double scaleScale) {
  return {{"speed", 61},
          {"speedValue", 61 * speedScale},
          {"sceneCopyFlag", 1},
          {"maskId", ToUtf8(GuidToString(kMask))},
          {"identityText", "mask A"},
          {"identityFlag", false},
          {"effectFile", {{"path", "fx.fxo"}, {"key", 7}}},
          {"scale", 40},
          {"scaleValue", 40 * scaleScale},
          {"quad", QuadJson(0.0f)},
          {"reserved", -3}};
}

// Intermediate level with an amount and an angle. It goes between a class's own fields and
// FxLevel, because a frame runs from the most derived level down to the base.
void DirectionLevel(FrameBuilder& f) { f.Tag("DS_DirectionBased", 1).UInt(130).UInt(90); }
// The amount has a class-dependent scale: the stored 130 maps to 0.026 for the move brush (0.0002)
// and to 0.52 for the waterfall (0.004). The angle is viewed as stored degrees with no mapped
// companion.
json DirectionFields(double amountScale) {
  return {{"amount", 130}, {"amountValue", 130 * amountScale}, {"angle", 90}};
}

// Intermediate level with the centre point. The three floats are exact in binary, so they can be
// compared without rounding concerns, and they differ from the zero centre of a new brush.
void CentreLevel(FrameBuilder& f) { f.Tag("DS_CentralBased", 1).Float(100.5f).Float(200.25f).Float(-3.5f); }
json CentreFields() { return {{"centre", {{"x", 100.5}, {"y", 200.25}, {"z", -3.5}}}}; }

// Joins the fields of several levels into one flat object, as the view shows them. The first
// argument is taken by value and returned. On a key present in both, the second argument wins.
json Merge(json a, const json& b) {
  a.update(b);
  return a;
}

struct LayoutCase {
  const char* tag;
  // Version of the outermost level. The levels that the lambda adds carry their own version
  // numbers, so old and new levels can be combined in one frame.
  uint32_t version;
  std::function<void(FrameBuilder&)> levels;  // own fields and intermediate levels, then FxLevel
  json expected;                               // every field of the JSON view
};

// Builds the complete frame: the builder starts with the outer tag and version, then the lambda
// appends the remaining levels in stored order. Equal cases give equal bytes, so a test may
// rebuild the frame freely.
std::vector<uint8_t> Frame(const LayoutCase& c) {
  FrameBuilder f(c.tag, c.version);
  c.levels(f);
  return f.bytes();
}

// Each case pairs a frame with the view it must produce. A key ending in "Value" holds offset +
// scale * stored, worked out by hand from the class's constants; a change to such a constant must
// be matched here. Tags must be unique, because they become the test names.
std::vector<LayoutCase> LayoutCases() {
  return {
      {"DS_WaterFX", 1,
       [](FrameBuilder& f) {
         // Neighbouring fields get different numbers so that a swap shows. The two direction
         // amounts map differently: 23 becomes 0.00575, which is 0.00025 a step, while 24 becomes
         // 0.013. The bump image link comes after the colour, last of the own fields.
         f.UInt(21).UInt(22).UInt(23).UInt(24).UInt(45).UInt(26).UInt(27).UInt(0x123456);
         f.Link(u"bump.png", 1234);
         FxLevel(f);
       },
       Merge({{"pointAmount", 21}, {"pointAmountValue", 0.0021},
              {"bumpAmplitude", 22}, {"bumpAmplitudeValue", 0.022},
              {"direction2Amount", 23}, {"direction2AmountValue", 0.00575},
              {"direction1Amount", 24}, {"direction1AmountValue", 0.013},
              {"angle", 45},
              {"shadows", 26}, {"shadowsValue", 0.26},
              {"vhalfZ", 27}, {"vhalfZValue", 2.7},
              {"color", 0x123456},
              {"bumpImage", {{"path", "bump.png"}, {"key", 1234}}}},
             FxFields(0.02, 0.02))},
      {"DS_WavesFX", 1,
       [](FrameBuilder& f) {
         // 71 maps to 0.01775, or 0.00025 a step. The wavelength result 0.037 fits 0.001 + 72 *
         // 0.0005. Speed has scale 1 here, so its mapped value stays 61.
         f.UInt(71).UInt(72).UInt(135).Int(1);
         FxLevel(f);
       },
       Merge({{"amplitude", 71}, {"amplitudeValue", 0.01775},
              {"wavelength", 72}, {"wavelengthValue", 0.037},
              {"angle", 135}, {"normalMode", 1}},
             FxFields(1.0, 0.02))},
      {"DS_MoveFX", 2,
       [](FrameBuilder& f) {
         // Version 2 stores the second amplitude right after the noise mode. It shares the step of
         // the direction level's amount: 88 * 0.0002 = 0.0176.
         f.Int(1).UInt(88);
         DirectionLevel(f);
         FxLevel(f);
       },
       Merge(Merge({{"noiseMode", 1}, {"amplitude2", 88}, {"amplitude2Value", 0.0176}},
                   DirectionFields(0.0002)),
             FxFields(0.02, 0.02))},
      {"DS_WaterfallFX", 1,
       [](FrameBuilder& f) {
         // Two values map downwards: a wave opacity of 31 gives 0.69 and a threshold of 35 gives
         // 0.86, both starting from 1.0 in a new brush. The wave count has no mapped companion and
         // is viewed as stored.
         f.UInt(31).UInt(5).UInt(33).UInt(34).UInt(35).Link(u"noise.png", 9).UInt(0x203040).Int(1);
         DirectionLevel(f);
         FxLevel(f);
       },
       Merge(Merge({{"waveOpacity", 31}, {"waveOpacityValue", 0.69},
                    {"waveCount", 5},
                    {"noiseAmplitude", 33}, {"noiseAmplitudeValue", 0.0033},
                    {"reserved2", 34}, {"reserved2Value", 34.0},
                    {"threshold", 35}, {"thresholdValue", 0.86},
                    {"noiseImage", {{"path", "noise.png"}, {"key", 9}}},
                    {"baseColor", 0x203040},
                    {"disabled", 1}},
                   DirectionFields(0.004)),
             FxFields(0.02, 0.02))},
      {"DS_CloudFX", 1,
       [](FrameBuilder& f) {
         f.UInt(0x0A0B0C).UInt(0x0D0E0F).Link(u"cloud.png", 11).Link(u"second.png", 12);
         f.UInt(41).UInt(42);
         // These six values form the nested "shape" object, with the integer mirror flag between
         // the shift and the two spares. 43 maps to 1.86 and 46 to 5.6, which fit 1 + 0.02 * 43
         // and 1 + 0.1 * 46.
         f.UInt(43).UInt(44).UInt(45).Int(1).UInt(46).UInt(47);
         DirectionLevel(f);
         FxLevel(f);
       },
       Merge(Merge({{"color1", 0x0A0B0C}, {"color2", 0x0D0E0F},
                    {"cloudImage", {{"path", "cloud.png"}, {"key", 11}}},
                    {"secondImage", {{"path", "second.png"}, {"key", 12}}},
                    {"threshold", 41}, {"thresholdValue", 1.82},
                    {"density", 42}, {"densityValue", 0.84},
                    {"shape", {{"xScale", 43}, {"xScaleValue", 1.86},
                               {"yScale", 44}, {"yScaleValue", 11.0},
                               {"shift", 45}, {"shiftValue", 0.45},
                               {"mirror", 1},
                               {"spare1", 46}, {"spare1Value", 5.6},
                               {"spare2", 47}, {"spare2Value", 0.47}}}},
                   DirectionFields(1.0)),
             FxFields(0.001, 0.008))},
      {"DS_FireFX", 3,
       [](FrameBuilder& f) {
         f.UInt(0x112233).UInt(0x445566).Int(-7).Link(u"pattern.png", 13).Link(u"noise2.png", 14);
         // Density is centred on 100: the default 100 maps to 0 and 150 to 0.5, so values under
         // 100 come out negative. Brightness uses 0.02 a step (25 gives 0.5) and height 0.01 (80
         // gives 0.8).
         f.UInt(150).UInt(25).UInt(80);
         FxLevel(f);
       },
       Merge({{"color1", 0x112233}, {"color2", 0x445566}, {"reserved3", -7},
              {"patternImage", {{"path", "pattern.png"}, {"key", 13}}},
              {"noiseImage", {{"path", "noise2.png"}, {"key", 14}}},
              {"density", 150}, {"densityValue", 0.5},
              {"brightness", 25}, {"brightnessValue", 0.5},
              {"height", 80}, {"heightValue", 0.8}},
             FxFields(0.02, 0.02))},
      {"DS_LightFX", 1,
       [](FrameBuilder& f) {
         // The intensity is a percentage, 55 giving 0.55, and the pulse mode after it is a signed
         // integer.
         f.UInt(55).Int(2);
         FxLevel(f);
       },
       Merge({{"intensity", 55}, {"intensityValue", 0.55}, {"pulseMode", 2}}, FxFields(1.0, 0.02))},
      {"DS_LightFX_II", 1,
       [](FrameBuilder& f) {
         // The pulse mode comes before the blend mode. They are stored as the same type, so 3 and
         // 2 differ to reveal an exchange of the two.
         f.UInt(56).Int(3).Int(2).UInt(0x00FF00);
         FxLevel(f);
       },
       Merge({{"intensity", 56}, {"intensityValue", 0.56}, {"pulseMode", 3}, {"blendMode", 2},
              {"color", 0x00FF00}},
             FxFields(1.0, 0.02))},
      {"DS_PatternBrush", 1,
       [](FrameBuilder& f) {
         // The image link comes first here. The two offsets have opposite signs: 20 in x maps to
         // -0.2 and 30 in y to +0.3. Rotation is viewed as stored, and a zoom of 150 means 1.5.
         f.Link(u"tile.png", 15).Int(1).Int(2).UInt(33).UInt(150).UInt(20).UInt(30);
         FxLevel(f);
       },
       Merge({{"patternImage", {{"path", "tile.png"}, {"key", 15}}},
              {"flipVertical", 1}, {"flipHorizontal", 2}, {"rotation", 33},
              {"zoom", 150}, {"zoomValue", 1.5},
              {"offsetX", 20}, {"offsetXValue", -0.2},
              {"offsetY", 30}, {"offsetYValue", 0.3}},
             FxFields(0.02, 0.02))},
      // Its own empty level, then a complete pattern brush level.
      {"DS_PatternBrushC", 1,
       [](FrameBuilder& f) {
         // The outer level writes no fields of its own, so the inner tag follows the outer one
         // directly. From here on the bytes equal a plain DS_PatternBrush frame, which the clone
         // test relies on.
         f.Tag("DS_PatternBrush", 1);
         f.Link(u"tile.png", 15).Int(1).Int(2).UInt(33).UInt(150).UInt(20).UInt(30);
         FxLevel(f);
       },
       Merge({{"patternImage", {{"path", "tile.png"}, {"key", 15}}},
              {"flipVertical", 1}, {"flipHorizontal", 2}, {"rotation", 33},
              {"zoom", 150}, {"zoomValue", 1.5},
              {"offsetX", 20}, {"offsetXValue", -0.2},
              {"offsetY", 30}, {"offsetYValue", 0.3}},
             FxFields(0.02, 0.02))},
      {"DS_BackgroundCopy", 1,
       [](FrameBuilder& f) {
         // The first six integers form "area" in the order left, right, top, bottom, shiftX,
         // shiftY. The last two are stored with wrapY ahead of wrapX.
         f.Int(1).Int(2).Int(3).Int(4).Int(5).Int(6).Int(1).Int(2);
         FxLevel(f);
       },
       Merge({{"area", {{"left", 1}, {"right", 2}, {"top", 3}, {"bottom", 4}, {"shiftX", 5}, {"shiftY", 6}}},
              {"wrapY", 1}, {"wrapX", 2}},
             FxFields(1.0, 0.02))},
      {"DS_ExpandFX", 1,
       [](FrameBuilder& f) {
         // Both amplitudes use 0.005 a step: 60 gives 0.3 and 20 gives 0.1. The centre level
         // follows the own fields, ahead of the base level.
         f.UInt(60).UInt(20).Int(1);
         CentreLevel(f);
         FxLevel(f);
       },
       Merge(Merge({{"amplitude1", 60}, {"amplitude1Value", 0.3},
                    {"amplitude2", 20}, {"amplitude2Value", 0.1},
                    {"waveMode", 1}},
                   CentreFields()),
             FxFields(0.02, 0.02))},
      {"DS_RadialWaveFX", 2,
       [](FrameBuilder& f) {
         // Version 2 stores these four fields; version 1 had the centre alone. The ring scale
         // carries an offset of 25, so 64 gives 89 and the default 50 gives 75.
         f.UInt(62).UInt(63).UInt(64).Int(1);
         CentreLevel(f);
         FxLevel(f);
       },
       Merge(Merge({{"amplitude", 62}, {"amplitudeValue", 0.0155},
                    {"wavelength", 63}, {"wavelengthValue", 0.0073},
                    {"ringScale", 64}, {"ringScaleValue", 89.0},
                    {"outward", 1}},
                   CentreFields()),
             FxFields(1.0, 0.02))},
      {"DS_RotationFX", 1,
       [](FrameBuilder& f) {
         // The ellipse works in thousandths, 500 giving 0.5, and the tilt is viewed as stored. The
         // speed scale of 0.005 turns 61 into 0.305.
         f.UInt(500).UInt(30).Int(1);
         CentreLevel(f);
         FxLevel(f);
       },
       Merge(Merge({{"ellipse", 500}, {"ellipseValue", 0.5}, {"tilt", 30}, {"reverse", 1}}, CentreFields()),
             FxFields(0.005, 0.02))},
      {"DS_BendFX", 1,
       [](FrameBuilder& f) {
         // The bend values do not share one step: the first two use 0.002 (10 gives 0.02, 20 gives
         // 0.04) and the bend amount uses 0.02 (30 gives 0.6).
         f.UInt(10).UInt(20).UInt(30).Int(1);
         CentreLevel(f);
         FxLevel(f);
       },
       Merge(Merge({{"bend1", 10}, {"bend1Value", 0.02},
                    {"bend2", 20}, {"bend2Value", 0.04},
                    {"bendAmount", 30}, {"bendAmountValue", 0.6},
                    {"noiseMode", 1}},
                   CentreFields()),
             FxFields(0.02, 0.02))},
  };
}

// The tag becomes the suffix of the test name. Googletest accepts letters, digits and underscores
// there and needs the names within a suite to be unique.
std::string CaseName(const testing::TestParamInfo<LayoutCase>& info) { return info.param.tag; }

class ShaderBrushLayout : public testing::TestWithParam<LayoutCase> {};

// A frame written as the stored documents have it reads into the named fields,
// with the mapped values the class's constants give, and writes back unchanged.
TEST_P(ShaderBrushLayout, HandBuiltFrameReadsIntoEveryFieldAndWritesBackTheSameBytes) {
  const LayoutCase& c = GetParam();
  const std::vector<uint8_t> bytes = Frame(c);
  // Reading through the base type means the tag in the frame picks the class, so this also
  // exercises the registration. The tag check below confirms the class that was made.
  auto back = ReadFramed<DS_ABObj_Constructor>(bytes);
  ASSERT_TRUE(back);
  EXPECT_STREQ(back->Tag(), c.tag);
  // Byte equality checks field order, widths and version numbers at once. The view check that
  // follows is still needed: two fields swapped in both reading and writing would give the same
  // bytes.
  EXPECT_EQ(WriteFramed(*back), bytes);

  json view = ObjectJson(*back);
  EXPECT_EQ(view["tag"], c.tag);
  EXPECT_EQ(view["name"], "Brush");
  ExpectJsonNear(view["fields"], c.expected, c.tag);

  // The frame gives every field a value its constructor does not.
  auto fresh = Make(c.tag);
  ASSERT_TRUE(fresh);
  const json defaults = ObjectJson(*fresh)["fields"];
  // This guards the case table itself: a field whose test value equals its default would pass even
  // if the reader skipped it. A nested object counts as changed once one of its members differs.
  for (const auto& [key, value] : view["fields"].items()) {
    EXPECT_NE(defaults[key], value) << c.tag << "." << key << " was left at its default";
  }
}

TEST_P(ShaderBrushLayout, RoundTripsThroughTheEffectRegistry) {
  const LayoutCase& c = GetParam();
  auto filled = ReadFramed<DS_ABObj_Constructor>(Frame(c));
  ASSERT_TRUE(filled);
  auto back = ExpectRoundTrip<DS_ABObj_Constructor>(*filled);
  ASSERT_TRUE(back);
  // Exact equality works here because both objects map the same stored values through the same
  // constants; no hand-computed number is involved.
  EXPECT_EQ(ObjectJson(*back), ObjectJson(*filled));
}

TEST_P(ShaderBrushLayout, CloneCopiesEveryValueAndKeepsItsOwnMappedValues) {
  const LayoutCase& c = GetParam();
  const std::vector<uint8_t> bytes = Frame(c);
  auto original = ReadFramed<DS_ABObj_Constructor>(bytes);
  ASSERT_TRUE(original);
  auto clone = original->Clone();
  ASSERT_TRUE(clone);
  EXPECT_NE(clone.get(), original.get());

  if (std::string(c.tag) == "DS_PatternBrushC") {
    // Its copy is a plain pattern brush: the same bytes without the outer level.
    EXPECT_STREQ(clone->Tag(), "DS_PatternBrush");
    // A builder with no fields added holds just the outer tag and version, so its size is the
    // number of leading bytes to drop before comparing.
    const size_t outer = FrameBuilder("DS_PatternBrushC", 1).bytes().size();
    EXPECT_EQ(WriteFramed(*clone), std::vector<uint8_t>(bytes.begin() + static_cast<long>(outer), bytes.end()));
  } else {
    EXPECT_STREQ(clone->Tag(), c.tag);
    EXPECT_EQ(WriteFramed(*clone), bytes);
  }

  auto& mine = dynamic_cast<DS_FX_Constructor&>(*clone);
  auto& theirs = dynamic_cast<DS_FX_Constructor&>(*original);
  // The original's mapped speed is taken before the clone changes, so the later check shows that
  // SetValue on the clone did not reach back into the original.
  const float before = theirs.speed.Mapped();
  mine.speed.SetValue(200);
  // The mapped value must follow SetValue at once, using the clone's own offset and scale. For the
  // water brush, 200 at scale 0.02 and offset 0 gives 4.
  EXPECT_FLOAT_EQ(mine.speed.Mapped(), mine.speed.offset() + mine.speed.scale() * 200.0f);
  EXPECT_FLOAT_EQ(theirs.speed.Mapped(), before);
  EXPECT_EQ(theirs.speed.Get(), 61u);
  EXPECT_EQ(mine.maskId, theirs.maskId);
  EXPECT_EQ(mine.timeLine.fadeStyle.Get(), theirs.timeLine.fadeStyle.Get());
}

INSTANTIATE_TEST_SUITE_P(Brushes, ShaderBrushLayout, testing::ValuesIn(LayoutCases()), CaseName);

// The underwater brush is only ever embedded, so it is read at a fixed place.
TEST(ShaderBrushEmbedded, UnderwaterBrushReadsAtAFixedPlaceAndWritesBack) {
  FrameBuilder f("DS_UnderwaterFX", 1);
  f.UInt(80).UInt(90);
  FxLevel(f);
  DS_UnderwaterFX brush;
  // The object exists before the read and is filled in place. The class has no registry entry, as
  // the last check of this test confirms, so its tag could not be used to create it.
  test::ReadInto(brush, f.bytes());
  EXPECT_EQ(WriteFramed(brush), f.bytes());
  ExpectJsonNear(ObjectJson(brush)["fields"],
                 Merge({{"amplitude", 80}, {"amplitudeValue", 0.01}, {"wavelength", 90}, {"wavelengthValue", 0.181}},
                       FxFields(1.0, 0.02)),
                 "DS_UnderwaterFX");
  auto clone = brush.Clone();
  EXPECT_EQ(WriteFramed(*clone), f.bytes());

  // A second, untouched object shows the constructor's values, because every field of the first
  // one was overwritten by the read.
  DS_UnderwaterFX fresh;
  EXPECT_EQ(fresh.effectFile.value, (FileLinkValue{u"common_res.dll", 88}));
  EXPECT_EQ(fresh.speed.Get(), 25u);
  EXPECT_FLOAT_EQ(fresh.speed.Mapped(), 25.0f);
  EXPECT_FLOAT_EQ(fresh.amplitude.Mapped(), 0.00625f);
  EXPECT_FLOAT_EQ(fresh.wavelength.Mapped(), 0.101f);
  EXPECT_EQ(ClassRegistry<DS_ABObj_Constructor>::Instance().Find(u"DS_UnderwaterFX"), nullptr);
}

// ---- Registration and constructor defaults ----

TEST(ShaderBrushRegistry, EveryBrushTagIsRegisteredAndTheBasesAreNot) {
  const char* registered[] = {"DS_BackgroundCopy", "DS_WavesFX",      "DS_LightFX",   "DS_PatternBrush",
                              "DS_PatternBrushC",  "DS_WaterFX",      "DS_MoveFX",    "DS_FireFX",
                              "DS_ExpandFX",       "DS_RadialWaveFX", "DS_RotationFX", "DS_WaterfallFX",
                              "DS_BendFX",         "DS_LightFX_II",   "DS_CloudFX"};
  for (const char* tag : registered) {
    auto brush = Make(tag);
    ASSERT_TRUE(brush) << tag;
    EXPECT_STREQ(brush->Tag(), tag);
    EXPECT_EQ(brush->GetKind(), kKindDescription) << tag;
    // The layout tests cast registered brushes to DS_FX_Constructor by reference, which throws on
    // a mismatch. The pointer form here gives null instead and names the tag that fails.
    EXPECT_NE(dynamic_cast<DS_FX_Constructor*>(brush.get()), nullptr) << tag;
  }
  // The lower-case spelling of a registered tag is looked up as well: finding nothing shows that
  // the lookup depends on case.
  for (const char16_t* tag : {u"DS_FX_Constructor", u"DS_DirectionBased", u"DS_CentralBased", u"ds_wavesfx"}) {
    EXPECT_EQ(ClassRegistry<DS_ABObj_Constructor>::Instance().Find(tag), nullptr) << ToUtf8(tag);
  }
}

struct DefaultsCase {
  const char* tag;
  int64_t effect;  // resource number in common_res.dll; 0: no default link
  unsigned int speedValue;
  float speedScale;
  // The mapped default, not the factor: the water brush stores 30 at 0.02 a step, giving 0.6, and
  // the cloud 50 at 0.008, giving 0.4.
  float scaleMapped;
  int fadeStyle;
};

class ShaderBrushDefaults : public testing::TestWithParam<DefaultsCase> {};

// Checks what each constructor sets in the shared base, then makes a runtime from the untouched
// description, so the defaults alone must be enough to create one. The casts to a reference throw
// if the type is wrong, which fails the test.
TEST_P(ShaderBrushDefaults, ConstructorSetsTheEffectLinkSpeedScaleAndFadeStyle) {
  const DefaultsCase& c = GetParam();
  auto made = Make(c.tag);
  ASSERT_TRUE(made);
  auto& brush = dynamic_cast<DS_FX_Constructor&>(*made);
  if (c.effect == 0) {
    EXPECT_TRUE(brush.effectFile.empty());
  } else {
    EXPECT_EQ(brush.effectFile.value, (FileLinkValue{u"common_res.dll", c.effect}));
  }
  EXPECT_EQ(brush.speed.Get(), c.speedValue);
  EXPECT_FLOAT_EQ(brush.speed.scale(), c.speedScale);
  EXPECT_FLOAT_EQ(brush.speed.offset(), 0.0f);
  // Recomputed from the row: 50 at 0.02 gives 1, and 40 at scale 1 gives 40. Rows with a stored
  // speed of 0 map to 0 whatever their scale.
  EXPECT_FLOAT_EQ(brush.speed.Mapped(), c.speedScale * static_cast<float>(c.speedValue));
  EXPECT_FLOAT_EQ(brush.scale.Mapped(), c.scaleMapped);
  EXPECT_EQ(brush.timeLine.fadeStyle.Get(), c.fadeStyle);
  EXPECT_EQ(brush.sceneCopyFlag.Get(), 0);
  EXPECT_TRUE(brush.identityFlag);
  EXPECT_TRUE(brush.identityText.empty());
  for (const auto& corner : brush.quad.corners) EXPECT_EQ(corner.Get(), (Vector3{0, 0, 0}));
  UnitContext unit;  // no device and no resource table
  auto runtime = brush.CreateInstance(unit);
  ASSERT_TRUE(runtime);
  EXPECT_FLOAT_EQ(dynamic_cast<DS_BrushObj&>(*runtime).phase(), 0.0f);
}

// Each row lists tag, effect resource number, stored speed, speed scale, mapped scale and fade
// style. Both light brushes share effect 76 but differ in speed, 40 against 0. The pattern brushes
// use fade style 1 and the rotation brush 2; the rest use 0.
INSTANTIATE_TEST_SUITE_P(
    Brushes, ShaderBrushDefaults,
    testing::Values(DefaultsCase{"DS_WaterFX", 90, 50, 0.02f, 0.6f, 0},
                    DefaultsCase{"DS_WavesFX", 77, 25, 1.0f, 1.0f, 0},
                    DefaultsCase{"DS_MoveFX", 91, 50, 0.02f, 1.0f, 0},
                    DefaultsCase{"DS_WaterfallFX", 0, 0, 0.02f, 1.0f, 0},
                    DefaultsCase{"DS_CloudFX", 0, 0, 0.001f, 0.4f, 0},
                    DefaultsCase{"DS_FireFX", 92, 50, 0.02f, 1.0f, 0},
                    DefaultsCase{"DS_LightFX", 76, 40, 1.0f, 1.0f, 0},
                    DefaultsCase{"DS_LightFX_II", 76, 0, 1.0f, 1.0f, 0},
                    DefaultsCase{"DS_PatternBrush", 78, 50, 0.02f, 1.0f, 1},
                    DefaultsCase{"DS_PatternBrushC", 78, 50, 0.02f, 1.0f, 1},
                    DefaultsCase{"DS_BackgroundCopy", 75, 0, 1.0f, 1.0f, 0},
                    DefaultsCase{"DS_ExpandFX", 102, 50, 0.02f, 1.0f, 0},
                    DefaultsCase{"DS_RadialWaveFX", 103, 50, 1.0f, 1.0f, 0},
                    DefaultsCase{"DS_RotationFX", 0, 0, 0.005f, 1.0f, 2},
                    DefaultsCase{"DS_BendFX", 0, 0, 0.02f, 1.0f, 0}),
    [](const testing::TestParamInfo<DefaultsCase>& info) { return std::string(info.param.tag); });

// Covers the fields that belong to single classes, which the table of base defaults does not
// reach. Most checks use the mapped value, so a changed offset or scale fails here as well as a
// changed stored default.
TEST(ShaderBrushDefaultValues, ClassFieldsStartAtTheirStatedValues) {
  DS_WaterFX water;
  EXPECT_EQ(water.angle.Get(), 40u);
  EXPECT_EQ(water.color.Get(), 0xFFFFFFu);
  EXPECT_FLOAT_EQ(water.pointAmount.Mapped(), 0.002f);
  EXPECT_FLOAT_EQ(water.direction1Amount.Mapped(), 0.011f);
  EXPECT_EQ(water.bumpImage.value, (FileLinkValue{u"common_res.dll", 89}));

  DS_FireFX fire;
  EXPECT_EQ(fire.color1.Get(), 0x00FFFFu);
  EXPECT_EQ(fire.color2.Get(), 0x0000FFu);
  EXPECT_FLOAT_EQ(fire.density.Mapped(), 0.0f);
  EXPECT_FLOAT_EQ(fire.brightness.Mapped(), 0.3f);
  EXPECT_FLOAT_EQ(fire.height.Mapped(), 1.0f);
  EXPECT_EQ(fire.patternImage.value, (FileLinkValue{u"common_res.dll", 93}));
  EXPECT_EQ(fire.noiseImage.value, (FileLinkValue{u"common_res.dll", 8}));

  DS_MoveFX move;
  // amplitude1() reads the amount kept in the direction level. The default 50 at 0.0002 a step
  // gives 0.01, while the second amplitude starts at 0.
  EXPECT_EQ(move.amplitude1().Get(), 50u);
  EXPECT_FLOAT_EQ(move.amplitude1().Mapped(), 0.01f);
  EXPECT_FLOAT_EQ(move.amplitude2.Mapped(), 0.0f);

  DS_WaterfallFX fall;
  EXPECT_FLOAT_EQ(fall.waveOpacity.Mapped(), 1.0f);
  EXPECT_FLOAT_EQ(fall.threshold.Mapped(), 1.0f);
  EXPECT_FLOAT_EQ(fall.flowLength().scale(), 0.004f);
  EXPECT_EQ(fall.baseColor.Get(), 0u);
  UnitContext unit;
  auto fallRuntime = fall.CreateInstance(unit);
  // The bands are run state held by the runtime, and a new one has none yet.
  EXPECT_TRUE(dynamic_cast<WaterfallRuntime&>(*fallRuntime).bands.empty());

  DS_CloudFX cloud;
  EXPECT_FLOAT_EQ(cloud.shape.xScale.Mapped(), 1.0f);
  EXPECT_FLOAT_EQ(cloud.shape.spare1.Mapped(), 1.0f);
  EXPECT_FLOAT_EQ(cloud.threshold.Mapped(), 1.0f);
  EXPECT_FLOAT_EQ(cloud.scale.scale(), 0.008f);

  DS_RadialWaveFX radial;
  EXPECT_FLOAT_EQ(radial.ringScale.Mapped(), 75.0f);
  DS_PatternBrush pattern;
  EXPECT_FLOAT_EQ(pattern.zoom.Mapped(), 1.0f);
  DS_LightFX light;
  EXPECT_FLOAT_EQ(light.intensity.Mapped(), 0.4f);
}

// A description belongs to no display unit: its runtime's copy is placed in the unit's view,
// and the stored centre stays where it was put.
TEST(ShaderBrushDefaultValues, ACopyKeepsTheStoredCentreInItsUnitsView) {
  DS_ExpandFX expand;
  DS_BendFX bend;
  EXPECT_EQ(expand.centre.Get(), (Vector3{0.0f, 0.0f, 0.0f}));
  // The centre lies far outside the 100 by 50 view set below, so clamping or rescaling it to the
  // view would change the numbers and fail the comparison.
  expand.centre.Ref() = {512.0f, 384.0f, 0.0f};
  bend.centre.Ref() = {512.0f, 384.0f, 0.0f};
  LayerGlobals view;
  view.width = 100.0f;
  view.height = 50.0f;
  // Both pointers are cast to the base type because a braced list in a range-based for needs a
  // single element type.
  for (DS_ABObj_Constructor* description : {static_cast<DS_ABObj_Constructor*>(&expand), static_cast<DS_ABObj_Constructor*>(&bend)}) {
    auto clone = description->Clone();
    // The clone is bound, not the description, in the way a runtime's copy would be.
    clone->BindView(view);
    EXPECT_EQ(dynamic_cast<DS_CentralBased&>(*clone).centre.Get(), (Vector3{512.0f, 384.0f, 0.0f}));
  }
}

// ---- Run state in the runtimes ----

TEST(ShaderBrushRuntime, EachRuntimeStepsItsOwnPhaseByClampedTimeTimesSpeed) {
  DS_LightFX light;  // speed 40
  UnitContext unit;
  auto first = light.CreateInstance(unit);
  auto second = light.CreateInstance(unit);
  auto& brush = dynamic_cast<DS_BrushObj&>(*first);
  // The arguments are points in time, not durations. The steps add 0.1, then 0.2 (0.9 cut to the
  // limit), then nothing, then 0.1: 0.4 s in all, times speed 40, gives a phase of 16. The last
  // step counts because the backward call still moved the clock to 0.5; a clock left at 1.0 would
  // have added nothing.
  brush.AdvanceTime(0.1f);  // 0.1 s
  brush.AdvanceTime(1.0f);  // at most 0.2 s a step
  brush.AdvanceTime(0.5f);  // backwards: nothing
  brush.AdvanceTime(0.6f);  // 0.1 s
  EXPECT_NEAR(brush.phase(), 0.4f * 40.0f, 1e-4f);
  EXPECT_FLOAT_EQ(dynamic_cast<DS_BrushObj&>(*second).phase(), 0.0f);
  // A runtime made now starts at zero: nothing of the first one's clock is in the description.
  auto third = light.CreateInstance(unit);
  EXPECT_FLOAT_EQ(dynamic_cast<DS_BrushObj&>(*third).phase(), 0.0f);
}

// For creates the runtime on its first call and returns the same one afterwards, so the phase
// survives between calls. As adds a type check and gives null when the runtime is of another
// class.
TEST(ShaderBrushRuntime, AnEmbeddedBrushMakesItsRuntimeOnceUntilReset) {
  DS_FireFX fire;
  EmbeddedBrush embedded;
  DS_BrushObj* made = embedded.For(fire);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(embedded.As<FireRuntime>(fire), nullptr);
  EXPECT_EQ(embedded.As<WaterRuntime>(fire), nullptr);
  made->AdvanceTime(0.1f);
  EXPECT_EQ(embedded.For(fire), made);
  EXPECT_GT(embedded.For(fire)->phase(), 0.0f);
  // Without the reset the runtime made for the first brush would stay in use. The zero phase shows
  // that a new one was made, and the matching mask identity, unique to each brush, shows that it
  // came from the replacement.
  embedded.Reset();
  DS_FireFX replaced;
  ASSERT_NE(embedded.For(replaced), nullptr);
  EXPECT_FLOAT_EQ(embedded.For(replaced)->phase(), 0.0f);
  EXPECT_EQ(embedded.For(replaced)->desc().maskId, replaced.maskId);
}

TEST(ShaderBrushIdentity, EachBrushGetsItsOwnMaskIdentityAndRenewingReplacesIt) {
  DS_LightFX a, b;
  EXPECT_NE(a.maskId, Guid{});
  EXPECT_NE(a.maskId, b.maskId);
  // A random GUID: version 4 in the third group.
  EXPECT_EQ(GuidToString(a.maskId)[15], u'4');

  a.identityText = u"old";
  a.identityFlag = false;
  const Guid before = a.maskId;
  // The copy is taken before the renewal and must keep the old identity both now and afterwards.
  // RenewIdentity also clears the text and sets the flag back to true, the state of a new brush.
  auto copy = a.Clone();
  EXPECT_EQ(dynamic_cast<DS_LightFX&>(*copy).maskId, before);
  a.RenewIdentity();
  EXPECT_NE(a.maskId, before);
  EXPECT_NE(a.maskId, Guid{});
  EXPECT_TRUE(a.identityText.empty());
  EXPECT_TRUE(a.identityFlag);
  EXPECT_EQ(dynamic_cast<DS_LightFX&>(*copy).maskId, before);
}

// ---- Direction vectors computed from the stored angle ----

struct DirectionCase {
  const char* name;
  std::function<std::unique_ptr<DS_ABObj_Constructor>()> make;
  std::function<MediaParamT<unsigned int>&(DS_ABObj_Constructor&)> angle;
  std::function<Vector4(DS_ABObj_Constructor&)> vector;
  unsigned int degrees;
  float x, y;  // the vector at `degrees`
};

template <class T>
T& As(DS_ABObj_Constructor& d) {
  return dynamic_cast<T&>(d);
}

std::vector<DirectionCase> DirectionCases() {
  // The reference return type has to be spelled out. A plain lambda would return a copy of the
  // parameter, and SetValue would then change the copy and not the brush.
  auto moveAngle = [](DS_ABObj_Constructor& d) -> MediaParamT<unsigned int>& { return As<DS_MoveFX>(d).angle; };
  auto moveDir = [](DS_ABObj_Constructor& d) { return As<DS_MoveFX>(d).Direction(); };
  auto cloudAngle = [](DS_ABObj_Constructor& d) -> MediaParamT<unsigned int>& { return As<DS_CloudFX>(d).angle; };
  auto cloudDir = [](DS_ABObj_Constructor& d) { return As<DS_CloudFX>(d).Direction(); };
  auto waterAngle = [](DS_ABObj_Constructor& d) -> MediaParamT<unsigned int>& { return As<DS_WaterFX>(d).angle; };
  auto waterDir = [](DS_ABObj_Constructor& d) { return As<DS_WaterFX>(d).FlowDirection(); };
  auto wavesAngle = [](DS_ABObj_Constructor& d) -> MediaParamT<unsigned int>& { return As<DS_WavesFX>(d).angle; };
  auto wavesDir = [](DS_ABObj_Constructor& d) { return As<DS_WavesFX>(d).WaveDirection(); };
  auto wavesNormal = [](DS_ABObj_Constructor& d) { return As<DS_WavesFX>(d).WaveNormal(); };
  auto move = [] { return std::make_unique<DS_MoveFX>(); };
  auto cloud = [] { return std::make_unique<DS_CloudFX>(); };
  auto water = [] { return std::make_unique<DS_WaterFX>(); };
  auto waves = [] { return std::make_unique<DS_WavesFX>(); };
  // The mode is set while the brush is being made, so each brush and clone of this case starts in
  // mode 1 before its angle is touched.
  auto wavesTurned = [] {
    auto w = std::make_unique<DS_WavesFX>();
    w->normalMode.SetValue(1);
    return w;
  };
  // Worked values: at 90 the bases turn (1, 0) by 270 degrees, giving (cos 270, sin 270) = (0,
  // -1). The water turns by 90 and gives (0, 1). The waves normal in mode 0 turns (0, 1) by 270
  // into (1, 0), and in mode 1 turns (-1, 0) into (0, 1).
  return {
      // The direction bases turn by 360 - angle: 90 degrees points up the picture.
      {"MoveAt90", move, moveAngle, moveDir, 90, 0.0f, -1.0f},
      {"MoveAt180", move, moveAngle, moveDir, 180, -1.0f, 0.0f},
      {"CloudAt270", cloud, cloudAngle, cloudDir, 270, 0.0f, 1.0f},
      // The water turns by the angle itself.
      {"WaterAt90", water, waterAngle, waterDir, 90, 0.0f, 1.0f},
      {"WaterAt0", water, waterAngle, waterDir, 0, 1.0f, 0.0f},
      {"WavesAt90", waves, wavesAngle, wavesDir, 90, 0.0f, -1.0f},
      // Normal mode 0: (0, 1) turned; mode 1: (-1, 0) turned.
      {"WavesNormalAt0", waves, wavesAngle, wavesNormal, 0, 0.0f, 1.0f},
      {"WavesNormalAt90", waves, wavesAngle, wavesNormal, 90, 1.0f, 0.0f},
      {"WavesTurnedNormalAt0", wavesTurned, wavesAngle, wavesNormal, 0, -1.0f, 0.0f},
      {"WavesTurnedNormalAt90", wavesTurned, wavesAngle, wavesNormal, 90, 0.0f, 1.0f},
  };
}

// Compares x and y and leaves the other two components out. The tolerance absorbs the rounding of
// sine and cosine, which are not exactly 0 at multiples of 90 degrees in single precision.
void ExpectVector(const Vector4& v, float x, float y, const std::string& what) {
  EXPECT_NEAR(v[0], x, 1e-5f) << what;
  EXPECT_NEAR(v[1], y, 1e-5f) << what;
}

class ShaderBrushDirections : public testing::TestWithParam<DirectionCase> {};

TEST_P(ShaderBrushDirections, AngleChangesReachTheVectorOfTheirOwnDescriptionOnly) {
  const DirectionCase& c = GetParam();
  auto original = c.make();
  const Vector4 initial = c.vector(*original);

  c.angle(*original).SetValue(c.degrees + 1);  // a change, whatever the default
  c.angle(*original).SetValue(c.degrees);
  ExpectVector(c.vector(*original), c.x, c.y, "after SetValue");

  // A fresh brush is used because the first one has already been changed. It starts from the same
  // defaults, so the vector saved in initial is also what it must still show after its clone has
  // turned.
  auto fresh = c.make();
  auto clone = fresh->Clone();
  c.angle(*clone).SetValue(c.degrees + 1);
  c.angle(*clone).SetValue(c.degrees);
  ExpectVector(c.vector(*clone), c.x, c.y, "clone after SetValue");
  ExpectVector(c.vector(*fresh), initial[0], initial[1], "original after the clone's change");
}

// Ref() gives direct access to the stored angle and skips the notification of SetValue. The test
// passes only if the vector follows the stored angle, not a result remembered from the last
// SetValue, and it asks the same of a clone.
TEST_P(ShaderBrushDirections, AngleStoredWithoutNotificationTakesEffectAtOnce) {
  const DirectionCase& c = GetParam();
  auto read = c.make();
  c.angle(*read).Ref() = c.degrees;  // as a direct read stores it
  ExpectVector(c.vector(*read), c.x, c.y, "read");
  auto clone = read->Clone();
  ExpectVector(c.vector(*clone), c.x, c.y, "clone");
}

INSTANTIATE_TEST_SUITE_P(Brushes, ShaderBrushDirections, testing::ValuesIn(DirectionCases()),
                         [](const testing::TestParamInfo<DirectionCase>& info) { return std::string(info.param.name); });

TEST(ShaderBrushDirectionsAtConstruction, VectorsAreComputedFromTheDefaults) {
  DS_MoveFX move;
  ExpectVector(move.Direction(), 1.0f, 0.0f, "move");
  DS_WaterFX water;  // angle 40
  // At 40 degrees the vector is about (0.766, 0.643). The positive y confirms that the water turns
  // by the angle itself; turning by 360 - 40 would give a negative one.
  ExpectVector(water.FlowDirection(), std::cos(40.0f * 3.1415927f / 180.0f), std::sin(40.0f * 3.1415927f / 180.0f),
               "water");
  DS_WavesFX waves;
  ExpectVector(waves.WaveDirection(), 1.0f, 0.0f, "waves");
  ExpectVector(waves.WaveNormal(), 0.0f, 1.0f, "waves normal");
  // The angle stays at 0, so the change from (0, 1) to (-1, 0) comes from the mode alone.
  waves.normalMode.SetValue(1);
  ExpectVector(waves.WaveNormal(), -1.0f, 0.0f, "waves normal after the mode changed");
  auto copy = waves.Clone();
  As<DS_WavesFX>(*copy).normalMode.SetValue(0);
  ExpectVector(As<DS_WavesFX>(*copy).WaveNormal(), 0.0f, 1.0f, "clone's normal");
  ExpectVector(waves.WaveNormal(), -1.0f, 0.0f, "original's normal");
}

// ---- Older layouts ----

struct FxVersionCase {
  const char* name;
  const char* tag;
  // Writes the class's own fields at outer version 1. The base level is left to the test, which
  // appends it with fxVersion.
  std::function<void(FrameBuilder&)> own;
  uint32_t fxVersion;
  unsigned int scaleValue;  // expected
  bool quadStored;
};

class ShaderBrushOlderBase : public testing::TestWithParam<FxVersionCase> {};

// Reads a current class on top of an older base level. LightV1 has no stored scale and keeps 50,
// mapped to 1.0; LightV2 reads 40, mapped to 0.8, but keeps a zero quad; WaterV1 keeps 30, mapped
// to 0.6. The name at the end of the frame shows that the reader took no bytes for the fields that
// are absent.
TEST_P(ShaderBrushOlderBase, FieldsTheBaseVersionLacksKeepTheClassDefaults) {
  const FxVersionCase& c = GetParam();
  FrameBuilder f(c.tag, 1);
  c.own(f);
  FxLevel(f, c.fxVersion);
  auto read = ReadFramed<DS_ABObj_Constructor>(f.bytes());
  ASSERT_TRUE(read);
  auto& brush = dynamic_cast<DS_FX_Constructor&>(*read);
  EXPECT_EQ(brush.speed.Get(), 61u);
  EXPECT_EQ(brush.maskId, kMask);
  EXPECT_EQ(brush.effectFile.value, (FileLinkValue{u"fx.fxo", 7}));
  EXPECT_EQ(brush.scale.Get(), c.scaleValue);
  EXPECT_FLOAT_EQ(brush.scale.Mapped(), 0.02f * static_cast<float>(c.scaleValue));
  if (c.quadStored) {
    // The fourth corner is 10, 11 and 12 times 1.5, the last floats of the quad, so it also shows
    // that all twelve were read.
    EXPECT_EQ(brush.quad.corners[3].Get(), (Vector3{15.0f, 16.5f, 18.0f}));
    EXPECT_EQ(brush.reserved.Get(), -3);
  } else {
    for (const auto& corner : brush.quad.corners) EXPECT_EQ(corner.Get(), (Vector3{0, 0, 0}));
    EXPECT_EQ(brush.reserved.Get(), 0);
  }
  EXPECT_EQ(brush.name, u"Brush");
}

INSTANTIATE_TEST_SUITE_P(
    Brushes, ShaderBrushOlderBase,
    testing::Values(
        FxVersionCase{"LightV1", "DS_LightFX", [](FrameBuilder& f) { f.UInt(55).Int(2); }, 1, 50, false},
        FxVersionCase{"LightV2", "DS_LightFX", [](FrameBuilder& f) { f.UInt(55).Int(2); }, 2, 40, false},
        FxVersionCase{"LightV3", "DS_LightFX", [](FrameBuilder& f) { f.UInt(55).Int(2); }, 3, 40, true},
        // The water brush's own default scale (30) survives a first-version base.
        FxVersionCase{"WaterV1", "DS_WaterFX",
                      [](FrameBuilder& f) {
                        f.UInt(21).UInt(22).UInt(23).UInt(24).UInt(45).UInt(26).UInt(27).UInt(0).Link(u"b", 1);
                      },
                      1, 30, false}),
    [](const testing::TestParamInfo<FxVersionCase>& info) { return std::string(info.param.name); });

TEST(ShaderBrushOlderLayouts, FirstMoveLayoutSwingsSymmetrically) {
  FrameBuilder f("DS_MoveFX", 1);
  // Version 1 stores the noise mode and no second amplitude. The reader has to fill that in from
  // the direction level's amount, which comes later in the frame, so the conversion can happen
  // only after that level is read.
  f.Int(1);
  f.Tag("DS_DirectionBased", 1).UInt(120).UInt(10);
  FxLevel(f);
  auto read = ReadFramed<DS_ABObj_Constructor>(f.bytes());
  ASSERT_TRUE(read);
  auto& move = As<DS_MoveFX>(*read);
  EXPECT_EQ(move.noiseMode.Get(), 1);
  EXPECT_EQ(move.amplitude1().Get(), 120u);
  EXPECT_EQ(move.amplitude2.Get(), 120u);
  EXPECT_FLOAT_EQ(move.amplitude2.scale(), move.amplitude1().scale());
  EXPECT_FLOAT_EQ(move.amplitude2.offset(), move.amplitude1().offset());
  // 120 * 0.0002 = 0.024, the same mapping as the first amplitude. Keeping the default of 0 would
  // have made the swing one-sided.
  EXPECT_FLOAT_EQ(move.amplitude2.Mapped(), 0.024f);
  // Written back in the newest layout, the converted amplitude is stored.
  auto back = ExpectRoundTrip<DS_ABObj_Constructor>(move);
  ASSERT_TRUE(back);
  EXPECT_EQ(As<DS_MoveFX>(*back).amplitude2.Get(), 120u);
}

TEST(ShaderBrushOlderLayouts, FirstFireLayoutKeepsAllFireDefaults) {
  // Version 1 has no fire fields at all, so the base level follows the outer tag directly. That
  // base level is version 3, which is why its quad is still read.
  FrameBuilder f("DS_FireFX", 1);
  FxLevel(f);
  auto read = ReadFramed<DS_ABObj_Constructor>(f.bytes());
  ASSERT_TRUE(read);
  auto& fire = As<DS_FireFX>(*read);
  DS_FireFX defaults;
  EXPECT_EQ(fire.color1.Get(), defaults.color1.Get());
  EXPECT_EQ(fire.color2.Get(), defaults.color2.Get());
  EXPECT_EQ(fire.patternImage.value, defaults.patternImage.value);
  EXPECT_EQ(fire.noiseImage.value, defaults.noiseImage.value);
  EXPECT_EQ(fire.density.Get(), 100u);
  EXPECT_EQ(fire.brightness.Get(), 15u);
  EXPECT_EQ(fire.height.Get(), 100u);
  EXPECT_EQ(fire.quad.corners[0].Get(), (Vector3{1.5f, 3.0f, 4.5f}));  // from the base level
  EXPECT_EQ(fire.speed.Get(), 61u);
}

TEST(ShaderBrushOlderLayouts, SecondFireLayoutCarriesTheQuadAndReservedValue) {
  FrameBuilder f("DS_FireFX", 2);
  // Version 2 kept the quad ahead of the colours and the reserved value after the two links. The
  // base of 100 and the numbers -7 and -9 make each value traceable to its place: -7 must land in
  // reserved3 and -9 in reserved.
  QuadFloats(f, 100.0f);
  f.UInt(0x112233).UInt(0x445566).Int(-7).Link(u"pattern.png", 13).Link(u"noise2.png", 14);
  f.Int(-9);
  f.UInt(150).UInt(25).UInt(80);
  FxLevel(f, 2);  // a base level that has no quad of its own
  auto read = ReadFramed<DS_ABObj_Constructor>(f.bytes());
  ASSERT_TRUE(read);
  auto& fire = As<DS_FireFX>(*read);
  EXPECT_EQ(fire.quad.corners[0].Get(), (Vector3{101.5f, 103.0f, 104.5f}));
  EXPECT_EQ(fire.quad.corners[3].Get(), (Vector3{115.0f, 116.5f, 118.0f}));
  EXPECT_EQ(fire.reserved.Get(), -9);
  EXPECT_EQ(fire.color1.Get(), 0x112233u);
  EXPECT_EQ(fire.color2.Get(), 0x445566u);
  EXPECT_EQ(fire.reserved3.Get(), -7);
  EXPECT_EQ(fire.noiseImage.value, (FileLinkValue{u"noise2.png", 14}));
  EXPECT_FLOAT_EQ(fire.density.Mapped(), 0.5f);
  EXPECT_FLOAT_EQ(fire.brightness.Mapped(), 0.5f);
  EXPECT_FLOAT_EQ(fire.height.Mapped(), 0.8f);
  EXPECT_EQ(fire.scale.Get(), 40u);

  // The newest layout moves the quad and the reserved value into the base level.
  auto back = ExpectRoundTrip<DS_ABObj_Constructor>(fire);
  ASSERT_TRUE(back);
  EXPECT_EQ(As<DS_FireFX>(*back).quad.corners[3].Get(), (Vector3{115.0f, 116.5f, 118.0f}));
  EXPECT_EQ(As<DS_FireFX>(*back).reserved.Get(), -9);
}

TEST(ShaderBrushOlderLayouts, FirstRadialWaveLayoutStoresOnlyTheCentre) {
  FrameBuilder f("DS_RadialWaveFX", 1);
  // The centre level follows the outer tag directly. The amplitude, wavelength and ring scale keep
  // their default of 50 and outward stays 0, while the centre must come from the frame.
  CentreLevel(f);
  FxLevel(f);
  auto read = ReadFramed<DS_ABObj_Constructor>(f.bytes());
  ASSERT_TRUE(read);
  auto& radial = As<DS_RadialWaveFX>(*read);
  EXPECT_EQ(radial.amplitude.Get(), 50u);
  EXPECT_EQ(radial.wavelength.Get(), 50u);
  EXPECT_EQ(radial.ringScale.Get(), 50u);
  EXPECT_FLOAT_EQ(radial.ringScale.Mapped(), 75.0f);
  EXPECT_EQ(radial.outward.Get(), 0);
  EXPECT_EQ(radial.centre.Get(), (Vector3{100.5f, 200.25f, -3.5f}));
}

TEST(ShaderBrushOlderLayouts, TruncatedBrushFrameEndsTheLoad) {
  FrameBuilder f("DS_WavesFX", 1);
  f.UInt(71).UInt(72);  // the frame stops in the middle of the brush's own fields
  // The stream refers to the buffer and the archive to the stream, so they are declared in this
  // order and stay alive until the read ends. After 71 and 72 the reader still needs the angle,
  // and running out of bytes must surface as LoadError.
  ResourceBuffer buffer(f.bytes());
  DS_IOF_R<ResourceBuffer> stream(buffer);
  BinaryReadArchive archive(stream);
  std::unique_ptr<DS_ABObj_Constructor> object;
  EXPECT_THROW(VisitObject(archive, nullptr, object), LoadError);
}


// The waterfall draws its strongest bands only: their weights sum to 1, the band about to be
// swapped in or out weighs nothing, and fewer bands than are drawn share the stream.
TEST(WaterfallBands, StrongestBandsWeighTheirLeadOverTheFirstLeftOut) {
  struct Case {
    std::vector<float> opacities;
    std::vector<float> weights;  // of the drawn bands, strongest first
  };
  // A lead is the opacity minus that of the strongest band left out, or minus 0 when none is left
  // out. In the first case the leads 0.6 and 0.3 sum to 0.9, giving 2/3 and 1/3. A single band
  // takes the full weight and leaves the second place at 0. Two bands of opacity 0 have no lead to
  // divide by and share equally.
  const Case cases[] = {
      {{0.2f, 0.8f, 0.5f}, {2.0f / 3.0f, 1.0f / 3.0f}},  // 0.8 - 0.2 and 0.5 - 0.2, normalised
      {{0.4f, 0.4f, 0.1f, 0.9f}, {1.0f, 0.0f}},  // the second ties with the first left out
      {{0.3f}, {1.0f, 0.0f}},
      {{0.0f, 0.0f}, {0.5f, 0.5f}},
  };
  for (const Case& c : cases) {
    std::vector<WaterfallBand> bands;
    for (size_t i = 0; i < c.opacities.size(); ++i) {
      // The shifts come from the input position, so every band is different, but the weights
      // depend on the opacities alone.
      bands.push_back({static_cast<float>(i), -static_cast<float>(i), c.opacities[i]});
    }
    const auto drawn = StrongestBands(bands);
    float total = 0.0f;
    // The loop reads one expected weight for each drawn band, so each case must list at least
    // kDrawnBands weights, with 0 for a place that no band fills.
    for (unsigned int i = 0; i < kDrawnBands; ++i) {
      EXPECT_NEAR(drawn[i].weight, c.weights[i], 1e-5f) << "band " << i << " of " << c.opacities.size();
      total += drawn[i].weight;
    }
    EXPECT_NEAR(total, 1.0f, 1e-5f);
  }
  // The strongest band keeps its own shift.
  const auto drawn = StrongestBands({{1.0f, 2.0f, 0.1f}, {3.0f, 4.0f, 0.7f}, {5.0f, 6.0f, 0.3f}});
  EXPECT_FLOAT_EQ(drawn[0].shiftX, 3.0f);
  EXPECT_FLOAT_EQ(drawn[0].shiftY, 4.0f);
}

}  // namespace
}  // namespace saverloom
