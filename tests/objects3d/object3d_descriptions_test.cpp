/*
 * Checks how the butterfly, clock and mesh array descriptions are stored, read back, cloned, shown
 * as JSON and found by tag. The Filled functions build objects with telling values, which go
 * through a framed write and read and are compared by their JSON and bytes. Other tests assemble
 * frames by hand with FrameBuilder, to pin the field order and the handling of stored versions.
 * The rest cover constructor defaults, the flow direction vectors and the clock's screen
 * rectangle.
 */
#include "objects3d/object3d_descriptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "drawing/image_layer.h"
#include "drawing/layer_globals.h"
#include "support/document_fixtures.h"

namespace saverloom {
namespace {

using test::ExpectRoundTrip;
using test::FrameBuilder;
using test::ObjectJson;
using test::ReadFramed;
using test::WriteFramed;
using json = nlohmann::ordered_json;

// Holds no state; it gives the plain tests a common suite name and the parameterised suites a
// common base.
class Objects3dTest : public ::testing::Test {};

// Sets the fields that the butterfly and the clock share. The values differ from the defaults and
// mostly from each other, so a field that is lost or swapped in storage shows up.
void FillPlaced(DS_3D_Obj_Ctrl& object) {
  object.name = u"Placed object";
  object.placement.left.SetValue(100);
  object.placement.right.SetValue(900);
  object.placement.top.SetValue(50);
  object.placement.bottom.SetValue(600);
  object.placement.extra1.Ref() = 7;
  object.placement.extra2.Ref() = 8;
  object.speed.Ref() = 75;
  // Flipped rather than set, because the default is true for the butterfly and false for the
  // clock.
  object.viewFlag = !object.viewFlag;
  object.objectCount.Ref() = 5;
  object.objectSize.Ref() = 123;
  // This key needs more than 32 bits and the mesh key is negative, so a narrower or unsigned field
  // would change one of them.
  object.image.value = {u"pictures\\wing.png", 0x1122334455667788};
  object.mesh.value = {u"meshes\\wing.x", -3};
}

// Returns the base type so that all three builders fit the one function type in DescriptionCase.
std::unique_ptr<DS_ABObj_Constructor> FilledButterfly() {
  auto b = std::make_unique<DS_ButterflyConstructor>();
  FillPlaced(*b);
  b->bodyImage.value = {u"pictures\\body.png", 11};
  b->bodyMesh.value = {u"meshes\\body.x", 12};
  b->spareA.SetValue(70);
  b->spareB.SetValue(30);
  b->wingScale = 1.25f;
  return b;
}

std::unique_ptr<DS_ABObj_Constructor> FilledClock() {
  auto c = std::make_unique<DS_ClockConstructor>();
  FillPlaced(*c);
  // No clock face is attached here, so the sides may disagree with the centre and size and must be
  // stored as they are.
  c->clockRect.left.Ref() = 1;
  c->clockRect.right.Ref() = 2;
  c->clockRect.top.Ref() = 3;
  c->clockRect.bottom.Ref() = 4;
  c->clockRect.extra1.Ref() = 500;
  c->clockRect.extra2.Ref() = 300;
  c->handsImage.value = {u"pictures\\hands.png", 99};
  return c;
}

ModuleFileData Record(int32_t number, const ds_string& module, const ds_string& path,
                      std::vector<uint8_t> bytes) {
  ModuleFileData record;
  record.number = number;
  record.module = module;
  record.path = path;
  record.data = std::move(bytes);
  return record;
}

std::unique_ptr<DS_ABObj_Constructor> FilledArray() {
  auto a = std::make_unique<DS_3D_in_2D_array_Constructor>();
  a->name = u"Leaves";
  a->leafCount.Ref() = 12;
  // One record names a module and a number, the other has number 0, an empty module and a full
  // path, so both shapes pass through storage.
  a->meshData = Record(3, u"common_res.dll", u"leaf.x", {1, 2, 3});
  a->textureData = Record(0, u"", u"C:\\pictures\\leaf.png", {9, 8, 7, 6});
  a->flow.leafSize.Ref() = 40;
  a->flow.speed.Ref() = 60;
  a->flow.sway.Ref() = 20;
  a->flow.gustRate.Ref() = 5;
  a->flow.spin.Ref() = 80;
  // Goes through SetAngle so that the vectors are computed along with the angle.
  a->flow.direction.SetAngle(270);
  return a;
}

struct DescriptionCase {
  const char* label;
  // A function rather than an object, so each test gets a fresh description that it can own and
  // change.
  std::function<std::unique_ptr<DS_ABObj_Constructor>()> make;
  std::function<void(const json& fields)> checkFields;
};

const DescriptionCase kDescriptions[] = {
    {"Butterfly", FilledButterfly,
     [](const json& f) {
       EXPECT_EQ(f.at("bodyImage")["path"], "pictures\\body.png");
       EXPECT_EQ(f.at("bodyMesh")["key"], 12);
       EXPECT_EQ(f.at("spareA"), 70);
       // Setting the spare value also updates its mapped value, which the view shows under a
       // separate key.
       EXPECT_EQ(f.at("spareAValue"), 70.0);
       EXPECT_EQ(f.at("spareBValue"), 30.0);
       EXPECT_EQ(f.at("wingScale"), 1.25);
       EXPECT_EQ(f.at("objectCount"), 5);
       EXPECT_EQ(f.at("objectSize"), 123);
       EXPECT_EQ(f.at("image")["key"], 0x1122334455667788);
       EXPECT_EQ(f.at("mesh")["path"], "meshes\\wing.x");
       EXPECT_EQ(f.at("left"), 100);
     }},
    {"Clock", FilledClock,
     [](const json& f) {
       // An ordered_json object compares its keys in order, so this also pins their sequence. The
       // fields extra1 and extra2 appear as centreX and centreY.
       EXPECT_EQ(f.at("clockRect"), (json{{"left", 1}, {"right", 2}, {"top", 3}, {"bottom", 4},
                                       {"centreX", 500}, {"centreY", 300}}));
       EXPECT_EQ(f.at("handsImage")["key"], 99);
       EXPECT_EQ(f.at("objectSize"), 123);
       EXPECT_EQ(f.at("speed"), 75);
     }},
    {"MeshArray", FilledArray,
     [](const json& f) {
       EXPECT_EQ(f.at("leadingName"), "Leaves");
       EXPECT_EQ(f.at("leafCount"), 12);
       // The view gives the length of the data instead of the bytes: three here, four for the
       // texture.
       EXPECT_EQ(f.at("meshData"), (json{{"number", 3}, {"module", "common_res.dll"},
                                      {"path", "leaf.x"}, {"size", 3}}));
       EXPECT_EQ(f.at("textureData")["size"], 4);
       EXPECT_EQ(f.at("leafSize"), 40);
       EXPECT_EQ(f.at("speed"), 60);
       EXPECT_EQ(f.at("sway"), 20);
       EXPECT_EQ(f.at("gustRate"), 5);
       EXPECT_EQ(f.at("spin"), 80);
       // The view shows the direction as its angle alone.
       EXPECT_EQ(f.at("direction"), 270);
     }},
};

// WithParamInterface adds the parameter to a suite that already has a fixture as its base;
// TestWithParam would bring in its own.
class Objects3dDescriptionTest : public Objects3dTest,
                                 public ::testing::WithParamInterface<DescriptionCase> {};

TEST_P(Objects3dDescriptionTest, RoundTripsEveryFieldAndShowsThemInJson) {
  auto original = GetParam().make();
  auto back = ExpectRoundTrip<DS_ABObj_Constructor>(*original);
  ASSERT_TRUE(back);
  const json view = ObjectJson(*original);
  // Equal views alone would not notice a field missing from both, so checkFields then compares
  // against the literal values that were filled in.
  EXPECT_EQ(ObjectJson(*back), view);
  GetParam().checkFields(view["fields"]);
}

TEST_P(Objects3dDescriptionTest, CloneWritesTheSameBytes) {
  auto original = GetParam().make();
  auto copy = original->Clone();
  ASSERT_TRUE(copy);
  EXPECT_STREQ(copy->Tag(), original->Tag());
  // Comparing bytes covers what is written to a document; a member that is not stored could differ
  // unnoticed.
  EXPECT_EQ(WriteFramed(*copy), WriteFramed(*original));
}

INSTANTIATE_TEST_SUITE_P(All, Objects3dDescriptionTest, ::testing::ValuesIn(kDescriptions),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Objects3dTest, MeshArrayReadRecomputesTheDriftVectors) {
  // The temporary array lives until the end of this statement, which is long enough because the
  // result is a separate object.
  auto back = ExpectRoundTrip<DS_ABObj_Constructor>(*FilledArray());
  auto* array = dynamic_cast<DS_3D_in_2D_array_Constructor*>(back.get());
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->flow.direction.angle, 270);
  // Sine and cosine of 270 degrees are not exact in floating point, hence the tolerance.
  EXPECT_NEAR(array->flow.direction.along[0], 0.0f, 1e-6);
  EXPECT_NEAR(array->flow.direction.along[1], 1.0f, 1e-6);  // downward
  EXPECT_NEAR(array->flow.direction.across[0], 1.0f, 1e-6);
  EXPECT_NEAR(array->flow.direction.across[1], 0.0f, 1e-6);
}

TEST_F(Objects3dTest, RegisteredInTheEffectRegistryOnly) {
  const auto& effects = ClassRegistry<DS_ABObj_Constructor>::Instance();
  const auto& layers = ClassRegistry<DS_2D_Light>::Instance();
  for (const char16_t* tag : {u"DS_ButterflyConstructor", u"DS_ClockConstructor",
                              u"DS_3D_in_2D_array_Constructor"}) {
    SCOPED_TRACE(ToUtf8(tag));
    auto factory = effects.Find(tag);
    // Must stop the test here, since the next line calls the factory.
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(FromUtf8(factory()->Tag()), tag);
    EXPECT_EQ(layers.Find(tag), nullptr);
  }
  // This level has its own tag inside a stored frame but cannot be created by itself. The next
  // line shows that lookup is case sensitive.
  EXPECT_EQ(effects.Find(u"DS_3D_Obj_Ctrl"), nullptr);
  EXPECT_EQ(effects.Find(u"ds_clockconstructor"), nullptr);
}

TEST_F(Objects3dTest, ConstructorDefaults) {
  DS_ButterflyConstructor butterfly;
  // The default links carry a module name as the path and a number as the key.
  EXPECT_EQ(butterfly.mesh.value, (FileLinkValue{u"common_res.dll", 69}));
  EXPECT_TRUE(butterfly.image.empty());
  EXPECT_EQ(butterfly.bodyImage.value, (FileLinkValue{u"common_res.dll", 6}));
  EXPECT_EQ(butterfly.bodyMesh.value, (FileLinkValue{u"common_res.dll", 68}));
  EXPECT_EQ(butterfly.objectCount.Get(), 1u);
  EXPECT_EQ(butterfly.objectSize.Get(), 100u);
  EXPECT_TRUE(butterfly.viewFlag);
  EXPECT_EQ(butterfly.spareA.Mapped(), 50.0f);
  EXPECT_EQ(butterfly.spareB.Mapped(), 50.0f);
  EXPECT_EQ(butterfly.wingScale, 1.0f);
  EXPECT_FALSE(butterfly.ReservedQuery3());

  DS_ClockConstructor clock;
  EXPECT_EQ(clock.image.value, (FileLinkValue{u"common_res.dll", 71}));
  EXPECT_EQ(clock.mesh.value, (FileLinkValue{u"common_res.dll", 70}));
  EXPECT_EQ(clock.handsImage.value, (FileLinkValue{u"common_res.dll", 72}));
  EXPECT_EQ(clock.objectSize.Get(), 400u);
  EXPECT_FALSE(clock.viewFlag);
  // The size is already 400, but the sides stay 0 until something computes them from the centre.
  EXPECT_EQ(clock.clockRect.left.Get(), 0);
  EXPECT_EQ(clock.clockRect.bottom.Get(), 0);
  EXPECT_EQ(clock.clockRect.extra1.Get(), 0);  // in no unit's view: the document places it
  EXPECT_EQ(clock.clockRect.extra2.Get(), 0);
  EXPECT_TRUE(clock.ReservedQuery3());

  DS_3D_in_2D_array_Constructor array;
  EXPECT_EQ(array.leafCount.Get(), 0u);
  EXPECT_EQ(array.flow.leafSize.Get(), 0u);
  EXPECT_EQ(array.flow.speed.Get(), 50u);
  EXPECT_EQ(array.flow.sway.Get(), 0u);
  EXPECT_EQ(array.flow.gustRate.Get(), 0u);
  EXPECT_EQ(array.flow.spin.Get(), 100u);
  EXPECT_EQ(array.flow.direction.angle, 0);
  // Exact comparison is possible because angle 0 gives whole numbers. The minus in -0.0f does not
  // matter, as it compares equal to 0.
  EXPECT_EQ(array.flow.direction.along[0], 1.0f);
  EXPECT_EQ(array.flow.direction.along[1], -0.0f);
}

// The placed levels below the registered class, as an older writer stored them.
FrameBuilder& PlacedLevels(FrameBuilder& frame, uint32_t count, uint32_t size) {
  // Levels follow one another from the registered class down to the base, and each writes its tag
  // and version before its own fields. Here those are the count, the size, the image link and the
  // mesh link.
  frame.Tag("DS_3D_Obj_Ctrl", 1).UInt(count).UInt(size).Link(u"wing.png", 5).Link(u"wing.x", 6);
  // The placement level stores six integers and then four fractions of the view; the second
  // fraction is the right edge.
  frame.Tag("DS_ViewObjCtrl", 2).Int(10).Int(20).Int(30).Int(40).Int(0).Int(0);
  frame.Float(0.25f).Float(0.75f).Float(0.0f).Float(0.5f).Bool(true).UInt(50);
  // The base level comes last and carries the object's name.
  frame.EffectBase(u"Old flock");
  return frame;
}

struct ButterflyVersionCase {
  uint32_t version;
  // Spelled out for each case instead of derived from the version, so the test does not repeat the
  // reader's own rule.
  bool storesWingScale;
  float expectedWingScale;
};

class Objects3dButterflyVersionTest : public Objects3dTest,
                                      public ::testing::WithParamInterface<ButterflyVersionCase> {};

TEST_P(Objects3dButterflyVersionTest, WingScaleOnlyFromVersion2) {
  const auto& c = GetParam();
  FrameBuilder frame("DS_ButterflyConstructor", c.version);
  frame.Link(u"body.png", 1).Link(u"body.x", 2).UInt(80).UInt(20);
  // The scale sits between the butterfly's own fields and the tag of the next level. If version 1
  // were read as having it, four bytes of that tag would be swallowed and the rest would be
  // misaligned.
  if (c.storesWingScale) frame.Float(0.5f);
  PlacedLevels(frame, 3, 150);

  auto object = ReadFramed<DS_ABObj_Constructor>(frame.bytes());
  auto* butterfly = dynamic_cast<DS_ButterflyConstructor*>(object.get());
  ASSERT_NE(butterfly, nullptr);
  EXPECT_EQ(butterfly->loadedVersion, c.version);
  // Version 1 keeps the constructor's 1.0, and the stored 0.5 differs from it, so the two outcomes
  // cannot be confused.
  EXPECT_EQ(butterfly->wingScale, c.expectedWingScale);
  EXPECT_EQ(butterfly->bodyImage.value, (FileLinkValue{u"body.png", 1}));
  EXPECT_EQ(butterfly->bodyMesh.value, (FileLinkValue{u"body.x", 2}));
  EXPECT_EQ(butterfly->spareA.Mapped(), 80.0f);  // read and set: the mapped value follows
  EXPECT_EQ(butterfly->spareB.Mapped(), 20.0f);
  // The shared levels come after the optional field, so right values here show that the reader
  // stayed in step.
  EXPECT_EQ(butterfly->objectCount.Get(), 3u);
  EXPECT_EQ(butterfly->objectSize.Get(), 150u);
  EXPECT_EQ(butterfly->image.value, (FileLinkValue{u"wing.png", 5}));
  EXPECT_EQ(butterfly->mesh.value, (FileLinkValue{u"wing.x", 6}));
  EXPECT_EQ(butterfly->normRight, 0.75f);
  EXPECT_EQ(butterfly->name, u"Old flock");
}

// Version 3 has the same layout as 2, which shows that the scale is not tied to version 2 alone.
INSTANTIATE_TEST_SUITE_P(Versions, Objects3dButterflyVersionTest,
                         ::testing::Values(ButterflyVersionCase{1, false, 1.0f},
                                           ButterflyVersionCase{2, true, 0.5f},
                                           ButterflyVersionCase{3, true, 0.5f}),
                         [](const auto& info) { return "Version" + std::to_string(info.param.version); });

TEST_F(Objects3dTest, ClockReadsItsRectangleAsStored) {
  FrameBuilder frame("DS_ClockConstructor", 1);
  frame.Int(10).Int(20).Int(30).Int(40).Int(512).Int(384).Link(u"hands.png", 4);
  PlacedLevels(frame, 2, 400);
  auto object = ReadFramed<DS_ABObj_Constructor>(frame.bytes());
  auto* clock = dynamic_cast<DS_ClockConstructor*>(object.get());
  ASSERT_NE(clock, nullptr);
  // Centre 512 and size 400 would give 312 to 712 if reading recomputed the sides; the stored 10
  // and 20 must survive instead.
  EXPECT_EQ(clock->clockRect.left.Get(), 10);
  EXPECT_EQ(clock->clockRect.right.Get(), 20);
  EXPECT_EQ(clock->clockRect.top.Get(), 30);
  EXPECT_EQ(clock->clockRect.bottom.Get(), 40);
  EXPECT_EQ(clock->clockRect.extra1.Get(), 512);
  EXPECT_EQ(clock->clockRect.extra2.Get(), 384);
  EXPECT_EQ(clock->handsImage.value, (FileLinkValue{u"hands.png", 4}));
  EXPECT_EQ(clock->objectCount.Get(), 2u);
}

// The array stores a name twice, at the front of its own fields and in the base level, and each
// case gives both along with the one that must remain.
struct ArrayNameCase {
  const char* label;
  ds_string leadingName;
  ds_string baseName;
  ds_string expected;
};

class Objects3dArrayReadTest : public Objects3dTest,
                               public ::testing::WithParamInterface<ArrayNameCase> {};

TEST_P(Objects3dArrayReadTest, ReadsRecordsFlowAndName) {
  const auto& c = GetParam();
  FrameBuilder frame("DS_3D_in_2D_array_Constructor", 1);
  frame.String(c.leadingName).UInt(7);
  // A file record is a number, a module name and then the file with its path and bytes. The second
  // record below has no bytes, which must read back as empty data.
  frame.Int(68).String(u"common_res.dll").File(FileData{u"leaf.x", {1, 2}});
  frame.Int(0).String(u"").File(FileData{u"leaf.png", {}});
  frame.UInt(32).UInt(70).UInt(10).UInt(4).UInt(90);  // leafSize, speed, sway, gustRate, spin
  frame.UInt(90);                                      // direction: upward
  frame.EffectBase(c.baseName);

  auto object = ReadFramed<DS_ABObj_Constructor>(frame.bytes());
  auto* array = dynamic_cast<DS_3D_in_2D_array_Constructor*>(object.get());
  ASSERT_NE(array, nullptr);
  // The base level is read after the leading name and overwrites it.
  EXPECT_EQ(array->name, c.expected);
  EXPECT_EQ(array->leafCount.Get(), 7u);
  EXPECT_EQ(array->meshData, Record(68, u"common_res.dll", u"leaf.x", {1, 2}));
  EXPECT_EQ(array->textureData, Record(0, u"", u"leaf.png", {}));
  EXPECT_EQ(array->flow.leafSize.Get(), 32u);
  EXPECT_EQ(array->flow.speed.Get(), 70u);
  EXPECT_EQ(array->flow.sway.Get(), 10u);
  EXPECT_EQ(array->flow.gustRate.Get(), 4u);
  EXPECT_EQ(array->flow.spin.Get(), 90u);
  EXPECT_EQ(array->flow.direction.angle, 90);
  EXPECT_NEAR(array->flow.direction.along[0], 0.0f, 1e-6);
  // Screen y grows downward, so upward is -1.
  EXPECT_NEAR(array->flow.direction.along[1], -1.0f, 1e-6);
  EXPECT_NEAR(array->flow.direction.across[0], -1.0f, 1e-6);
  EXPECT_NEAR(array->flow.direction.across[1], 0.0f, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Names, Objects3dArrayReadTest,
    ::testing::Values(ArrayNameCase{"BaseNameWins", u"Leading", u"Leaves", u"Leaves"},
                      // Strings read into fresh values: an empty base name replaces it too.
                      ArrayNameCase{"EmptyBaseNameReplacesLeading", u"Leading", u"", u""}),
    [](const auto& info) { return std::string(info.param.label); });

struct DirectionCase {
  int angle;
  float alongX, alongY, acrossX, acrossY;
};

// The expected values follow along = (cos a, -sin a) and across = (-sin a, -cos a), with a in
// degrees. Across is therefore along turned a further 90 degrees: at 0 they are (1, 0) and (0,
// -1).
class Objects3dFlowDirectionTest : public ::testing::TestWithParam<DirectionCase> {};

TEST_P(Objects3dFlowDirectionTest, VectorsFollowTheAngle) {
  const auto& c = GetParam();
  FlowDirection direction;
  direction.SetAngle(c.angle);
  EXPECT_EQ(direction.angle, c.angle);
  EXPECT_NEAR(direction.along[0], c.alongX, 1e-6);
  EXPECT_NEAR(direction.along[1], c.alongY, 1e-6);
  EXPECT_NEAR(direction.across[0], c.acrossX, 1e-6);
  EXPECT_NEAR(direction.across[1], c.acrossY, 1e-6);
  // A copy must bring the computed vectors with it and not just the angle.
  FlowDirection copy = direction;
  EXPECT_EQ(copy.along, direction.along);
  EXPECT_EQ(copy.across, direction.across);
}

// The four right angles each leave one component at 0 and catch swapped axes or signs; 45 makes
// all components non-zero at once.
INSTANTIATE_TEST_SUITE_P(Angles, Objects3dFlowDirectionTest,
                         ::testing::Values(DirectionCase{0, 1, 0, 0, -1}, DirectionCase{90, 0, -1, -1, 0},
                                           DirectionCase{180, -1, 0, 0, 1}, DirectionCase{270, 0, 1, 1, 0},
                                           DirectionCase{45, 0.70710677f, -0.70710677f, -0.70710677f,
                                                         -0.70710677f}));

TEST_F(Objects3dTest, ClockQuadAndHitTestUseItsRectangle) {
  DS_ClockConstructor clock;
  clock.clockRect.left.Ref() = 312;
  clock.clockRect.right.Ref() = 712;
  clock.clockRect.top.Ref() = 184;
  clock.clockRect.bottom.Ref() = 584;
  Quad4 quad;
  clock.GetScreenQuad(quad);
  // The corners run bottom left, top left, bottom right, top right, the order of a two-triangle
  // strip. The last two numbers are texture coordinates, with 0 at the left and at the top.
  EXPECT_EQ(quad[0], (QuadVertex{312, 584, 1, 0, 1}));
  EXPECT_EQ(quad[1], (QuadVertex{312, 184, 1, 0, 0}));
  EXPECT_EQ(quad[2], (QuadVertex{712, 584, 1, 1, 1}));
  EXPECT_EQ(quad[3], (QuadVertex{712, 184, 1, 1, 0}));
  // This point lies exactly on the left and bottom sides, so both count as inside.
  EXPECT_TRUE(clock.HitTest(312, 584));
  // Only x is out of range, by one pixel; 300 lies between top and bottom.
  EXPECT_FALSE(clock.HitTest(311, 300));
  DS_ButterflyConstructor butterfly;
  EXPECT_FALSE(butterfly.HitTest(500, 500));
}

}  // namespace
}  // namespace saverloom
