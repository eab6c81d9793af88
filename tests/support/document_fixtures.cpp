/*
 * Moves objects between their framed bytes, their JSON view and hand-built frames, so that
 * document tests can compare the three. ExpectLightLayout ties the helpers together: it reads a
 * hand-written frame, runs the case's own checks, writes the object back, repeats the round trip
 * and compares the JSON fields. Failures are recorded as test failures, and a failed ASSERT leaves
 * only the helper it is in, not the calling test.
 */
#include "support/document_fixtures.h"

#include "effect/effect_bases.h"

namespace saverloom::test {

std::vector<uint8_t> WriteFramed(DS_IOF_Item& object) {
  DS_IOF_W out;
  object.Save(out);
  return out.Take();
}

nlohmann::ordered_json ObjectJson(DS_IOF_Item& object) {
  JsonWriteArchive archive;
  ds_string tag = FromUtf8(object.Tag());
  uint32_t version = object.CurrentVersion();
  archive.BeginObject("object", tag, version, version);
  // Visits the fields at the class's newest version, whatever version the object was loaded from.
  // The "object" key is only a wrapper, removed on return.
  object.Visit(archive, version);
  archive.EndObject();
  return archive.Take()["object"];
}

void ReadInto(DS_IOF_Item& object, std::span<const uint8_t> bytes) {
  ResourceBuffer buffer(bytes);
  DS_IOF_R<ResourceBuffer> stream(buffer);
  BinaryReadArchive archive(stream);
  VisitMember(archive, nullptr, object);
  EXPECT_EQ(buffer.Remaining(), 0u) << "bytes left after the object";
}

FrameBuilder& FrameBuilder::DefaultTimeLine() {
  Tag("DS_TimeLineControl", 1);
  Int(0).Int(0).UInt(100).UInt(100).UInt(100).UInt(100).UInt(50).UInt(50);
  out_.WriteULong(0);
  return *this;
}

FrameBuilder& FrameBuilder::EffectBase(const ds_string& name) {
  Tag("DS_ABObj_Constructor", 2);
  String(name);
  return DefaultTimeLine();
}

FrameBuilder& LayerBase(FrameBuilder& b) {
  return b.Tag("DS_2D_Light", 3)
      .Link(u"slide.jpg", 4242)
      .Tag("DSM_Camera", 2)
      .Int(1)
      .UInt(150)
      .UInt(75)
      .Link(u"border.png", 17);
}

void ExpectLayerBase(const DS_2D_Light& layer) {
  EXPECT_EQ(layer.picture.value, (FileLinkValue{u"slide.jpg", 4242}));
  EXPECT_EQ(layer.camera.panEnabled.Get(), 1);
  EXPECT_FLOAT_EQ(layer.camera.zoom.Mapped(), 1.5f);
  // The raw 75 maps to 1.5 here while zoom reaches 1.5 from 150, so the two fields use different
  // scales.
  EXPECT_FLOAT_EQ(layer.camera.speed.Mapped(), 1.5f);
  EXPECT_EQ(layer.camera.borderImage.value, (FileLinkValue{u"border.png", 17}));
}

void ExpectLightLayout(const LightCase& c) {
  const std::vector<uint8_t> bytes = c.frame();
  auto layer = ReadFramed<DS_2D_Light>(bytes);
  ASSERT_TRUE(layer);
  EXPECT_STREQ(layer->Tag(), c.tag);
  // The frame must be written in the newest layout; otherwise the byte comparison below could not
  // hold, as saving uses the newest version.
  EXPECT_EQ(layer->loadedVersion, layer->CurrentVersion());
  c.check(*layer);
  EXPECT_EQ(WriteFramed(*layer), bytes);
  ExpectRoundTrip<DS_2D_Light>(*layer);
  const auto view = ObjectJson(*layer);
  EXPECT_EQ(view["tag"], c.tag);
  ExpectFields(view["fields"], c.fields);
  const ds_string tag = FromUtf8(c.tag);
  EXPECT_EQ(ClassRegistry<DS_ABObj_Constructor>::Instance().Find(tag), nullptr);
}

void ExpectFields(const nlohmann::ordered_json& actual, const nlohmann::ordered_json& expected) {
  for (const auto& [key, value] : expected.items()) {
    ASSERT_TRUE(actual.contains(key)) << "missing field " << key;
    // An object with a "path" is a file link and is compared whole. Other objects are compared by
    // the expected keys alone, so extra fields in the view are allowed.
    if (value.is_object() && !value.contains("path")) {
      ExpectFields(actual[key], value);  // a member object: its own fields
    } else if (value.is_number_float()) {
      EXPECT_NEAR(actual[key].get<double>(), value.get<double>(), 1e-5) << key;
    } else {
      EXPECT_EQ(actual[key], value) << key;
    }
  }
}

}  // namespace saverloom::test
