#include "support/document_fixtures.h"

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

}  // namespace saverloom::test
