/*
 * Builds stored flame layers field by field, reads them through the image-layer registry and
 * checks the fields, their mapped values, the JSON view and the bytes written back. A layer frame
 * holds a complete fire brush frame with its own tag and version, followed by the layer's base
 * parts, so layer and brush versions can differ. The helpers build the current layer version
 * around either brush version, while the version 1 layer is laid out inside its own test. The
 * order of the builder calls is the stored layout and must match what the reader expects.
 */
#include "layers/flame_light.h"

#include <gtest/gtest.h>

#include "brushes/light_brushes.h"
#include "playback/effect_bases.h"
#include "support/document_fixtures.h"

namespace saverloom {
namespace {

using test::FrameBuilder;
using json = nlohmann::ordered_json;



// A fire brush with stored values away from its defaults.
DS_FireFX StoredFire() {
  DS_FireFX fire;
  fire.name = u"Flames";
  fire.color1.SetValue(0x00A0FF);
  fire.patternImage.value = FileLinkValue{u"flames.png", 5};
  fire.density.SetValue(140);
  fire.brightness.SetValue(30);
  // Name and speed are stored in the brush's base part, while the colour, pattern and density are
  // among its own fields. That split decides what survives in a version 1 brush frame.
  fire.speed.SetValue(80);
  return fire;
}

// The fire brush's frame at `version`: its own fields (none before version 2) and its base parts.
std::vector<uint8_t> FireFrame(DS_FireFX& fire, uint32_t version) {
  // The current version goes through the real writer. The older frame is put together by hand:
  // tag, version number and base parts, with no fire fields between them.
  if (version == DS_FireFX::kVersion) return test::WriteFramed(fire);
  // An EXPECT does not stop the function, so any other version number fails the test but still
  // yields a version 1 frame.
  EXPECT_EQ(version, 1u);
  DS_IOF_W out;
  out.WriteString(u"DS_FireFX");
  out.WriteULong(1);
  BinaryWriteArchive archive(out);
  VisitBase<DS_FX_Constructor>(archive, fire);
  return out.Take();
}

std::vector<uint8_t> FlameFrame(DS_FireFX& fire, uint32_t fireVersion) {
  // The layer's version stays at 2 and only the nested brush's version varies. The brush frame has
  // to come after bumpScale and before the base parts that LayerBase appends.
  FrameBuilder b("DS_FlameLight", 2);
  b.Int(0).Int(0).UInt(100)  // flameOn, distortionOn, flameOffset
      .Link(u"bump.png", 1)
      .Link(u"distort.fx", 2)
      .UInt(200)  // distortionSpeed
      .UInt(50)   // distortionStrength
      .UInt(100)  // bumpScale
      .Bytes(FireFrame(fire, fireVersion));
  return test::LayerBase(b).bytes();
}

TEST(FlameLight, ReadsTheLayoutAndWritesItBack) {
  DS_FireFX stored = StoredFire();
  const std::vector<uint8_t> bytes = FlameFrame(stored, DS_FireFX::kVersion);
  // The layer is requested by its base type, and the tag in the bytes selects the class. The cast
  // to a reference below throws if another class was made.
  auto layer = test::ReadFramed<DS_2D_Light>(bytes);
  ASSERT_TRUE(layer);
  auto& f = dynamic_cast<DS_FlameLight&>(*layer);
  EXPECT_EQ(f.flameOn.Get(), 0);
  EXPECT_EQ(f.distortionOn.Get(), 0);
  EXPECT_EQ(f.flameOffset.Get(), 100u);
  EXPECT_EQ(f.bumpImage.value, (FileLinkValue{u"bump.png", 1}));
  EXPECT_EQ(f.distortionEffect.value, (FileLinkValue{u"distort.fx", 2}));
  EXPECT_FLOAT_EQ(f.distortionSpeed.Mapped(), 0.2f);
  EXPECT_FLOAT_EQ(f.distortionStrength.Mapped(), 0.1f);
  // The bump scale runs downwards: a stored 0 maps to 1.0 and a stored 100 to 0.1. The distortion
  // speed simply divides by 1000, so 200 gives 0.2.
  EXPECT_FLOAT_EQ(f.bumpScale.Mapped(), 0.1f);
  ASSERT_TRUE(f.fire);
  EXPECT_EQ(f.fire->name, u"Flames");
  EXPECT_EQ(f.fire->color1.Get(), 0x00A0FFu);
  EXPECT_EQ(f.fire->patternImage.value, (FileLinkValue{u"flames.png", 5}));
  EXPECT_FLOAT_EQ(f.fire->density.Mapped(), 0.4f);
  EXPECT_FLOAT_EQ(f.fire->brightness.Mapped(), 0.6f);
  // The speed maps at one fiftieth, so 80 / 50 = 1.6.
  EXPECT_FLOAT_EQ(f.fire->speed.Mapped(), 1.6f);
  EXPECT_EQ(f.fire->maskId, stored.maskId);
  test::ExpectLayerBase(f);

  // Byte equality can be demanded because the input already has the newest layer and brush
  // versions. Older input is written back in the newer layout, so it could not match.
  EXPECT_EQ(test::WriteFramed(f), bytes);
  test::ExpectRoundTrip<DS_2D_Light>(f);

  const json view = test::ObjectJson(f);
  EXPECT_EQ(view["tag"], "DS_FlameLight");
  const json& fields = view["fields"];
  EXPECT_EQ(fields["flameOffset"], 100);
  EXPECT_EQ(fields["distortionSpeed"], 200);
  // The view carries the stored number and, under the name with "Value" added, the mapped one. The
  // tolerance is needed because a float 0.2 widened to double is not exactly 0.2.
  EXPECT_NEAR(fields["distortionSpeedValue"].get<double>(), 0.2, 1e-6);
  EXPECT_NEAR(fields["distortionStrengthValue"].get<double>(), 0.1, 1e-6);
  EXPECT_NEAR(fields["bumpScaleValue"].get<double>(), 0.1, 1e-6);
  EXPECT_EQ(fields["bumpImage"], (json{{"path", "bump.png"}, {"key", 1}}));
  EXPECT_EQ(fields["fire"]["name"], "Flames");
  EXPECT_EQ(fields["fire"]["density"], 140);
  EXPECT_EQ(fields["picture"], (json{{"path", "slide.jpg"}, {"key", 4242}}));
}

TEST(FlameLight, IsAnImageLayerOnly) {
  ASSERT_NE(ClassRegistry<DS_2D_Light>::Instance().Find(u"DS_FlameLight"), nullptr);
  EXPECT_STREQ(ClassRegistry<DS_2D_Light>::Instance().Find(u"DS_FlameLight")()->Tag(), "DS_FlameLight");
  // The other registry must not know the tag. Find returns null for a tag that is not registered
  // there.
  EXPECT_EQ(ClassRegistry<DS_ABObj_Constructor>::Instance().Find(u"DS_FlameLight"), nullptr);
}

TEST(FlameLight, Defaults) {
  DS_FlameLight f;
  EXPECT_EQ(f.flameOn.Get(), 1);
  EXPECT_EQ(f.distortionOn.Get(), 1);
  EXPECT_EQ(f.flameOffset.Get(), 0u);
  EXPECT_EQ(f.bumpImage.value, (FileLinkValue{u"common_res.dll", 62}));
  EXPECT_EQ(f.distortionEffect.value, (FileLinkValue{u"common_res.dll", 63}));
  EXPECT_FLOAT_EQ(f.distortionSpeed.Mapped(), 0.05f);
  EXPECT_FLOAT_EQ(f.distortionStrength.Mapped(), 0.05f);
  EXPECT_NEAR(f.bumpScale.Mapped(), 0.208f, 1e-6);
  EXPECT_FLOAT_EQ(f.aspect, 1.0f);
  ASSERT_TRUE(f.fire);
  // The layer's flames use pattern 7 instead of the fire brush's own default.
  EXPECT_EQ(f.fire->patternImage.value, (FileLinkValue{u"common_res.dll", 7}));
  EXPECT_EQ(f.fire->noiseImage.value, (FileLinkValue{u"common_res.dll", 8}));
  EXPECT_FLOAT_EQ(f.fire->speed.Mapped(), 1.0f);
}

// Version 1 stored the fire's speed among the layer's fields and two images that
// are no longer used, and no fire brush.
TEST(FlameLight, Version1ReadsTheFireSpeedAndSkipsTheOldImages) {
  FrameBuilder b("DS_FlameLight", 1);
  b.Int(1).Int(1).UInt(10)
      .UInt(75)  // the fire's speed
      .Link(u"bump.png", 1)
      .Link(u"distort.fx", 2)
      .UInt(60).UInt(25).UInt(0)
      .Link(u"old1.png", 11)
      .Link(u"old2.png", 12);
  // The two old links must be read past although nothing keeps them, because the base parts follow
  // directly. Stopping short would shift everything after them, and ExpectLayerBase would fail.
  test::LayerBase(b);
  auto layer = test::ReadFramed<DS_2D_Light>(b.bytes());
  ASSERT_TRUE(layer);
  auto& f = dynamic_cast<DS_FlameLight&>(*layer);
  EXPECT_EQ(f.flameOffset.Get(), 10u);
  // The layer hands its stored 75 to the fire brush it made itself, where it maps to 75 / 50 =
  // 1.5. No stored brush replaces that one, so the layer's pattern 7 stays in place.
  EXPECT_EQ(f.fire->speed.Get(), 75u);
  EXPECT_FLOAT_EQ(f.fire->speed.Mapped(), 1.5f);
  EXPECT_EQ(f.fire->patternImage.value, (FileLinkValue{u"common_res.dll", 7}));
  EXPECT_EQ(f.fire->density.Get(), 100u);
  EXPECT_FLOAT_EQ(f.distortionSpeed.Mapped(), 0.06f);
  EXPECT_FLOAT_EQ(f.bumpScale.Mapped(), 1.0f);
  EXPECT_EQ(f.bumpImage.value, (FileLinkValue{u"bump.png", 1}));
  test::ExpectLayerBase(f);

  // The round trip writes the newest layout, in which the speed belongs to the nested brush frame.
  // The 75 must survive that move from layer field to brush field.
  auto back = test::ExpectRoundTrip<DS_2D_Light>(f);
  ASSERT_TRUE(back);
  EXPECT_EQ(dynamic_cast<DS_FlameLight&>(*back).fire->speed.Get(), 75u);
}

// The stored brush replaces the layer's own: a brush level without fire fields
// leaves the fire brush's defaults, not the layer's pattern.
TEST(FlameLight, StoredFireOfVersion1KeepsTheBrushDefaults) {
  DS_FireFX stored = StoredFire();
  auto layer = test::ReadFramed<DS_2D_Light>(FlameFrame(stored, 1));
  ASSERT_TRUE(layer);
  auto& f = dynamic_cast<DS_FlameLight&>(*layer);
  EXPECT_EQ(f.fire->loadedVersion, 1u);
  EXPECT_EQ(f.fire->name, u"Flames");
  // Speed arrives with the base part and keeps its stored 80. The colour was set to 0x00A0FF in
  // StoredFire but is not in this frame, so the brush default is expected below.
  EXPECT_FLOAT_EQ(f.fire->speed.Mapped(), 1.6f);
  EXPECT_EQ(f.fire->color1.Get(), 0x00FFFFu);
  EXPECT_EQ(f.fire->density.Get(), 100u);
  // 93 is the fire brush's own default pattern. A 7 here would mean that the layer's original
  // brush had been kept.
  EXPECT_EQ(f.fire->patternImage.value, (FileLinkValue{u"common_res.dll", 93}));
}

}  // namespace
}  // namespace saverloom
