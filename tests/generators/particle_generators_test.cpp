/*
 * Checks that the generator descriptions survive being stored, read, cloned and shown as JSON.
 * Fill functions set one inheritance level each and call the level below, while matching
 * expectation lists grow the same way, so a case adds only its class's own fields. The
 * parameterised tests run each case through a round trip and a clone. Hand-built frames then cover
 * older layouts, with the most derived level first and the effect base last. The remaining tests
 * look at the tag registry, default values and deep copies of particles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "generators/brush_generators.h"
#include "generators/fireworks.h"
#include "generators/lightning.h"
#include "generators/radial_rays.h"
#include "generators/rect_generators.h"
#include "generators/smoke.h"
#include "generators/generator_bases.h"
#include "drawing/image_layer.h"
#include "support/document_fixtures.h"

namespace saverloom {
namespace {

using json = nlohmann::ordered_json;
using Expectations = std::vector<std::pair<std::string, json>>;
using test::ExpectRoundTrip;
using test::FrameBuilder;
using test::ObjectJson;
using test::ReadFramed;
using test::WriteFramed;

// Expected value for the branch angle is half of this: a setting of 100 maps to a quarter turn in
// radians.
constexpr float kPi = 3.1415927f;

// Takes the left list by value, so appending to it leaves the shared constants as they are and one
// base list can serve several derived ones.
Expectations operator+(Expectations a, const Expectations& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Non-default values for every level the generators share, and what the JSON view shows of them.

void FillEffectBase(DS_ABObj_Constructor& d) {
  // Durations are set in hundredths of a second: 120 here appears as 1.2 in the JSON view's
  // fadeInSeconds.
  d.name = u"Generator";
  d.timeLine.mode.Ref() = 1;
  d.timeLine.fadeInDuration.SetValue(120);
}
const Expectations kEffectBase = {{"/name", "Generator"}, {"/timeLine/mode", 1}, {"/timeLine/fadeInSeconds", 1.2}};

// Sets only the position. Life, the two values and the process list keep their defaults, which
// matters because the stored frames hold just three floats per point.
GeneratorParticle Point3(float x, float y, float z) {
  GeneratorParticle p;
  p.position = {x, y, z};
  return p;
}

// Two different points are added, so a wrong count or a swapped order shows up in the expectations
// that index them.
void FillParticleLevel(DS_ParticleGenerator& g) {
  FillEffectBase(g);
  g.particles.push_back(Point3(1.5f, 2.5f, 0.0f));
  g.particles.push_back(Point3(-3.0f, 4.0f, 0.25f));
}
// Built from the list above it. Objects at namespace scope in one file are initialised from top to
// bottom, so each list has to stay below the one it extends.
const Expectations kParticleLevel = kEffectBase + Expectations{{"/fields/particles/0/x", 1.5},
                                                                {"/fields/particles/1/y", 4.0},
                                                                {"/fields/particles/1/z", 0.25}};

// Gives the two images, the two colours and their transparencies different values, so fields that
// are swapped on reading or writing cannot pass unnoticed.
void FillTexLevel(DS_TexParticleGenerator& g) {
  FillParticleLevel(g);
  g.images = {DS_ImageFileLink(u"spark.png", 11), DS_ImageFileLink(u"glow.png", 12)};
  g.effect.value = {u"generator.fxo", 13};
  g.primaryColor.Ref() = 0x0000FF;
  g.primaryColor.transparency.SetValue(30);
  g.secondaryColor.Ref() = 0x00FF00;
  g.secondaryColor.transparency.SetValue(50);
  g.blendMode.Ref() = 2;
  g.verticalMirror.Ref() = 1;
  g.horizontalMirror.Ref() = 1;
}
// Transparency is a percentage turned into an alpha byte with the fraction dropped: 255 - 2.55 *
// 30 = 178.5 gives 178, and 255 - 2.55 * 50 = 127.5 gives 127.
const Expectations kTexLevel =
    kParticleLevel + Expectations{{"/fields/images/0/path", "spark.png"},
                                  {"/fields/images/1/key", 12},
                                  {"/fields/effect/path", "generator.fxo"},
                                  {"/fields/effect/key", 13},
                                  {"/fields/primaryColor", 0xFF},
                                  {"/fields/primaryTransparency", 30},
                                  {"/fields/primaryTransparencyByte", 178},
                                  {"/fields/secondaryColor", 0xFF00},
                                  {"/fields/secondaryTransparencyByte", 127},
                                  {"/fields/blendMode", 2},
                                  {"/fields/verticalMirror", 1},
                                  {"/fields/horizontalMirror", 1}};

void FillStaticLevel(DS_StaticGenerator& g) {
  FillTexLevel(g);
  // The z value is 1 rather than 0, so a reader that dropped the third coordinate would be
  // noticed.
  g.origin.Ref() = {320.5f, 200.25f, 1.0f};
}
const Expectations kStaticLevel =
    kTexLevel + Expectations{{"/fields/origin/x", 320.5}, {"/fields/origin/y", 200.25}, {"/fields/origin/z", 1.0}};

// Fills the settings shared by the firework and the smoke. Their classes add their own fields
// after this call.
void FillOriginLevel(DS_ParticleOriginGenerator& g) {
  FillStaticLevel(g);
  g.lifetime.SetValue(50);
  g.emissionRate.SetValue(10);
  g.thirdSetting.SetValue(3);
  g.sector.SetValue(90);
  g.speed.SetValue(100);
}
const Expectations kOriginLevel =
    kStaticLevel + Expectations{{"/fields/lifetime", 50},      {"/fields/lifetimeValue", 2.0},
                                {"/fields/emissionRate", 10},  {"/fields/thirdSetting", 3},
                                {"/fields/sector", 90},        {"/fields/speed", 100},
                                {"/fields/speedValue", 2.0}};

// Builds on the texture level directly, not on the static level, so air brushes have no origin to
// expect. The dabs are a list of their own beside the particles of the base level.
void FillAirBrushLevel(DS_AirBrush& g) {
  FillTexLevel(g);
  g.brushSize.Ref() = 40;
  g.dabs = {Point3(10, 20, 0), Point3(30, 40, 0), Point3(50, 60, 0.5f)};
}
const Expectations kAirBrushLevel = kTexLevel + Expectations{{"/fields/brushSize", 40},
                                                             {"/fields/dabs/0/x", 10.0},
                                                             {"/fields/dabs/2/y", 60.0},
                                                             {"/fields/dabs/2/z", 0.5}};

void FillSingleRectLevel(DS_SingleRectGN& g) {
  FillStaticLevel(g);
  // Corner i gets (10i, 20i + 1, 0.5). The added 1 keeps x and y apart even at corner 0.
  for (int i = 0; i < 4; ++i) g.rectangle.corners[i].Ref() = {10.0f * i, 20.0f * i + 1, 0.5f};
}
// The JSON names count corners from 1 while the array counts from 0. So corner4 is index 3 with y
// = 20 * 3 + 1 = 61, and corner3 is index 2 with x = 20.
const Expectations kSingleRectLevel =
    kStaticLevel + Expectations{{"/fields/rectangle/corner1/y", 1.0},
                                {"/fields/rectangle/corner3/x", 20.0},
                                {"/fields/rectangle/corner4/y", 61.0},
                                {"/fields/rectangle/corner4/z", 0.5}};

// One generator class under test. The tag is checked against the object and also names the test,
// and the version is the one the current writer stores. Each call of make has to return a new,
// fully filled object, since the tests change what they get.
struct GeneratorCase {
  const char* tag;
  uint32_t version;
  std::function<std::unique_ptr<DS_ABObj_Constructor>()> make;
  Expectations expected;
  // A mapped parameter of the class's own, to see that its mapping works on a clone.
  std::function<UINTSclaleTo<float>&(DS_ABObj_Constructor&)> ownMapped;
};

// Casting to a reference throws std::bad_cast when the object is of another class, so a wrong type
// ends the test instead of passing on a null pointer.
template <class T>
T& As(DS_ABObj_Constructor& d) {
  return dynamic_cast<T&>(d);
}

// Holds one entry for each concrete tag that the registry test expects to find. A new generator
// needs an entry here and its tag there.
std::vector<GeneratorCase> Cases() {
  return {
      {"DS_Bling", 2,
       [] {
         auto g = std::make_unique<DS_Bling>();
         FillAirBrushLevel(*g);
         // Plain settings and durations scale differently: a lifeSpeed of 50 maps to 1.0 at 0.02
         // per unit, while a growTime of 50 is 0.5 seconds.
         g->lifeSpeed.SetValue(50);
         g->shrinkTime.SetValue(150);
         g->growTime.SetValue(50);
         g->spinSpeed.SetValue(100);
         g->minimumSize.SetValue(25);
         return g;
       },
       kAirBrushLevel + Expectations{{"/fields/lifeSpeed", 50},
                                     {"/fields/lifeSpeedValue", 1.0},
                                     {"/fields/shrinkTimeSeconds", 1.5},
                                     {"/fields/growTime", 50},
                                     {"/fields/growTimeSeconds", 0.5},
                                     {"/fields/spinSpeedValue", 2.0},
                                     {"/fields/minimumSize", 25},
                                     {"/fields/minimumSizeValue", 0.25}},
       [](DS_ABObj_Constructor& d) -> UINTSclaleTo<float>& { return As<DS_Bling>(d).spinSpeed; }},
      {"DS_CustomAirBrush", 1,
       [] {
         auto g = std::make_unique<DS_CustomAirBrush>();
         FillAirBrushLevel(*g);
         // This link is separate from the images of the texture level. Its own path and key,
         // dab.png and 21, show that the two are not mixed up.
         g->dabImage.value = {u"dab.png", 21};
         g->animationSpeed.SetValue(200);
         return g;
       },
       kAirBrushLevel + Expectations{{"/fields/dabImage/path", "dab.png"},
                                     {"/fields/dabImage/key", 21},
                                     {"/fields/animationSpeed", 200},
                                     {"/fields/animationSpeedValue", 2.0}},
       [](DS_ABObj_Constructor& d) -> UINTSclaleTo<float>& { return As<DS_CustomAirBrush>(d).animationSpeed; }},
      {"DS_TwinklingStars", 1,
       [] {
         auto g = std::make_unique<DS_TwinklingStars>();
         FillAirBrushLevel(*g);
         // The mapping starts at 1 and adds 0.01 per unit, so 100 gives 2.0 and an unset value
         // gives 1.0.
         g->twinkleSpeed.SetValue(100);
         return g;
       },
       kAirBrushLevel + Expectations{{"/fields/twinkleSpeed", 100}, {"/fields/twinkleSpeedValue", 2.0}},
       [](DS_ABObj_Constructor& d) -> UINTSclaleTo<float>& { return As<DS_TwinklingStars>(d).twinkleSpeed; }},
      {"DS_FireworkSimple", 1,
       [] {
         auto g = std::make_unique<DS_FireworkSimple>();
         FillOriginLevel(*g);
         g->launchRate.Ref() = 10;
         g->sparkSize.Ref() = 8;
         // Each unit is worth 4 here, so 5 gives 20.0. The next setting starts at 1 and adds 1 for
         // every 25 units, so 25 gives 2.0.
         g->sparkSpeed.SetValue(5);
         g->furtherSetting.SetValue(25);
         return g;
       },
       kOriginLevel + Expectations{{"/fields/launchRate", 10},
                                   {"/fields/sparkSize", 8},
                                   {"/fields/sparkSpeed", 5},
                                   {"/fields/sparkSpeedValue", 20.0},
                                   {"/fields/furtherSetting", 25},
                                   {"/fields/furtherSettingValue", 2.0}},
       [](DS_ABObj_Constructor& d) -> UINTSclaleTo<float>& { return As<DS_FireworkSimple>(d).sparkSpeed; }},
      {"DS_LightningGN", 2,
       [] {
         auto g = std::make_unique<DS_LightningGN>();
         FillTexLevel(*g);
         g->startPoint.Ref() = {100, 50, 0};
         g->endPoint.Ref() = {400, 600, 0.5f};
         g->segmentWidth.Ref() = 6;
         g->generations.Ref() = 5;
         g->maximumOffset.SetValue(50);
         g->seed.Ref() = 777;
         g->branchLength.SetValue(60);
         g->branchAngle.SetValue(100);
         // This setting works downwards from 1: 30 maps to 1 - 0.30 = 0.7, and 0 leaves the full
         // width.
         g->startWidth.SetValue(30);
         g->firstBranchCount.Ref() = 3;
         g->secondBranchCount.Ref() = 4;
         g->thirdBranchCount.Ref() = 5;
         g->flicker.SetValue(20);
         g->glowWidth.Ref() = 14;
         g->newShapeEachTime.Ref() = 1;
         return g;
       },
       kTexLevel + Expectations{{"/fields/startPoint/x", 100.0},
                                {"/fields/endPoint/y", 600.0},
                                {"/fields/endPoint/z", 0.5},
                                {"/fields/segmentWidth", 6},
                                {"/fields/generations", 5},
                                {"/fields/maximumOffsetValue", 0.2},
                                {"/fields/seed", 777},
                                {"/fields/branchLengthValue", 0.6},
                                {"/fields/branchAngle", 100},
                                {"/fields/branchAngleValue", kPi / 2},
                                {"/fields/startWidthValue", 0.7},
                                {"/fields/firstBranchCount", 3},
                                {"/fields/secondBranchCount", 4},
                                {"/fields/thirdBranchCount", 5},
                                {"/fields/flickerValue", 0.2},
                                {"/fields/glowWidth", 14},
                                {"/fields/newShapeEachTime", 1}},
       [](DS_ABObj_Constructor& d) -> UINTSclaleTo<float>& { return As<DS_LightningGN>(d).branchAngle; }},
      {"DS_Plant", 1,
       [] {
         auto g = std::make_unique<DS_Plant>();
         FillSingleRectLevel(*g);
         g->speed.SetValue(50);
         g->frequency.SetValue(30);
         // Both magnitudes map at 0.002 per unit, so 500 gives 1.0 and 250 gives 0.5, whereas a
         // frequency of 30 gives 3.0.
         g->waveMagnitude.SetValue(500);
         g->bendMagnitude.SetValue(250);
         return g;
       },
       kSingleRectLevel + Expectations{{"/fields/speedValue", 1.0},
                                       {"/fields/frequency", 30},
                                       {"/fields/frequencyValue", 3.0},
                                       {"/fields/waveMagnitudeValue", 1.0},
                                       {"/fields/bendMagnitude", 250},
                                       {"/fields/bendMagnitudeValue", 0.5}},
       [](DS_ABObj_Constructor& d) -> UINTSclaleTo<float>& { return As<DS_Plant>(d).frequency; }},
      {"DS_RadialRays", 1,
       [] {
         auto g = std::make_unique<DS_RadialRays>();
         FillStaticLevel(*g);
         g->rayLength.Ref() = 300;
         g->rayWidth.Ref() = 12;
         g->rayCount.Ref() = 16;
         // A negative number shows that this field keeps its sign on the way through the stored
         // form.
         g->furtherInteger.Ref() = -4;
         g->randomise.Ref() = 1;
         g->seed.Ref() = 1234;
         // The minimum length and minimum size both count down from 1: 40 gives 0.6, and 20 gives
         // 0.8 further down.
         g->minimumLength.SetValue(40);
         g->rotationSpeed.SetValue(3);
         g->rotationMode.Ref() = 2;
         g->minimumSize.SetValue(20);
         g->swingAmplitude.SetValue(2);
         return g;
       },
       kStaticLevel + Expectations{{"/fields/rayLength", 300},
                                   {"/fields/rayWidth", 12},
                                   {"/fields/rayCount", 16},
                                   {"/fields/furtherInteger", -4},
                                   {"/fields/randomise", 1},
                                   {"/fields/seed", 1234},
                                   {"/fields/minimumLength", 40},
                                   {"/fields/minimumLengthValue", 0.6},
                                   {"/fields/rotationSpeedValue", 3.0},
                                   {"/fields/rotationMode", 2},
                                   {"/fields/minimumSizeValue", 0.8},
                                   {"/fields/swingAmplitudeValue", 2.0}},
       [](DS_ABObj_Constructor& d) -> UINTSclaleTo<float>& { return As<DS_RadialRays>(d).minimumLength; }},
      {"DS_Smoke", 1,
       [] {
         auto g = std::make_unique<DS_Smoke>();
         FillOriginLevel(*g);
         // The range is centred on zero, with 2 per unit from -100: 75 gives 50, a setting of 50
         // would give 0, and 100 gives 100.
         g->wind.SetValue(75);
         return g;
       },
       kOriginLevel + Expectations{{"/fields/wind", 75}, {"/fields/windValue", 50.0}},
       [](DS_ABObj_Constructor& d) -> UINTSclaleTo<float>& { return As<DS_Smoke>(d).wind; }},
      {"DS_StaticAnimation", 1,
       [] {
         auto g = std::make_unique<DS_StaticAnimation>();
         // Reaches the texture level, which replaces the effect link this class starts with. That
         // is why the shared expectation of generator.fxo holds for this class too.
         FillSingleRectLevel(*g);
         g->speed.SetValue(150);
         g->playBackwards.Ref() = 1;
         return g;
       },
       kSingleRectLevel + Expectations{{"/fields/speed", 150}, {"/fields/speedValue", 1.5}, {"/fields/playBackwards", 1}},
       [](DS_ABObj_Constructor& d) -> UINTSclaleTo<float>& { return As<DS_StaticAnimation>(d).speed; }},
  };
}

// Looks up each path as a JSON pointer. A failed ASSERT leaves only this function, so the calling
// test carries on after it.
void ExpectJsonFields(const json& view, const Expectations& expected) {
  for (const auto& [path, value] : expected) {
    const json::json_pointer pointer(path);
    // Tested before the lookup because at() throws on a missing path, which would end the test
    // without showing the view.
    ASSERT_TRUE(view.contains(pointer)) << path << " missing in " << view.dump();
    const json& actual = view.at(pointer);
    // The way the expected value is written chooses the comparison: 2.0 is compared with a
    // tolerance, 2 or a string exactly. Mapped values should therefore be written with a decimal
    // point.
    if (value.is_number_float()) {
      ASSERT_TRUE(actual.is_number()) << path;
      // The tolerance is relative above 1 and absolute below it: 0.0006 for 600, but 0.000001 for
      // 0.2. It absorbs the error of a float widened to double, since 0.2f is not exactly 0.2.
      EXPECT_NEAR(actual.get<double>(), value.get<double>(), 1e-6 * std::max(1.0, std::fabs(value.get<double>())))
          << path;
    } else {
      EXPECT_EQ(actual, value) << path;
    }
  }
}

class GeneratorClassTest : public testing::TestWithParam<GeneratorCase> {};

// Follows one filled object through writing and reading, then compares class, version and JSON
// fields. The expectations were written by hand, so a value lost in the same way on both sides is
// still caught.
TEST_P(GeneratorClassTest, RoundTripKeepsEveryField) {
  const GeneratorCase& c = GetParam();
  auto original = c.make();
  ASSERT_STREQ(original->Tag(), c.tag);
  auto back = ExpectRoundTrip<DS_ABObj_Constructor>(*original);
  ASSERT_TRUE(back);
  // Applied to a reference to a polymorphic object, typeid gives the real class. Both pointers
  // have the same base type, so comparing those would prove nothing.
  const auto &loaded = *back, &source = *original;
  EXPECT_EQ(typeid(loaded), typeid(source));
  EXPECT_EQ(back->loadedVersion, c.version);
  const json view = ObjectJson(*back);
  EXPECT_EQ(view["tag"], c.tag);
  EXPECT_EQ(view["version"], c.version);
  ExpectJsonFields(view, c.expected);
}

// Equal bytes show that the clone holds what the writer stores. The changes that follow show that
// it shares no mapped state with its source.
TEST_P(GeneratorClassTest, CloneWritesTheSameBytesAndOwnsItsMappings) {
  const GeneratorCase& c = GetParam();
  auto original = c.make();
  auto clone = original->Clone();
  ASSERT_TRUE(clone);
  const auto &cloned = *clone, &source = *original;
  EXPECT_EQ(typeid(cloned), typeid(source));
  EXPECT_EQ(WriteFramed(*clone), WriteFramed(*original));

  auto& sourceTex = As<DS_TexParticleGenerator>(*original);
  auto& cloneTex = As<DS_TexParticleGenerator>(*clone);
  // Full transparency takes the clone's alpha to 0. The source has to stay at 178, which comes
  // from the transparency of 30 set by the fill function.
  cloneTex.primaryColor.transparency.SetValue(100);
  EXPECT_EQ(cloneTex.primaryColor.Alpha(), 0);
  EXPECT_EQ(sourceTex.primaryColor.Alpha(), 178);

  UINTSclaleTo<float>& own = c.ownMapped(*clone);
  const float before = c.ownMapped(*original).Mapped();
  // Moves on from the current value, so the setting changes whatever the case stored. Smoke's wind
  // goes from 75 to 82, and its mapped value from 50 to -100 + 2 * 82 = 64.
  own.SetValue(own.Get() + 7);
  EXPECT_FLOAT_EQ(own.Mapped(), own.offset() + own.scale() * static_cast<float>(own.Get()));
  // The source's value was taken before the change, so this fails if the clone's parameter still
  // wrote through to the original.
  EXPECT_FLOAT_EQ(c.ownMapped(*original).Mapped(), before);
  EXPECT_NE(own.Mapped(), before);
}

// Test names may hold only letters, digits and underscores and must be unique within the suite.
// The tags meet both conditions.
INSTANTIATE_TEST_SUITE_P(GeneratorTags, GeneratorClassTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<GeneratorCase>& info) { return std::string(info.param.tag); });

// ---- Hand-written frames: the layouts as older and current writers store them.

// The DS_TexParticleGenerator level: one image, an effect link, two colours, blend mode 3.
FrameBuilder& TexLevel(FrameBuilder& b, uint32_t version) {
  // Writes the image count before the image link; the effect link follows without a count. The
  // builder passed in is the one returned, so calls can be chained.
  b.Tag("DS_TexParticleGenerator", version).UInt(1).Link(u"star.png", 5).Link(u"fx.fxo", 6);
  b.UInt(0x123456).UInt(40).UInt(0xABCDEF).UInt(60).Int(3);
  // Version 1 ends at the blend mode. From version 2 on the vertical and horizontal flags follow,
  // given as 1 and 0 so that swapping them would show.
  if (version >= 2) b.Int(1).Int(0);
  return b;
}

// The DS_ParticleGenerator level (one point from version 2 on) and the effect base.
FrameBuilder& ParticleLevel(FrameBuilder& b, uint32_t version) {
  // Has to come after the texture level, because it also writes the effect base, which closes the
  // frame.
  b.Tag("DS_ParticleGenerator", version);
  // Version 1 stores nothing here, not even a count of zero. A reader expecting a count would take
  // the first bytes of the effect base for it.
  if (version > 1) b.UInt(1).Float(7).Float(8).Float(9);
  return b.EffectBase(u"Old");
}

// Counterpart of the two writers above. It takes the versions they were given, since these decide
// which fields were stored and which must show defaults.
void ExpectTexLevel(const DS_TexParticleGenerator& g, uint32_t texVersion, uint32_t particleVersion) {
  ASSERT_EQ(g.images.size(), 1u);
  EXPECT_EQ(g.images[0].path(), u"star.png");
  EXPECT_EQ(g.images[0].key(), 5);
  EXPECT_EQ(g.effect.path(), u"fx.fxo");
  EXPECT_EQ(g.primaryColor.Get(), 0x123456u);
  EXPECT_EQ(g.primaryColor.Alpha(), 153);  // (int)(255 - 2.55 * 40)
  EXPECT_EQ(g.secondaryColor.Get(), 0xABCDEFu);
  EXPECT_EQ(g.secondaryColor.Alpha(), 102);
  EXPECT_EQ(g.blendMode.Get(), 3);
  // A version 1 frame carries no mirror flags, so the default 0 has to remain.
  EXPECT_EQ(g.verticalMirror.Get(), texVersion >= 2 ? 1 : 0);
  EXPECT_EQ(g.horizontalMirror.Get(), 0);
  if (particleVersion > 1) {
    ASSERT_EQ(g.particles.size(), 1u);
    EXPECT_EQ(g.particles[0].position, (Vector3{7, 8, 9}));
    // Only the coordinates are stored, so life and the two values must come from the particle's
    // defaults.
    EXPECT_EQ(g.particles[0].life, 0.0f);
    EXPECT_EQ(g.particles[0].value1, 1.0f);
    EXPECT_EQ(g.particles[0].value2, 1.0f);
  } else {
    EXPECT_TRUE(g.particles.empty());
  }
  // The name belongs to the last part of the frame. If a level before it had read too much or too
  // little, this would most likely no longer match.
  EXPECT_EQ(g.name, u"Old");
}

// Versions of the two shared base levels. Each level carries its own number in the frame, so they
// can vary independently of one another and of the class on top.
struct BaseVersions {
  uint32_t tex;
  uint32_t particle;
};

class GeneratorAirBrushVersionTest : public testing::TestWithParam<BaseVersions> {};

TEST_P(GeneratorAirBrushVersionTest, TwinklingStarsReadEveryBaseLevelVersion) {
  const BaseVersions v = GetParam();
  // Levels are stored from the most derived class down: the star's own setting, the air brush, the
  // texture level, the particle level and the effect base.
  FrameBuilder b("DS_TwinklingStars", 1);
  b.UInt(100);
  b.Tag("DS_AirBrush", 1).UInt(40).UInt(2).Float(10).Float(20).Float(0).Float(30).Float(40).Float(0.5f);
  TexLevel(b, v.tex);
  ParticleLevel(b, v.particle);
  // The caller asks only for the base type. The tag in the frame decides which class is made, and
  // the cast below confirms it.
  auto object = ReadFramed<DS_ABObj_Constructor>(b.bytes());
  ASSERT_TRUE(object);
  auto& stars = As<DS_TwinklingStars>(*object);
  EXPECT_FLOAT_EQ(stars.twinkleSpeed.Mapped(), 2.0f);
  EXPECT_EQ(stars.brushSize.Get(), 40u);
  ASSERT_EQ(stars.dabs.size(), 2u);
  EXPECT_EQ(stars.dabs[1].position, (Vector3{30, 40, 0.5f}));
  // A dab is stored as three floats, like a particle, so its other members keep their defaults and
  // no processes are attached.
  EXPECT_EQ(stars.dabs[1].value1, 1.0f);
  EXPECT_TRUE(stars.dabs[1].processes.empty());
  ExpectTexLevel(stars, v.tex, v.particle);
}

// All four pairings are run, so a reader that used one level's version for the other would fail on
// the mixed pairs.
INSTANTIATE_TEST_SUITE_P(GeneratorVersions, GeneratorAirBrushVersionTest,
                         testing::Values(BaseVersions{1, 1}, BaseVersions{1, 2}, BaseVersions{2, 1},
                                         BaseVersions{2, 2}));

TEST(GeneratorFrameTest, BlingVersion1HasNoSpinSpeedAndNoMinimumSize) {
  FrameBuilder b("DS_Bling", 1);
  // The older layout stops after these three values: life speed, shrink time and grow time. The
  // air brush level follows at once.
  b.UInt(50).UInt(150).UInt(50);
  // A dab count of 0 is followed directly by the next level, so this also covers an empty list.
  b.Tag("DS_AirBrush", 1).UInt(24).UInt(0);
  TexLevel(b, 2);
  ParticleLevel(b, 2);
  auto object = ReadFramed<DS_ABObj_Constructor>(b.bytes());
  ASSERT_TRUE(object);
  auto& bling = As<DS_Bling>(*object);
  EXPECT_FLOAT_EQ(bling.lifeSpeed.Mapped(), 1.0f);
  EXPECT_FLOAT_EQ(bling.shrinkTime.Seconds(), 1.5f);
  EXPECT_FLOAT_EQ(bling.growTime.Seconds(), 0.5f);
  // Fields missing from version 1 have to read as 0, which for the spin also maps to 0.0, meaning
  // no turning.
  EXPECT_EQ(bling.spinSpeed.Get(), 0u);
  EXPECT_EQ(bling.spinSpeed.Mapped(), 0.0f);
  EXPECT_EQ(bling.minimumSize.Get(), 0u);
  EXPECT_EQ(bling.brushSize.Get(), 24u);
  ExpectTexLevel(bling, 2, 2);
}

TEST(GeneratorFrameTest, SingleRectangleVersion1SkipsTwoFloatsAfterTheQuad) {
  FrameBuilder b("DS_Plant", 1);
  b.UInt(50).UInt(30).UInt(500).UInt(250);
  b.Tag("DS_SingleRectGN", 1);
  // Counting up from 0 makes the order visible: corner i must read as (3i, 3i + 1, 3i + 2), so the
  // last corner is (9, 10, 11).
  for (int i = 0; i < 12; ++i) b.Float(static_cast<float>(i));
  // Two values found nowhere else in the frame. Unless the reader passes over them, it meets them
  // where the static level's tag should start, and the origin and everything after it are lost.
  b.Float(999.0f).Float(-999.0f);
  b.Tag("DS_StaticGenerator", 1).Float(64).Float(48).Float(0);
  TexLevel(b, 2);
  ParticleLevel(b, 2);
  auto object = ReadFramed<DS_ABObj_Constructor>(b.bytes());
  ASSERT_TRUE(object);
  auto& plant = As<DS_Plant>(*object);
  EXPECT_FLOAT_EQ(plant.speed.Mapped(), 1.0f);
  EXPECT_FLOAT_EQ(plant.frequency.Mapped(), 3.0f);
  EXPECT_FLOAT_EQ(plant.waveMagnitude.Mapped(), 1.0f);
  EXPECT_FLOAT_EQ(plant.bendMagnitude.Mapped(), 0.5f);
  EXPECT_EQ(plant.rectangle.corners[0].Get(), (Vector3{0, 1, 2}));
  EXPECT_EQ(plant.rectangle.corners[3].Get(), (Vector3{9, 10, 11}));
  EXPECT_EQ(plant.origin.Get(), (Vector3{64, 48, 0}));
  ExpectTexLevel(plant, 2, 2);
  // The newest layout has no such floats.
  const json view = ObjectJson(plant);
  EXPECT_FALSE(view["fields"].contains("discarded1"));
  // Writing uses the current layout, which lacks the two floats. An origin that is unchanged after
  // this second trip shows that writer and reader agree on that.
  auto again = ExpectRoundTrip<DS_ABObj_Constructor>(plant);
  ASSERT_TRUE(again);
  EXPECT_EQ(As<DS_Plant>(*again).origin.Get(), (Vector3{64, 48, 0}));
}

TEST(GeneratorFrameTest, StaticAnimationReadsSpeedThenFlag) {
  FrameBuilder b("DS_StaticAnimation", 1);
  b.UInt(200).Int(1);
  // Version 2 of the rectangle level ends after its twelve floats, so the static level's tag comes
  // next with nothing to skip.
  b.Tag("DS_SingleRectGN", 2);
  for (int i = 0; i < 12; ++i) b.Float(1.0f);
  b.Tag("DS_StaticGenerator", 1).Float(0).Float(0).Float(0);
  TexLevel(b, 2);
  ParticleLevel(b, 2);
  auto object = ReadFramed<DS_ABObj_Constructor>(b.bytes());
  ASSERT_TRUE(object);
  auto& animation = As<DS_StaticAnimation>(*object);
  EXPECT_FLOAT_EQ(animation.speed.Mapped(), 2.0f);
  EXPECT_EQ(animation.playBackwards.Get(), 1);
  EXPECT_EQ(animation.effect.path(), u"fx.fxo");  // the stored link replaces the built-in one
  ExpectTexLevel(animation, 2, 2);
}

// The origin generators store the origin generator's body with no frame, and no
// static-generator frame: their own fields, then straight into the emission settings.
TEST(GeneratorFrameTest, FireworkStoresTheOriginBodyWithoutItsFrame) {
  FrameBuilder b("DS_FireworkSimple", 1);
  b.UInt(10).UInt(8).UInt(5).UInt(25);
  // In order: lifetime, emission rate, third setting, sector, speed, then the origin's three
  // coordinates. No tag separates them from the firework's own four values, so only the order
  // tells them apart.
  b.UInt(50).UInt(12).UInt(2).UInt(270).UInt(100).Float(320).Float(240).Float(0);
  TexLevel(b, 2);
  ParticleLevel(b, 2);
  auto object = ReadFramed<DS_ABObj_Constructor>(b.bytes());
  ASSERT_TRUE(object);
  auto& firework = As<DS_FireworkSimple>(*object);
  EXPECT_EQ(firework.launchRate.Get(), 10u);
  EXPECT_EQ(firework.sparkSize.Get(), 8u);
  EXPECT_FLOAT_EQ(firework.sparkSpeed.Mapped(), 20.0f);
  EXPECT_FLOAT_EQ(firework.furtherSetting.Mapped(), 2.0f);
  // A lifetime of 50 at 0.04 per unit is 2.0. The emission rate, third setting and sector checked
  // next are compared as stored, without a mapping.
  EXPECT_FLOAT_EQ(firework.lifetime.Mapped(), 2.0f);
  EXPECT_EQ(firework.emissionRate.Get(), 12u);
  EXPECT_EQ(firework.thirdSetting.Get(), 2u);
  EXPECT_EQ(firework.sector.Get(), 270u);
  EXPECT_FLOAT_EQ(firework.speed.Mapped(), 2.0f);
  EXPECT_EQ(firework.origin.Get(), (Vector3{320, 240, 0}));
  ExpectTexLevel(firework, 2, 2);
}

TEST(GeneratorFrameTest, SmokeStoresWindThenTheOriginBody) {
  FrameBuilder b("DS_Smoke", 1);
  // The smoke has a single value of its own. The next number is already the lifetime, so reading
  // one value too many would shift the whole origin body.
  b.UInt(100);
  b.UInt(75).UInt(4).UInt(0).UInt(90).UInt(50).Float(1).Float(2).Float(3);
  // Pairs the older texture level with the newer particle level, so the check at the end expects
  // no mirror flags but one particle.
  TexLevel(b, 1);
  ParticleLevel(b, 2);
  auto object = ReadFramed<DS_ABObj_Constructor>(b.bytes());
  ASSERT_TRUE(object);
  auto& smoke = As<DS_Smoke>(*object);
  EXPECT_FLOAT_EQ(smoke.wind.Mapped(), 100.0f);
  EXPECT_FLOAT_EQ(smoke.lifetime.Mapped(), 3.0f);
  EXPECT_EQ(smoke.emissionRate.Get(), 4u);
  EXPECT_EQ(smoke.sector.Get(), 90u);
  EXPECT_FLOAT_EQ(smoke.speed.Mapped(), 1.0f);
  EXPECT_EQ(smoke.origin.Get(), (Vector3{1, 2, 3}));
  ExpectTexLevel(smoke, 1, 2);
}

TEST(GeneratorFrameTest, RadialRaysReadTheirSettingsInOrder) {
  FrameBuilder b("DS_RadialRays", 3);  // the rays' own version is not examined
  // Length, width, count, the further integer, the randomise flag, seed, minimum length, rotation
  // speed, rotation mode, minimum size, swing. The further integer, the flag and the mode are
  // signed and the rest unsigned.
  b.UInt(300).UInt(12).UInt(16).Int(-4).Int(1).UInt(1234).UInt(40).UInt(3).Int(2).UInt(20).UInt(2);
  b.Tag("DS_StaticGenerator", 1).Float(5).Float(6).Float(0);
  TexLevel(b, 2);
  ParticleLevel(b, 2);
  auto object = ReadFramed<DS_ABObj_Constructor>(b.bytes());
  ASSERT_TRUE(object);
  auto& rays = As<DS_RadialRays>(*object);
  EXPECT_EQ(rays.rayLength.Get(), 300u);
  EXPECT_EQ(rays.rayWidth.Get(), 12u);
  EXPECT_EQ(rays.rayCount.Get(), 16u);
  EXPECT_EQ(rays.furtherInteger.Get(), -4);
  EXPECT_EQ(rays.randomise.Get(), 1);
  EXPECT_EQ(rays.seed.Get(), 1234u);
  EXPECT_FLOAT_EQ(rays.minimumLength.Mapped(), 0.6f);
  EXPECT_FLOAT_EQ(rays.rotationSpeed.Mapped(), 3.0f);
  EXPECT_EQ(rays.rotationMode.Get(), 2);
  EXPECT_FLOAT_EQ(rays.minimumSize.Mapped(), 0.8f);
  EXPECT_FLOAT_EQ(rays.swingAmplitude.Mapped(), 2.0f);
  EXPECT_EQ(rays.origin.Get(), (Vector3{5, 6, 0}));
  ExpectTexLevel(rays, 2, 2);
}

// Builds the same bolt in either layout, so that the test can use one set of checks and branch
// only for the time line.
FrameBuilder LightningFrame(uint32_t version) {
  FrameBuilder b("DS_LightningGN", version);
  b.UInt(6).UInt(5).UInt(50).UInt(777).UInt(60).UInt(100).UInt(30).UInt(3).UInt(4).UInt(5);
  // The older layout puts seven more numbers between the branch counts and the flicker. The first
  // six are the invisible range, the visible range and the two fades, in milliseconds; the tests
  // check nothing about the seventh.
  if (version < 2) b.UInt(2000).UInt(3005).UInt(1500).UInt(2500).UInt(700).UInt(900).UInt(1234);
  b.UInt(20).UInt(14).Int(1);
  // Both end points are stored in a level of their own, start first, although the bolt offers them
  // as its own fields.
  b.Tag("DS_StringGenerator", 1).Float(100).Float(50).Float(0).Float(400).Float(600).Float(0);
  TexLevel(b, 2);
  ParticleLevel(b, 2);
  return b;
}

class GeneratorLightningVersionTest : public testing::TestWithParam<uint32_t> {};

// Reads the same settings from both layouts, then checks the time line by version, and last that
// writing the result gives a stable current frame.
TEST_P(GeneratorLightningVersionTest, ReadsTheSettingsAndConvertsLegacyTimeLineValues) {
  const uint32_t version = GetParam();
  auto object = ReadFramed<DS_ABObj_Constructor>(LightningFrame(version).bytes());
  ASSERT_TRUE(object);
  auto& bolt = As<DS_LightningGN>(*object);
  EXPECT_EQ(bolt.segmentWidth.Get(), 6u);
  EXPECT_EQ(bolt.generations.Get(), 5u);
  EXPECT_FLOAT_EQ(bolt.maximumOffset.Mapped(), 0.2f);
  EXPECT_EQ(bolt.seed.Get(), 777u);
  EXPECT_FLOAT_EQ(bolt.branchLength.Mapped(), 0.6f);
  EXPECT_FLOAT_EQ(bolt.branchAngle.Mapped(), kPi / 2);
  EXPECT_FLOAT_EQ(bolt.startWidth.Mapped(), 0.7f);
  EXPECT_EQ(bolt.firstBranchCount.Get(), 3u);
  EXPECT_EQ(bolt.secondBranchCount.Get(), 4u);
  EXPECT_EQ(bolt.thirdBranchCount.Get(), 5u);
  EXPECT_FLOAT_EQ(bolt.flicker.Mapped(), 0.2f);
  EXPECT_EQ(bolt.glowWidth.Get(), 14u);
  EXPECT_EQ(bolt.newShapeEachTime.Get(), 1);
  EXPECT_EQ(bolt.startPoint.Get(), (Vector3{100, 50, 0}));
  EXPECT_EQ(bolt.endPoint.Get(), (Vector3{400, 600, 0}));
  ExpectTexLevel(bolt, 2, 2);

  const DS_TimeLineControl& tl = bolt.timeLine;
  if (version < 2) {
    // Milliseconds to hundredths, replacing what the time line's own frame stored.
    EXPECT_EQ(tl.invisibleDuration.minimum.Get(), 200u);
    // 3005 milliseconds are 300.5 hundredths, and the stored whole number is 300. The value is
    // chosen so that the lost remainder is visible.
    EXPECT_EQ(tl.invisibleDuration.maximum.Get(), 300u);
    EXPECT_EQ(tl.visibleDuration.minimum.Get(), 150u);
    EXPECT_EQ(tl.visibleDuration.maximum.Get(), 250u);
    EXPECT_FLOAT_EQ(tl.fadeInDuration.Seconds(), 0.7f);
    EXPECT_FLOAT_EQ(tl.fadeOutDuration.Seconds(), 0.9f);
  } else {
    // Version 2 has no values of its own for this, so the time line keeps what its own frame gave.
    // These numbers differ from the converted ones, which makes the replacement in version 1
    // noticeable.
    EXPECT_EQ(tl.invisibleDuration.minimum.Get(), 100u);
    EXPECT_EQ(tl.visibleDuration.maximum.Get(), 100u);
    EXPECT_FLOAT_EQ(tl.fadeInDuration.Seconds(), 0.5f);
  }
  // Either way the newest layout is written back.
  const auto rewritten = WriteFramed(bolt);
  // Compared with the rewritten bytes and not with the hand-built frame, because an old frame is
  // not written back in its old layout.
  auto again = ReadFramed<DS_ABObj_Constructor>(rewritten);
  ASSERT_TRUE(again);
  EXPECT_EQ(WriteFramed(*again), rewritten);
  // Catches a second conversion: a fade of 900 milliseconds became 90 hundredths on the first
  // read, and dividing again would leave 9.
  EXPECT_EQ(As<DS_LightningGN>(*again).timeLine.fadeOutDuration.Get(), tl.fadeOutDuration.Get());
}

INSTANTIATE_TEST_SUITE_P(GeneratorVersions, GeneratorLightningVersionTest, testing::Values(1u, 2u));

// ---- Registry, defaults and copies.

TEST(GeneratorRegistryTest, EveryGeneratorTagMakesItsClassAndNoBaseIsRegistered) {
  // Registries are kept per base type, so finding a tag here says nothing about the registry for
  // lights, which is asked separately below.
  const auto& effects = ClassRegistry<DS_ABObj_Constructor>::Instance();
  for (const char* tag : {"DS_Bling", "DS_CustomAirBrush", "DS_TwinklingStars", "DS_FireworkSimple",
                          "DS_LightningGN", "DS_Plant", "DS_RadialRays", "DS_Smoke", "DS_StaticAnimation"}) {
    auto factory = effects.Find(FromUtf8(tag));
    ASSERT_NE(factory, nullptr) << tag;
    // Finding a factory is not enough, since a tag could be tied to the wrong class. Making an
    // object and asking for its tag settles that.
    EXPECT_STREQ(factory()->Tag(), tag);
    ds_string lower = FromUtf8(tag);
    // Lookup distinguishes upper and lower case, so the lower-case form of a valid tag must find
    // nothing.
    for (auto& unit : lower) unit = static_cast<char16_t>(std::tolower(static_cast<int>(unit)));
    EXPECT_EQ(effects.Find(lower), nullptr) << tag;
    EXPECT_EQ(ClassRegistry<DS_2D_Light>::Instance().Find(FromUtf8(tag)), nullptr) << tag;
  }
  // These names occur as inner levels of a stored object or as shared bases. None of them may be
  // created on its own from a frame.
  for (const char* tag : {"DS_ParticleGenerator", "DS_TexParticleGenerator", "DS_StaticGenerator",
                          "DS_ParticleOriginGenerator", "DS_AirBrush", "DS_Firework", "DS_SingleRectGN",
                          "DS_StringGenerator"}) {
    EXPECT_EQ(effects.Find(FromUtf8(tag)), nullptr) << tag;
  }
}

// Uses one class to stand for the shared levels, since these defaults come from the texture level
// and the effect base.
TEST(GeneratorDefaultsTest, SharedSettingsStartWhiteOpaqueAndUnmirrored) {
  DS_Bling bling;
  EXPECT_EQ(bling.primaryColor.Get(), 0xFFFFFFu);
  EXPECT_EQ(bling.primaryColor.Alpha(), 255);
  EXPECT_EQ(bling.secondaryColor.Get(), 0xFFFFFFu);
  EXPECT_EQ(bling.secondaryColor.Alpha(), 255);
  EXPECT_EQ(bling.blendMode.Get(), 0);
  EXPECT_TRUE(bling.images.empty());
  EXPECT_TRUE(bling.effect.empty());
  EXPECT_EQ(bling.GetKind(), 3);
}

TEST(GeneratorDefaultsTest, OnlyScreenAndColourDodgeNeedTheSceneCopy) {
  DS_Smoke smoke;
  UnitContext unit;
  const std::pair<int, bool> table[] = {{0, false}, {1, true}, {2, true}, {3, false}, {4, false}};
  for (const auto& [mode, needs] : table) {
    // A new instance is made for each mode, after the mode has been set, so the answer belongs to
    // the mode under test. Of the five tried, only 1 and 2 need the copy.
    smoke.blendMode.Ref() = mode;
    EXPECT_EQ(smoke.CreateInstance(unit)->NeedsSceneCopy(), needs) << mode;
  }
}

TEST(GeneratorDefaultsTest, MappedSettingsAtZeroGiveTheirOffsets) {
  DS_TwinklingStars stars;
  DS_Smoke smoke;
  DS_RadialRays rays;
  DS_LightningGN bolt;
  DS_FireworkSimple firework;
  // Points at parameters inside the local objects above, so those have to outlive the table. With
  // a setting of 0 the scale drops out and only the offset is left, for example -100 for the wind.
  const std::pair<const UINTSclaleTo<float>*, float> table[] = {
      {&stars.twinkleSpeed, 1.0f},   {&smoke.wind, -100.0f},         {&rays.minimumLength, 1.0f},
      {&rays.minimumSize, 1.0f},     {&bolt.startWidth, 1.0f},       {&firework.furtherSetting, 1.0f},
      {&firework.sparkSpeed, 0.0f},  {&smoke.lifetime, 0.0f},
  };
  for (const auto& [param, mapped] : table) {
    EXPECT_EQ(param->Get(), 0u);
    EXPECT_FLOAT_EQ(param->Mapped(), mapped);
  }
  // The rays' runtime starts unturned.
  UnitContext unit;
  const auto run = rays.CreateInstance(unit);
  // The cast relies on the rays making this runtime class. The matrix belongs to the instance,
  // which must stay alive while the reference is used.
  const gfx::Matrix& rotation = static_cast<const RadialRaysRuntime&>(*run).rotation();
  for (int row = 0; row < 4; ++row) {
    // Compares with the identity matrix exactly, without a tolerance, since no turning has been
    // computed yet.
    for (int col = 0; col < 4; ++col) EXPECT_EQ(rotation(row, col), row == col ? 1.0f : 0.0f);
  }
}

TEST(GeneratorDefaultsTest, StillAnimationDrawsThroughTheBuiltInEffect) {
  DS_StaticAnimation animation;
  // The link is set by the class itself. The plant, which shares the same rectangle level, starts
  // without one, so the default does not come from the base.
  EXPECT_EQ(animation.effect.path(), u"common_res.dll");
  EXPECT_EQ(animation.effect.key(), 116);
  DS_Plant plant;
  EXPECT_TRUE(plant.effect.empty());
}

// The two particle types start differently: an emitted one has a life of -1, a stored one a life
// of 0.
TEST(GeneratorDefaultsTest, ParticlesStartAsTheirDescriptionsSay) {
  const OriginParticle emitted;
  EXPECT_EQ(emitted.life, -1.0f);
  EXPECT_EQ(emitted.size, 100.0f);
  EXPECT_EQ(emitted.alpha, 1.0f);
  EXPECT_TRUE(emitted.behaviours.empty());
  const GeneratorParticle stored;
  EXPECT_EQ(stored.life, 0.0f);
  EXPECT_EQ(stored.value1, 1.0f);
  EXPECT_EQ(stored.value2, 1.0f);
}

// Processes are held through owning pointers to a base class, so a copy has to clone each one as
// its real class. The test covers both lists a dabbed generator has, dabs and particles.
TEST(GeneratorCopyTest, CloneCopiesParticlesAndTheirProcessesDeeply) {
  DS_TwinklingStars stars;
  GeneratorParticle dab = Point3(1, 2, 3);
  dab.value1 = 0.75f;
  dab.processes.push_back(std::make_unique<PTwinkle>(1, 0.75f));
  dab.processes.push_back(std::make_unique<PSteady>(1, 0.2f, 0.8f, -1.5f));
  // Moving hands over the processes as they are, so the cloning under test first happens in the
  // call to Clone below.
  stars.dabs.push_back(std::move(dab));
  GeneratorParticle spark = Point3(4, 5, 6);
  spark.processes.push_back(std::make_unique<PLifeConst>(2.0f));
  spark.processes.push_back(std::make_unique<PKinetic>(Vector3{1, 2, 0}, Vector3{0, -9.8f, 0}));
  stars.particles.push_back(std::move(spark));

  auto clone = stars.Clone();
  auto& copy = As<DS_TwinklingStars>(*clone);
  ASSERT_EQ(copy.dabs.size(), 1u);
  ASSERT_EQ(copy.dabs[0].processes.size(), 2u);
  EXPECT_EQ(copy.dabs[0].value1, 0.75f);
  // Different addresses prove that the process was cloned; the casts that follow prove that the
  // clone kept its class and values.
  EXPECT_NE(copy.dabs[0].processes[0].get(), stars.dabs[0].processes[0].get());
  auto* twinkle = dynamic_cast<PTwinkle*>(copy.dabs[0].processes[0].get());
  ASSERT_NE(twinkle, nullptr);
  EXPECT_EQ(twinkle->index, 1);
  EXPECT_EQ(twinkle->base, 0.75f);
  auto* steady = dynamic_cast<PSteady*>(copy.dabs[0].processes[1].get());
  ASSERT_NE(steady, nullptr);
  EXPECT_EQ(steady->high, 0.8f);
  EXPECT_EQ(steady->rate, -1.5f);
  // Changes the clone's running state. The original's timer has to stay at 0, or two generators
  // would drive one another's particles.
  twinkle->timer = 3.0f;
  EXPECT_EQ(dynamic_cast<PTwinkle&>(*stars.dabs[0].processes[0]).timer, 0.0f);

  // The base level's list needs the same treatment as the dabs. Checking it as well catches a
  // clone that handles only the derived class's list.
  ASSERT_EQ(copy.particles.size(), 1u);
  ASSERT_EQ(copy.particles[0].processes.size(), 2u);
  auto* kinetic = dynamic_cast<PKinetic*>(copy.particles[0].processes[1].get());
  ASSERT_NE(kinetic, nullptr);
  EXPECT_EQ(kinetic->acceleration, (Vector3{0, -9.8f, 0}));
  EXPECT_EQ(dynamic_cast<PLifeConst&>(*copy.particles[0].processes[0]).rate, 2.0f);

  // Copy assignment of a particle replaces its processes with clones too.
  GeneratorParticle assigned;
  // Assignment takes a different path from copy construction and needs its own check. The target
  // must receive two processes of its own, and the source keeps its pair.
  assigned = copy.particles[0];
  ASSERT_EQ(assigned.processes.size(), 2u);
  EXPECT_NE(assigned.processes[0].get(), copy.particles[0].processes[0].get());
}

}  // namespace
}  // namespace saverloom
