/*
 * Checks how the particle effect classes read, write, clone and show themselves in JSON, using
 * frames assembled by hand. The Add helpers nest like the classes: a derived level writes its tag,
 * version and own fields, then calls the helper for its base, down to the time line. The Expect
 * helpers check the same fixed values after reading, so a number changed in one helper must change
 * in its partner. A table of newest layouts feeds the read-back, JSON, clone and registry tests.
 * Separate tests build older layouts and check defaults and conversions, and the last two cover
 * constructor defaults and base operations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "particles/explosion.h"
#include "particles/discharge.h"
#include "particles/fish_systems.h"
#include "particles/flow_systems.h"
#include "particles/fog.h"
#include "particles/grass.h"
#include "particles/lightning_flash.h"
#include "particles/rays_and_sparkles.h"
#include "particles/static_objects.h"
#include "particles/text_effects.h"
#include "support/document_fixtures.h"

namespace saverloom {
namespace {

using test::FrameBuilder;
using test::ObjectJson;
using test::ReadFramed;
using test::WriteFramed;
using Effect = DS_ABObj_Constructor;

using ViewSize = test::TestUnit;

// The effect base with a time line in the given mode.
void AddEffectBase(FrameBuilder& f, int mode = 0) {
  f.Tag("DS_ABObj_Constructor", 2).String(u"Effect");
  // Mode comes first and the durations are in hundredths of a second. The 100s for the visible and
  // invisible durations and the 50s for the two fades are values the "always shown" case of the
  // first text layout later expects to find unchanged.
  f.Tag("DS_TimeLineControl", 1).Int(mode).Int(0).UInt(100).UInt(100).UInt(100).UInt(100);
  f.UInt(50).UInt(50).UInt(0);
}

// Placement agrees with the fractions on a 1000 x 500 view, so clones keep it.
void AddViewPart(FrameBuilder& f, uint32_t version, int timeLineMode = 0) {
  // The order is left, right, top, bottom, then two extras. On the 1000 x 500 view the fractions
  // give 0.1 * 1000 = 100, 0.6 * 1000 = 600, 0.2 * 500 = 100 and 0.9 * 500 = 450, the same edges
  // as the integers. Changing either set alone would let a recomputed placement differ from the
  // stored bytes.
  f.Tag("DS_ViewObjCtrl", version).Int(100).Int(600).Int(100).Int(450).Int(7).Int(8);
  f.Float(0.1f).Float(0.6f).Float(0.2f).Float(0.9f).Bool(true);
  // Speed belongs to the view part only from its version 2 on. The value 75 differs from the 60
  // that older sprite levels store themselves, so a test can tell which of the two places was
  // read.
  if (version > 1) f.UInt(75);
  AddEffectBase(f, timeLineMode);
}

// The sprite level as a writer of `version` stored it: its view part first.
void AddSpriteLevel(FrameBuilder& f, uint32_t version = 7, int timeLineMode = 0) {
  // Unlike the other levels, this one writes its base straight after its own tag and puts its own
  // fields after it. Sprite versions 1 and 2 go with view part version 1, and later ones with
  // version 2, so speed is stored once in either case.
  f.Tag("DS_BaseSpriteProp", version);
  AddViewPart(f, version < 3 ? 1 : 2, timeLineMode);
  f.UInt(12);
  if (version < 3) f.UInt(60);
  f.UInt(64).UInt(30).Int(1).UInt(0x00336699);
  f.Float(0.5f).Float(0.25f).Float(0.75f).Float(0.8f).Float(1.6f);
  if (version == 1) {
    // The version 1 picture names are a counted list: the 2 announces two strings, and "legacy" is
    // a separate single name after the list. From version 2 on, two links, each a path with a key,
    // take this place.
    f.UInt(2).String(u"a.png").String(u"b.png").String(u"legacy");
  } else {
    f.Link(u"spark.png", 11).Link(u"glow.png", 12);
  }
  f.UInt(3).Float(2.5f).UInt(4).Float(8.0f).Bool(true);
  if (version == 1) {
    // Another counted list, two frame durations. Version 1 ends here, so the return keeps the
    // later additions out. Those tests are all for versions above 3 and would be false anyway, but
    // the return marks the end of the layout.
    f.UInt(2).Float(0.1f).Float(0.2f);
    return;
  }
  // Fields were appended by version: texture kind from 4, both mirrors from 5, static geometry
  // from 6 and animation speed from 7. The steps must stay in this order, since a version 7 frame
  // holds all of them one after another.
  if (version > 3) f.Int(1);
  if (version > 4) f.Int(1).Int(1);
  if (version > 5) f.Int(1);
  if (version > 6) f.UInt(150);
}

// Expects exactly what AddSpriteLevel writes for version 7 with its default arguments. Older
// versions lack some of these values, so their tests check fields one by one instead. It takes the
// base by reference, so any class derived from the sprite level can be passed.
void ExpectSpriteLevel(const DS_BaseSpriteProp& s) {
  EXPECT_EQ(s.name, u"Effect");
  EXPECT_EQ(s.placement.extra1.Get(), 7);
  EXPECT_FLOAT_EQ(s.normRight, 0.6f);
  EXPECT_TRUE(s.viewFlag);
  EXPECT_EQ(s.speed.Get(), 75u);
  EXPECT_EQ(s.particleCount.Get(), 12u);
  EXPECT_EQ(s.baseSize.Get(), 64u);
  EXPECT_EQ(s.transparency.Get(), 30u);
  EXPECT_EQ(s.transparency.Mapped(), 178);  // (int)(255 - 76.5)
  EXPECT_EQ(s.blendMode.Get(), 1);
  EXPECT_EQ(s.tint.Get(), 0x00336699u);
  EXPECT_FLOAT_EQ(s.twinkleRate, 0.5f);
  EXPECT_FLOAT_EQ(s.twinkleMin, 0.25f);
  EXPECT_FLOAT_EQ(s.twinkleMax, 0.75f);
  EXPECT_FLOAT_EQ(s.minScale, 0.8f);
  EXPECT_FLOAT_EQ(s.maxScale, 1.6f);
  EXPECT_EQ(s.image.path(), u"spark.png");
  EXPECT_EQ(s.image.key(), 11);
  EXPECT_EQ(s.secondImage.path(), u"glow.png");
  EXPECT_EQ(s.secondFrameCount, 3u);
  EXPECT_FLOAT_EQ(s.secondFrameRate, 2.5f);
  EXPECT_EQ(s.frameCount, 4u);
  EXPECT_FLOAT_EQ(s.frameRate, 8.0f);
  EXPECT_TRUE(s.animated);
  EXPECT_EQ(s.textureKind, 1);
  EXPECT_EQ(s.verticalMirror.Get(), 1);
  EXPECT_EQ(s.horizontalMirror.Get(), 1);
  EXPECT_EQ(s.staticGeometry.Get(), 1);
  EXPECT_EQ(s.animationSpeed.Get(), 150u);
  EXPECT_FLOAT_EQ(s.animationSpeed.Mapped(), 1.5f);
}

// Writes the fish level with its tag, as a base inside another class's frame. The fish's own table
// row writes the same fields without the tag, because NewestFrame has already put the outer tag
// and version there.
void AddFishLevel(FrameBuilder& f) {
  f.Tag("DS_FishConstructor", 1).Float(90.0f).Float(60.0f);
  AddSpriteLevel(f);
}

// The four numbers are fade-out time, fade-in time, minimum wait and maximum wait, in that order.
// Running them up from a base makes each one unique across sides: base 400 gives 401 to 404, so a
// swapped field or side shows up as a wrong number.
void AddBound(FrameBuilder& f, int mode, uint32_t base) {
  f.Tag("DS_BoundControl", 1).Int(mode).UInt(base + 1).UInt(base + 2).UInt(base + 3).UInt(base + 4);
}

// Version 2 stores a flag where version 3 and later store an orientation, and version 1 stores
// neither. The four bounds exist only from version 4. Their modes and bases differ by side, so the
// flow check can tell that they were read in order.
void AddFlowLevel(FrameBuilder& f, uint32_t version = 4) {
  f.Tag("DS_FlowConstructor", version).UInt(90).UInt(4).UInt(8).Float(150.0f);
  if (version == 2) f.Int(5);
  if (version > 2) f.Int(3);
  if (version > 3) {
    AddBound(f, 1, 100);
    AddBound(f, 2, 200);
    AddBound(f, 0, 300);
    AddBound(f, 1, 400);
  }
  AddSpriteLevel(f);
}

// Version 1 stores two mirror values after the rotation, which version 2 no longer does. The
// sprite version is a separate argument so that a test can pair version 1 with a sprite level that
// has no mirror fields.
void AddStatObjLevel(FrameBuilder& f, uint32_t version = 2, uint32_t spriteVersion = 7) {
  f.Tag("DS_StatObjConstructor", version).Int(1).Int(2).Int(3).Int(4).Int(5).Int(6).UInt(45);
  if (version < 2) f.Int(1).Int(2);
  AddSpriteLevel(f, spriteVersion);
}

void AddFxLevel(FrameBuilder& f) {
  f.Tag("DS_FXParticleSystemCtrl", 1).Link(u"sprite.fx", 5);
  AddSpriteLevel(f);
}

// The box height and width follow the centre only from version 2 on. DS_BaseFXCtrl adds no fields
// here, but its tag and version still stand in the frame between this level and the effect link.
void AddStatBaseLevel(FrameBuilder& f, uint32_t version = 2) {
  f.Tag("DS_StatBaseFXCtrl", version).Float(320.0f).Float(240.0f).Float(1.0f);
  if (version > 1) f.UInt(100).UInt(400);
  f.Tag("DS_BaseFXCtrl", 1);
  AddFxLevel(f);
}

void AddStaticTextLevel(FrameBuilder& f) {
  f.Tag("DS_StaticTextConstructor", 2).Int(1).Int(2).String(u"Hello");
  f.Int(40).UInt(400).Int(1).String(u"Liberation Serif");
  AddStatBaseLevel(f);
}

void ExpectStatBase(const DS_StatBaseFXCtrl& s) {
  EXPECT_EQ(s.centre.Get(), (Vector3{320.0f, 240.0f, 1.0f}));
  EXPECT_EQ(s.boxHeight.Get(), 100u);
  EXPECT_EQ(s.boxWidth.Get(), 400u);
  EXPECT_EQ(s.effect.path(), u"sprite.fx");
  EXPECT_EQ(s.effect.key(), 5);
  ExpectSpriteLevel(s);
}

void ExpectStaticText(const DS_StaticTextConstructor& t) {
  EXPECT_EQ(t.verticalAlignment.Get(), 1);
  EXPECT_EQ(t.horizontalAlignment.Get(), 2);
  EXPECT_EQ(t.text.Get(), u"Hello");
  EXPECT_EQ(t.font.height, 40);
  EXPECT_EQ(t.font.weight, 400);
  EXPECT_EQ(t.font.italic, 1);
  EXPECT_EQ(t.font.faceName, u"Liberation Serif");
  ExpectStatBase(t);
}

template <class T>
const T& As(const Effect& e) {
  // The pointer form of the cast gives null on a mismatch, and the throw then ends the running
  // test instead of letting later checks use a bad object. It also accepts a class derived from T,
  // so the exact class is established by the separate tag comparison.
  const T* p = dynamic_cast<const T*>(&e);
  if (!p) throw std::runtime_error("wrong class");
  return *p;
}

// One row of the table shared by several tests. The check receives the object as its base class
// and casts it itself, so it works on a freshly read object and on a clone alike. The shown values
// are doubles, so integer and float fields can sit in one list.
struct NewestCase {
  const char* tag;
  std::function<void(FrameBuilder&)> body;  // everything after the outer tag and version
  uint32_t version;
  std::function<void(const Effect&)> check;
  std::vector<std::pair<const char*, double>> shown;  // JSON fields and their values
};

std::vector<NewestCase> NewestCases() {
  return {
      {"DS_FishConstructor", [](FrameBuilder& f) { f.Float(90.0f).Float(60.0f); AddSpriteLevel(f); }, 1,
       [](const Effect& e) {
         const auto& o = As<DS_FishConstructor>(e);
         EXPECT_FLOAT_EQ(o.maxSpeedX, 90.0f);
         EXPECT_FLOAT_EQ(o.maxSpeedY, 60.0f);
         ExpectSpriteLevel(o);
       },
       {{"maxSpeedX", 90}, {"transparencyByte", 178}, {"animationSpeedValue", 1.5}}},
      {"DS_BirdConstructor", AddFishLevel, 1,
       [](const Effect& e) {
         const auto& o = As<DS_BirdConstructor>(e);
         EXPECT_FLOAT_EQ(o.maxSpeedX, 90.0f);
         ExpectSpriteLevel(o);
       },
       {{"maxSpeedY", 60}}},
      {"DS_GhostConstructor", AddFishLevel, 2,
       [](const Effect& e) {
         const auto& o = As<DS_GhostConstructor>(e);
         EXPECT_FLOAT_EQ(o.maxSpeedY, 60.0f);
         ExpectSpriteLevel(o);
       },
       {{"maxSpeedX", 90}}},
      {"DS_GodRayConstructor", [](FrameBuilder& f) { f.UInt(120); AddSpriteLevel(f); }, 1,
       [](const Effect& e) {
         const auto& o = As<DS_GodRayConstructor>(e);
         EXPECT_EQ(o.rayAngle.Get(), 120u);
         ExpectSpriteLevel(o);
       },
       {{"rayAngle", 120}}},
      {"DS_SparkleConstructor", [](FrameBuilder& f) { AddSpriteLevel(f); }, 1,
       [](const Effect& e) { ExpectSpriteLevel(As<DS_SparkleConstructor>(e)); },
       {{"particleCount", 12}, {"frameRate", 8}}},
      {"DS_FlowConstructor",
       [](FrameBuilder& f) {
         f.UInt(90).UInt(4).UInt(8).Float(150.0f).Int(3);
         AddBound(f, 1, 100);
         AddBound(f, 2, 200);
         AddBound(f, 0, 300);
         AddBound(f, 1, 400);
         AddSpriteLevel(f);
       },
       4,
       [](const Effect& e) {
         const auto& o = As<DS_FlowConstructor>(e);
         EXPECT_EQ(o.direction.Get(), 90u);
         // Mapped values differ from stored ones by a scale particular to each setting: a stored
         // spread of 4 is read as 12, while a stored frequency of 8 is read as 2.
         EXPECT_FLOAT_EQ(o.spread.Mapped(), 12.0f);
         EXPECT_FLOAT_EQ(o.frequency.Mapped(), 2.0f);
         EXPECT_FLOAT_EQ(o.flowSpeed, 150.0f);
         EXPECT_EQ(o.orientation.Get(), 3);
         const int modes[4] = {1, 2, 0, 1};
         for (int side = 0; side < 4; ++side) {
           const auto& b = o.bounds[side];
           const uint32_t base = 100u * (side + 1);
           // The frame holds no side number, only the mode and four times. Each bound therefore
           // has to get its side from the object, and this checks that reading leaves it in place.
           EXPECT_EQ(b.side, side);
           EXPECT_EQ(b.mode.Get(), modes[side]);
           EXPECT_EQ(b.fadeOutTime.Get(), base + 1);
           EXPECT_EQ(b.fadeInTime.Get(), base + 2);
           EXPECT_EQ(b.minWait.Get(), base + 3);
           EXPECT_EQ(b.maxWait.Get(), base + 4);
         }
         // 90 degrees counter-clockwise on screen is straight up (y runs down).
         EXPECT_NEAR(o.flowVector.x, 0.0f, 1e-3);
         EXPECT_NEAR(o.flowVector.y, -150.0f, 1e-3);
         // The cross vector is perpendicular to the flow and has length 1, whereas the flow vector
         // carries the speed of 150. For a flow straight up it points to the right.
         EXPECT_NEAR(o.crossVector.x, 1.0f, 1e-6);
         EXPECT_NEAR(o.crossVector.y, 0.0f, 1e-6);
         ExpectSpriteLevel(o);
       },
       {{"spreadValue", 12}, {"frequencyValue", 2}, {"flowSpeed", 150}, {"orientation", 3}}},
      {"DS_RainConstructor", [](FrameBuilder& f) { AddFlowLevel(f); }, 1,
       [](const Effect& e) {
         const auto& o = As<DS_RainConstructor>(e);
         EXPECT_EQ(o.direction.Get(), 90u);
         EXPECT_FLOAT_EQ(o.flowSpeed, 150.0f);
         EXPECT_EQ(o.bounds[3].maxWait.Get(), 404u);
         EXPECT_NEAR(o.flowVector.y, -150.0f, 1e-3);
         ExpectSpriteLevel(o);
       },
       {{"direction", 90}}},
      {"DS_FogConstructor", [](FrameBuilder& f) { f.Float(30.0f).Float(20.0f); AddSpriteLevel(f); }, 1,
       [](const Effect& e) {
         const auto& o = As<DS_FogConstructor>(e);
         EXPECT_FLOAT_EQ(o.maxSpeedX, 30.0f);
         EXPECT_FLOAT_EQ(o.maxSpeedY, 20.0f);
         ExpectSpriteLevel(o);
       },
       {{"maxSpeedY", 20}}},
      {"DS_LightingConstructor", [](FrameBuilder& f) { AddSpriteLevel(f); }, 1,
       [](const Effect& e) { ExpectSpriteLevel(As<DS_LightingConstructor>(e)); },
       {{"blendMode", 1}}},
      {"DS_GrassConstructor", [](FrameBuilder& f) { f.Float(12.5f); AddSpriteLevel(f); }, 1,
       [](const Effect& e) {
         const auto& o = As<DS_GrassConstructor>(e);
         EXPECT_FLOAT_EQ(o.swayAmplitude, 12.5f);
         ExpectSpriteLevel(o);
       },
       {{"swayAmplitude", 12.5}}},
      {"DS_StatObjConstructor",
       [](FrameBuilder& f) {
         f.Int(1).Int(2).Int(3).Int(4).Int(5).Int(6).UInt(45);
         AddSpriteLevel(f);
       },
       2,
       [](const Effect& e) {
         const auto& o = As<DS_StatObjConstructor>(e);
         EXPECT_EQ(o.objectRect.left.Get(), 1);
         EXPECT_EQ(o.objectRect.right.Get(), 2);
         EXPECT_EQ(o.objectRect.top.Get(), 3);
         EXPECT_EQ(o.objectRect.bottom.Get(), 4);
         EXPECT_EQ(o.objectRect.extra1.Get(), 5);
         EXPECT_EQ(o.objectRect.extra2.Get(), 6);
         EXPECT_EQ(o.rotation.Get(), 45u);
         ExpectSpriteLevel(o);
       },
       {{"rotation", 45}}},
      {"DS_FlowerConstructor", [](FrameBuilder& f) { f.Float(3.0f); AddStatObjLevel(f); }, 1,
       [](const Effect& e) {
         const auto& o = As<DS_FlowerConstructor>(e);
         EXPECT_FLOAT_EQ(o.swayAmplitude, 3.0f);
         EXPECT_EQ(o.objectRect.extra2.Get(), 6);
         EXPECT_EQ(o.rotation.Get(), 45u);
         ExpectSpriteLevel(o);
       },
       {{"swayAmplitude", 3}}},
      {"DS_DischargeConstructor", [](FrameBuilder& f) { AddStatObjLevel(f); }, 1,
       [](const Effect& e) {
         const auto& o = As<DS_DischargeConstructor>(e);
         EXPECT_EQ(o.objectRect.left.Get(), 1);
         ExpectSpriteLevel(o);
       },
       {{"rotation", 45}}},
      {"DS_DischargeFXConstructor",
       [](FrameBuilder& f) {
         // The six floats are the start and end points, three coordinates each. The settings after
         // them scale differently: jitter 80 becomes 0.8, flicker interval 50 becomes 0.05 and
         // morph speed 20 becomes 2.0. The 0 between them is the style. The glow level is written
         // next, ahead of the effect level.
         f.Float(10.0f).Float(20.0f).Float(0.0f).Float(300.0f).Float(400.0f).Float(0.5f);
         f.UInt(80).Int(0).UInt(50).UInt(20);
         f.Tag("DS_GlowEffectCtrl", 1).UInt(0x123456).UInt(70);
         AddFxLevel(f);
       },
       1,
       [](const Effect& e) {
         const auto& o = As<DS_DischargeFXConstructor>(e);
         EXPECT_EQ(o.startPoint.Get(), (Vector3{10.0f, 20.0f, 0.0f}));
         EXPECT_EQ(o.endPoint.Get(), (Vector3{300.0f, 400.0f, 0.5f}));
         EXPECT_FLOAT_EQ(o.jitter.Mapped(), 0.8f);
         EXPECT_EQ(o.style.Get(), 0);
         EXPECT_FLOAT_EQ(o.flickerInterval.Mapped(), 0.05f);
         EXPECT_FLOAT_EQ(o.morphSpeed.Mapped(), 2.0f);
         EXPECT_EQ(o.glowColor.Get(), 0x123456u);
         EXPECT_FLOAT_EQ(o.glowStrength.Mapped(), 0.7f);
         EXPECT_EQ(o.effect.path(), u"sprite.fx");
         ExpectSpriteLevel(o);
       },
       {{"jitterValue", 0.8}, {"flickerIntervalValue", 0.05}, {"morphSpeedValue", 2}, {"glowStrengthValue", 0.7},
        {"glowColor", 0x123456}}},
      {"DS_StaticTextConstructor",
       [](FrameBuilder& f) {
         f.Int(1).Int(2).String(u"Hello").Int(40).UInt(400).Int(1).String(u"Liberation Serif");
         AddStatBaseLevel(f);
       },
       2, [](const Effect& e) { ExpectStaticText(As<DS_StaticTextConstructor>(e)); },
       {{"boxWidth", 400}, {"horizontalAlignment", 2}}},
      {"DS_ScrollingTextConstructor", [](FrameBuilder& f) { f.UInt(10).Int(2); AddStaticTextLevel(f); }, 1,
       [](const Effect& e) {
         const auto& o = As<DS_ScrollingTextConstructor>(e);
         EXPECT_EQ(o.scrollPeriod.Get(), 10u);
         EXPECT_EQ(o.scrollDirection.Get(), 2);
         ExpectStaticText(o);
       },
       {{"scrollPeriod", 10}, {"scrollDirection", 2}}},
      {"DS_ExplosionConstructor",
       [](FrameBuilder& f) {
         // The stored 30 is read back as 0.7, so the first noise value runs the opposite way to
         // the other two, where 40 gives 0.4 and 50 gives 0.5. The drift direction is 90 degrees,
         // and the drift speed of 80 gives 0.4. Seed, pattern flag and second colour close the
         // level.
         f.UInt(30).UInt(40).UInt(50).UInt(90).UInt(80).UInt(1234).Int(1).UInt(0x0000FF00);
         AddStatBaseLevel(f);
       },
       2,
       [](const Effect& e) {
         const auto& o = As<DS_ExplosionConstructor>(e);
         EXPECT_FLOAT_EQ(o.noise1.Mapped(), 0.7f);
         EXPECT_FLOAT_EQ(o.noise2.Mapped(), 0.4f);
         EXPECT_FLOAT_EQ(o.noise3.Mapped(), 0.5f);
         EXPECT_EQ(o.driftDirection.Get(), 90u);
         EXPECT_NEAR(o.driftDirection.xAxis[0], 0.0f, 1e-6);  // axes follow the angle read
         EXPECT_NEAR(o.driftDirection.xAxis[1], 1.0f, 1e-6);
         EXPECT_FLOAT_EQ(o.driftSpeed.Mapped(), 0.4f);
         EXPECT_EQ(o.seed.Get(), 1234u);
         EXPECT_EQ(o.newPattern.Get(), 1);
         EXPECT_EQ(o.secondColor.Get(), 0x0000FF00u);
         ExpectStatBase(o);
       },
       {{"noise1Value", 0.7}, {"driftSpeedValue", 0.4}, {"seed", 1234}, {"secondColor", 0x0000FF00}}},
  };
}

// The builder's constructor writes the outer tag and version, so a row's body must start with the
// first field of its class. Repeating the tag there would shift everything read after it.
std::vector<uint8_t> NewestFrame(const NewestCase& c) {
  FrameBuilder f(c.tag, c.version);
  c.body(f);
  return f.bytes();
}

TEST(SpriteParticlesTest, EveryClassReadsItsNewestLayoutAndWritesItBack) {
  ViewSize view(1000, 500);
  const auto cases = NewestCases();
  // Guards the table itself: a row lost in an edit would otherwise remove a class from these tests
  // without any failure. A new class needs both a row and a new number here.
  ASSERT_EQ(cases.size(), 17u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const std::vector<uint8_t> frame = NewestFrame(c);
    auto object = ReadFramed<Effect>(frame);
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->Tag(), c.tag);
    EXPECT_EQ(object->CurrentVersion(), c.version);
    c.check(*object);
    // The byte comparison and the field check complement each other. If reader and writer swapped
    // the same two fields, the bytes would still match and only the field check would notice; if
    // only the writer were wrong, only the bytes would show it.
    EXPECT_EQ(WriteFramed(*object), frame) << "the writer's layout differs from the stored one";
    test::ExpectRoundTrip<Effect>(*object);
  }
}

TEST(SpriteParticlesTest, JsonViewShowsStoredAndMappedValues) {
  ViewSize view(1000, 500);
  for (const auto& c : NewestCases()) {
    SCOPED_TRACE(c.tag);
    auto object = ReadFramed<Effect>(NewestFrame(c));
    ASSERT_NE(object, nullptr);
    nlohmann::ordered_json json;
    ASSERT_NO_THROW(json = ObjectJson(*object));  // no field name is used twice
    EXPECT_EQ(json["tag"], c.tag);
    const auto& fields = json["fields"];
    for (const auto& [key, value] : c.shown) {
      ASSERT_TRUE(fields.contains(key)) << key;
      EXPECT_NEAR(fields[key].get<double>(), value, 1e-6) << key;
    }
    // The sprite level and the view part share the one field object.
    EXPECT_EQ(fields["transparencyByte"], 178.0);
    EXPECT_EQ(fields["image"]["path"], "spark.png");
    EXPECT_EQ(fields["speed"], 75);
  }
}

TEST(SpriteParticlesTest, ClonesWriteTheSameBytes) {
  ViewSize view(1000, 500);
  for (const auto& c : NewestCases()) {
    SCOPED_TRACE(c.tag);
    const std::vector<uint8_t> frame = NewestFrame(c);
    auto object = ReadFramed<Effect>(frame);
    ASSERT_NE(object, nullptr);
    auto clone = object->Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(clone->Tag(), c.tag);
    EXPECT_EQ(WriteFramed(*clone), frame);
    // The check is repeated on the clone because the bytes hold only stored values. Results worked
    // out from them, such as the flow vector or the drift axes, could be missing or stale in a
    // clone that writes a perfect frame.
    c.check(*clone);
  }
}

// Setting a direction updates the flow vector of the object that owns the controller. A clone
// whose controller still pointed at the original would change the wrong vector, so the test turns
// each of the two in turn and checks that the other stays put.
TEST(SpriteParticlesTest, FlowCloneKeepsItsOwnDirectionController) {
  for (const char* tag : {"DS_FlowConstructor", "DS_RainConstructor"}) {
    SCOPED_TRACE(tag);
    auto factory = ClassRegistry<Effect>::Instance().Find(FromUtf8(tag));
    ASSERT_NE(factory, nullptr);
    auto made = factory();
    auto& original = dynamic_cast<DS_FlowConstructor&>(*made);
    // The speed is set before the direction, so that the vector worked out by SetValue already has
    // length 100. At 0 degrees that is (100, 0), at 180 degrees (-100, 0), and at 270 degrees (0,
    // 100), since y runs down.
    original.flowSpeed = 100.0f;
    original.direction.SetValue(0);
    auto clone = original.Clone();
    auto& copy = dynamic_cast<DS_FlowConstructor&>(*clone);
    EXPECT_NEAR(copy.flowVector.x, 100.0f, 1e-4);

    copy.direction.SetValue(180);
    EXPECT_NEAR(copy.flowVector.x, -100.0f, 1e-3);
    EXPECT_NEAR(copy.flowVector.y, 0.0f, 1e-3);
    EXPECT_NEAR(original.flowVector.x, 100.0f, 1e-4) << "the clone's change reached the original";

    original.direction.SetValue(270);  // straight down
    EXPECT_NEAR(original.flowVector.y, 100.0f, 1e-3);
    EXPECT_NEAR(copy.flowVector.x, -100.0f, 1e-3);
    EXPECT_EQ(copy.bounds[DS_BoundControl::kRight].side, DS_BoundControl::kRight);
  }
}

TEST(SpriteParticlesTest, RegistryKnowsTheSystemsButNotTheirBases) {
  for (const auto& c : NewestCases()) {
    EXPECT_NE(ClassRegistry<Effect>::Instance().Find(FromUtf8(c.tag)), nullptr) << c.tag;
  }
  // Levels that appear inside frames as bases can't be created by tag on their own. The lower-case
  // name at the end checks that the lookup distinguishes case.
  for (const char* tag : {"DS_BaseSpriteProp", "DS_ParticleSystemCtrl", "DS_FXParticleSystemCtrl",
                          "DS_GlowEffectCtrl", "DS_BaseFXCtrl", "DS_StatBaseFXCtrl", "DS_BoundControl",
                          "ds_fishconstructor"}) {
    EXPECT_EQ(ClassRegistry<Effect>::Instance().Find(FromUtf8(tag)), nullptr) << tag;
  }
}

struct SpriteVersionCase {
  uint32_t version;
  unsigned int speed;
  int32_t textureKind;
  int mirror;
  int staticGeometry;
  unsigned int animationSpeed;
};

TEST(SpriteParticlesTest, OlderSpriteLevelsKeepDefaultsForMissingFields) {
  ViewSize view(1000, 500);
  // Each version adds to the row before it: 3 takes speed from the view part, 4 brings the texture
  // kind, 5 the mirrors, 6 the static geometry and 7 the animation speed. Until its version is
  // reached, a field keeps its default, which is 0 for the flags and 100 for animation speed.
  const SpriteVersionCase cases[] = {
      {2, 60, 0, 0, 0, 100}, {3, 75, 0, 0, 0, 100}, {4, 75, 1, 0, 0, 100},
      {5, 75, 1, 1, 0, 100}, {6, 75, 1, 1, 1, 100}, {7, 75, 1, 1, 1, 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    FrameBuilder f("DS_SparkleConstructor", 1);
    AddSpriteLevel(f, c.version);
    auto object = ReadFramed<Effect>(f.bytes());
    ASSERT_NE(object, nullptr);
    const auto& s = As<DS_SparkleConstructor>(*object);
    EXPECT_EQ(s.speed.Get(), c.speed);
    EXPECT_EQ(s.particleCount.Get(), 12u);
    EXPECT_EQ(s.image.path(), u"spark.png");
    EXPECT_EQ(s.frameCount, 4u);
    EXPECT_EQ(s.textureKind, c.textureKind);
    EXPECT_EQ(s.verticalMirror.Get(), c.mirror);
    EXPECT_EQ(s.horizontalMirror.Get(), c.mirror);
    EXPECT_EQ(s.staticGeometry.Get(), c.staticGeometry);
    EXPECT_EQ(s.animationSpeed.Get(), c.animationSpeed);
    EXPECT_FLOAT_EQ(s.animationSpeed.Mapped(), c.animationSpeed * 0.01f);
  }
}

TEST(SpriteParticlesTest, FirstSpriteLayoutKeepsItsLegacyListsAndEndsEarly) {
  ViewSize view(1000, 500);
  FrameBuilder f("DS_GodRayConstructor", 1);
  f.UInt(30);
  AddSpriteLevel(f, 1);
  auto object = ReadFramed<Effect>(f.bytes());
  ASSERT_NE(object, nullptr);
  const auto& s = As<DS_GodRayConstructor>(*object);
  EXPECT_EQ(s.rayAngle.Get(), 30u);
  EXPECT_EQ(s.speed.Get(), 60u);
  EXPECT_EQ(s.legacyImageNames, (std::vector<ds_string>{u"a.png", u"b.png"}));
  EXPECT_EQ(s.legacyImageName, u"legacy");
  EXPECT_EQ(s.legacyFrameDurations, (std::vector<float>{0.1f, 0.2f}));
  // The old names stay in their own legacy fields and aren't turned into an image link, so the
  // link remains empty although the frame named pictures.
  EXPECT_TRUE(s.image.empty());
  EXPECT_EQ(s.frameCount, 4u);
  EXPECT_TRUE(s.animated);
  EXPECT_EQ(s.textureKind, 0);
  EXPECT_EQ(s.animationSpeed.Get(), 100u);
  test::ExpectRoundTrip<Effect>(*object);  // written back in the newest layout
}

struct FlowVersionCase {
  uint32_t version;
  int orientation;
  bool bounds;
};

TEST(SpriteParticlesTest, OlderFlowLayouts) {
  ViewSize view(1000, 500);
  // Version 1 has no orientation and gives 0. Version 2 stores the flag 5, which becomes 1 and
  // isn't kept as 5. Versions 3 and 4 keep the stored 3 as it is.
  const FlowVersionCase cases[] = {{1, 0, false}, {2, 1, false}, {3, 3, false}, {4, 3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    FrameBuilder f("DS_FlowConstructor", c.version);
    f.UInt(90).UInt(4).UInt(8).Float(150.0f);
    if (c.version == 2) f.Int(5);  // a flag: any non-zero turns the sprites with the flow
    if (c.version > 2) f.Int(3);
    if (c.version > 3) {
      for (int side = 0; side < 4; ++side) AddBound(f, 2, 10);
    }
    AddSpriteLevel(f);
    auto object = ReadFramed<Effect>(f.bytes());
    ASSERT_NE(object, nullptr);
    const auto& o = As<DS_FlowConstructor>(*object);
    EXPECT_EQ(o.orientation.Get(), c.orientation);
    EXPECT_FLOAT_EQ(o.spread.Mapped(), 12.0f);
    EXPECT_NEAR(o.flowVector.y, -150.0f, 1e-3);
    for (int side = 0; side < 4; ++side) {
      EXPECT_EQ(o.bounds[side].side, side);
      // With base 10 the stored times run from 11 to 14, so fade-out reads 11 and maximum wait 14.
      // Before version 4 the bounds keep mode 0 and zero times.
      EXPECT_EQ(o.bounds[side].mode.Get(), c.bounds ? 2 : 0);
      EXPECT_EQ(o.bounds[side].fadeOutTime.Get(), c.bounds ? 11u : 0u);
      EXPECT_EQ(o.bounds[side].maxWait.Get(), c.bounds ? 14u : 0u);
    }
  }
}

TEST(SpriteParticlesTest, FirstStaticObjectLayoutCarriesTheMirrors) {
  ViewSize view(1000, 500);
  FrameBuilder f("DS_DischargeConstructor", 1);
  // The mirrors are 1 and 2, not equal values, so that swapping vertical and horizontal would
  // fail. They come before the sprite level in the frame, and must still stand once that level has
  // been read.
  AddStatObjLevel(f, 1, 4);  // sprite level 4 has no mirrors of its own
  auto object = ReadFramed<Effect>(f.bytes());
  ASSERT_NE(object, nullptr);
  const auto& o = As<DS_DischargeConstructor>(*object);
  EXPECT_EQ(o.rotation.Get(), 45u);
  EXPECT_EQ(o.verticalMirror.Get(), 1);
  EXPECT_EQ(o.horizontalMirror.Get(), 2);
  EXPECT_EQ(o.textureKind, 1);
  EXPECT_EQ(o.staticGeometry.Get(), 0);
}

TEST(SpriteParticlesTest, FirstStatBaseLayoutHasNoBox) {
  ViewSize view(1000, 500);
  FrameBuilder f("DS_StaticTextConstructor", 2);
  f.Int(0).Int(0).String(u"Hi").Int(32).UInt(700).Int(0).String(u"Arial");
  AddStatBaseLevel(f, 1);
  auto object = ReadFramed<Effect>(f.bytes());
  ASSERT_NE(object, nullptr);
  const auto& o = As<DS_StaticTextConstructor>(*object);
  EXPECT_EQ(o.centre.Get(), (Vector3{320.0f, 240.0f, 1.0f}));
  EXPECT_EQ(o.boxHeight.Get(), 0u);
  EXPECT_EQ(o.boxWidth.Get(), 0u);
  EXPECT_EQ(o.text.Get(), u"Hi");
}

// The four input times are in milliseconds and the expected results in hundredths of a second. The
// stored mode is what the base's time line holds in the frame, and the other mode is what must
// come out after conversion.
struct LegacyTextCase {
  const char* what;
  uint32_t fadeIn, fadeOut, visible, pause;
  int storedMode;
  int mode;
  unsigned int invisible, shown, fadeInHundredths, fadeOutHundredths;
};

TEST(SpriteParticlesTest, FirstTextLayoutConvertsItsTimingToTheTimeLine) {
  ViewSize view(1000, 500);
  // In the first row the pause of 6000 ms becomes 600 invisible, 4000 ms becomes 400 visible, and
  // the fades become 150 and 250. In the second row a visible time of 0 means permanently shown:
  // mode goes from the stored 1 to 0, and the durations stay as the base stored them.
  const LegacyTextCase cases[] = {
      {"timed", 1500, 2500, 4000, 6000, 1, 1, 600, 400, 150, 250},
      {"always shown", 1500, 2500, 0, 6000, 1, 0, 100, 100, 50, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FrameBuilder f("DS_ScrollingTextConstructor", 1);
    f.UInt(10).Int(0);
    f.Tag("DS_StaticTextConstructor", 1).Int(0).Int(1).String(u"Old").Int(20).UInt(400).Int(0);
    // These four times sit in the text level, ahead of the base's own time line in the frame. The
    // converted values must nevertheless win, so the conversion has to take effect after the base
    // levels are read, or the stored 100s and 50s would replace it.
    f.String(u"Arial").UInt(c.fadeIn).UInt(c.fadeOut).UInt(c.visible).UInt(c.pause);
    f.Tag("DS_StatBaseFXCtrl", 2).Float(5.0f).Float(6.0f).Float(0.0f).UInt(10).UInt(20);
    f.Tag("DS_BaseFXCtrl", 1).Tag("DS_FXParticleSystemCtrl", 1).Link(u"text.fx", 1);
    f.Tag("DS_BaseSpriteProp", 7);
    AddViewPart(f, 2, c.storedMode);
    f.UInt(1).UInt(0).UInt(0).Int(0).UInt(0xFF).Float(0).Float(0).Float(1).Float(1).Float(1);
    f.Link(u"", 0).Link(u"", 0).UInt(1).Float(0).UInt(1).Float(0).Bool(false).Int(0).Int(0).Int(0).Int(0);
    f.UInt(100);
    auto object = ReadFramed<Effect>(f.bytes());
    ASSERT_NE(object, nullptr);
    const auto& o = As<DS_ScrollingTextConstructor>(*object);
    EXPECT_EQ(o.text.Get(), u"Old");
    EXPECT_EQ(o.boxWidth.Get(), 20u);
    const auto& tl = o.timeLine;
    EXPECT_EQ(tl.mode.Get(), c.mode);
    EXPECT_EQ(tl.invisibleDuration.minimum.Get(), c.invisible);
    EXPECT_EQ(tl.invisibleDuration.maximum.Get(), c.invisible);
    EXPECT_EQ(tl.visibleDuration.minimum.Get(), c.shown);
    EXPECT_EQ(tl.visibleDuration.maximum.Get(), c.shown);
    EXPECT_EQ(tl.fadeInDuration.Get(), c.fadeInHundredths);
    EXPECT_FLOAT_EQ(tl.fadeInDuration.Seconds(), c.fadeInHundredths * 0.01f);
    EXPECT_EQ(tl.fadeOutDuration.Get(), c.fadeOutHundredths);
    EXPECT_FLOAT_EQ(tl.fadeOutDuration.Seconds(), c.fadeOutHundredths * 0.01f);
  }
}

TEST(SpriteParticlesTest, FirstExplosionLayoutConvertsItsFiveTimings) {
  ViewSize view(1000, 500);
  FrameBuilder f("DS_ExplosionConstructor", 1);
  f.UInt(21).UInt(15).UInt(42).UInt(0).UInt(50);
  // Five times in milliseconds feed four durations: 1000 is the fade-in, 2000 the visible time,
  // 3000 the fade-out, and 4000 and 5000 add up to 9000 ms, which is 900 hundredths of invisible
  // time. Mode becomes 1 although the base level stores 0.
  f.UInt(1000).UInt(2000).UInt(3000).UInt(4000).UInt(5000);
  f.UInt(77).Int(0).UInt(0x00FFFFFF);
  AddStatBaseLevel(f);
  auto object = ReadFramed<Effect>(f.bytes());
  ASSERT_NE(object, nullptr);
  const auto& o = As<DS_ExplosionConstructor>(*object);
  EXPECT_EQ(o.seed.Get(), 77u);
  EXPECT_EQ(o.secondColor.Get(), 0x00FFFFFFu);
  EXPECT_EQ(o.boxWidth.Get(), 400u);
  const auto& tl = o.timeLine;
  EXPECT_EQ(tl.mode.Get(), 1);
  EXPECT_EQ(tl.invisibleDuration.minimum.Get(), 900u);
  EXPECT_EQ(tl.invisibleDuration.maximum.Get(), 900u);
  EXPECT_EQ(tl.visibleDuration.minimum.Get(), 200u);
  EXPECT_EQ(tl.visibleDuration.maximum.Get(), 200u);
  EXPECT_FLOAT_EQ(tl.fadeInDuration.Seconds(), 1.0f);
  EXPECT_FLOAT_EQ(tl.fadeOutDuration.Seconds(), 3.0f);
}

TEST(SpriteParticlesTest, ConstructorDefaults) {
  ViewSize view(1000, 500);
  DS_SparkleConstructor sparkle;
  EXPECT_EQ(sparkle.particleCount.Get(), 1u);
  EXPECT_EQ(sparkle.transparency.Mapped(), 255);
  EXPECT_EQ(sparkle.tint.Get(), 0xFFFFFFu);
  EXPECT_FLOAT_EQ(sparkle.twinkleMax, 1.0f);
  EXPECT_EQ(sparkle.frameCount, 1u);
  EXPECT_FLOAT_EQ(sparkle.animationSpeed.Mapped(), 1.0f);
  EXPECT_EQ(sparkle.speed.Get(), 50u);

  DS_FishConstructor fish;
  EXPECT_FLOAT_EQ(fish.maxSpeedX, 80.0f);
  EXPECT_FLOAT_EQ(fish.maxSpeedY, 50.0f);
  DS_GodRayConstructor ray;
  EXPECT_EQ(ray.rayAngle.Get(), 80u);

  DS_FogConstructor fog;
  EXPECT_FLOAT_EQ(fog.twinkleMin, 0.2f);
  EXPECT_EQ(fog.transparency.Get(), 50u);
  // Half transparent is 255 - 127.5 = 127.5, and the fraction is cut off, giving 127.
  EXPECT_EQ(fog.transparency.Mapped(), 127);
  EXPECT_FLOAT_EQ(fog.maxSpeedX, 40.0f);

  DS_LightingConstructor lightning;
  EXPECT_EQ(lightning.blendMode.Get(), 1);

  DS_RainConstructor rain;
  EXPECT_EQ(rain.direction.Get(), 270u);
  EXPECT_FLOAT_EQ(rain.flowSpeed, 2000.0f);
  EXPECT_FLOAT_EQ(rain.minScale, 0.5f);
  EXPECT_EQ(rain.orientation.Get(), 1);
  EXPECT_NEAR(rain.flowVector.x, 0.0f, 0.01f);
  // The wider tolerance suits a speed of 2000, which magnifies the small rounding error of the
  // sine and cosine. The constructor must leave a vector that already matches its direction,
  // without any later call to SetValue.
  EXPECT_NEAR(rain.flowVector.y, 2000.0f, 0.01f);  // falls straight down
  for (int side = 0; side < 4; ++side) EXPECT_EQ(rain.bounds[side].side, side);

  DS_FlowerConstructor flower;
  EXPECT_FLOAT_EQ(flower.swayAmplitude, 1.5f);

  DS_DischargeFXConstructor bolt;
  EXPECT_EQ(bolt.effect.path(), u"common_res.dll");
  EXPECT_EQ(bolt.effect.key(), 97);
  EXPECT_EQ(bolt.baseSize.Get(), 50u);
  EXPECT_EQ(bolt.blendMode.Get(), 1);
  EXPECT_EQ(bolt.tint.Get(), 0xFFFFCCu);
  EXPECT_EQ(bolt.glowColor.Get(), 0xFF9900u);
  EXPECT_EQ(bolt.style.Get(), 1);
  EXPECT_FLOAT_EQ(bolt.jitter.Mapped(), 0.5f);
  EXPECT_NEAR(bolt.flickerInterval.Mapped(), 0.0f, 1e-6);
  EXPECT_FLOAT_EQ(bolt.morphSpeed.Mapped(), 5.0f);
  EXPECT_FLOAT_EQ(bolt.glowStrength.Mapped(), 1.0f);

  DS_ScrollingTextConstructor scrolling;
  EXPECT_EQ(scrolling.tint.Get(), 0x0000FFu);
  EXPECT_EQ(scrolling.font.height, 32);
  EXPECT_EQ(scrolling.font.weight, 700);
  EXPECT_EQ(scrolling.font.faceName, u"Arial");
  EXPECT_EQ(scrolling.centre.Get(), (Vector3{0.0f, 0.0f, 0.0f}));  // in no unit's view: the document places it

  DS_ExplosionConstructor explosion;
  EXPECT_FLOAT_EQ(explosion.noise1.Mapped(), 0.79f);
  EXPECT_FLOAT_EQ(explosion.noise2.Mapped(), 0.15f);
  EXPECT_FLOAT_EQ(explosion.noise3.Mapped(), 0.42f);
  EXPECT_FLOAT_EQ(explosion.driftSpeed.Mapped(), 0.25f);
  EXPECT_EQ(explosion.baseSize.Get(), 250u);
  EXPECT_EQ(explosion.speed.Get(), 100u);
  EXPECT_EQ(explosion.secondColor.Get(), 0u);
}

TEST(SpriteParticlesTest, BaseOperations) {
  DS_SparkleConstructor s;
  Random random;
  s.frameCount = 4;
  // With 4 frames, frame 2 leads to 3 and frame 3 wraps round to 0. A frame count of 0 must also
  // give 0, whatever the current frame, instead of dividing by zero.
  EXPECT_EQ(s.NextImageFrame(2, random), 3u);
  EXPECT_EQ(s.NextImageFrame(3, random), 0u);
  s.frameCount = 0;
  EXPECT_EQ(s.NextImageFrame(5, random), 0u);
  s.particleCount.SetValue(9);
  EXPECT_EQ(s.GetParticleCount(1.0f), 9u);
  // Fully visible: the colour passes unchanged.
  EXPECT_EQ(s.ApplyFade(0xFF123456u, 1.0f), 0xFF123456u);
  // Halfway through a fade-in the alpha halves; the colour bytes stay.
  s.timeLine.mode.SetValue(1);
  TimeLineClock clock;
  // The times passed are absolute, not steps, and the progress is kept in the clock and not in the
  // time line. The first call starts the fade at 10.0, so 10.25 lies 0.25 s into 0.5 s, a
  // visibility of one half. Alpha 255 * 0.5 = 127.5 is cut to 127, or 0x7F.
  s.timeLine.AdvanceLocalTime(clock, 10.0f, random);   // enters the 0.5 s fade-in
  s.timeLine.AdvanceLocalTime(clock, 10.25f, random);
  EXPECT_EQ(s.ApplyFade(0xFF123456u, s.timeLine.GetVisibility(clock)), 0x7F123456u);
}

}  // namespace
}  // namespace saverloom
