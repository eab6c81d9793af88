// Helpers for document tests: write an object's frame, read it back through a
// registry or at a fixed place, and look at its JSON view.
#pragma once

#include "drawing/unit_context.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <nlohmann/json.hpp>
#include <span>
#include <vector>

#include "document/class_registry.h"
#include "scene/json_archive.h"
#include "document/stream.h"
#include "drawing/image_layer.h"
#include "drawing/layer_globals.h"

namespace saverloom::test {

// The object's whole frame (tag, newest version, fields) as the writer produces it.
std::vector<uint8_t> WriteFramed(DS_IOF_Item& object);

// The JSON view of one object: {"tag", "version", "fields", ...}.
nlohmann::ordered_json ObjectJson(DS_IOF_Item& object);

// Reads one framed object through Base's registry and checks that every byte was used.
template <class Base>
std::unique_ptr<Base> ReadFramed(std::span<const uint8_t> bytes) {
  ResourceBuffer buffer(bytes);
  DS_IOF_R<ResourceBuffer> stream(buffer);
  BinaryReadArchive archive(stream);
  std::unique_ptr<Base> object;
  VisitObject(archive, nullptr, object);
  EXPECT_EQ(buffer.Remaining(), 0u) << "bytes left after the object";
  return object;
}

// Reads a frame into an existing object at a fixed place (tag not examined).
void ReadInto(DS_IOF_Item& object, std::span<const uint8_t> bytes);

// Writes, reads back through Base's registry and writes again: the bytes must agree,
// and the object read back must have the same class.
template <class Base>
std::unique_ptr<Base> ExpectRoundTrip(DS_IOF_Item& object) {
  const std::vector<uint8_t> first = WriteFramed(object);
  auto back = ReadFramed<Base>(first);
  if (!back) {
    ADD_FAILURE() << "nothing read back for " << object.Tag();
    return back;
  }
  EXPECT_STREQ(back->Tag(), object.Tag());
  EXPECT_EQ(WriteFramed(*back), first) << object.Tag() << " does not write back the bytes it read";
  return back;
}

// Builds a frame by hand, as an older writer would have written it.
class FrameBuilder {
 public:
  explicit FrameBuilder(const char* tag, uint32_t version) { Tag(tag, version); }
  FrameBuilder& Tag(const char* tag, uint32_t version) {
    out_.WriteString(FromUtf8(tag));
    out_.WriteULong(version);
    return *this;
  }
  FrameBuilder& Int(int32_t v) { out_.WriteInt(v); return *this; }
  FrameBuilder& UInt(uint32_t v) { out_.WriteUInt(v); return *this; }
  FrameBuilder& Float(float v) { out_.WriteFloat(v); return *this; }
  FrameBuilder& Bool(bool v) { out_.WriteBool(v); return *this; }
  FrameBuilder& Int64(int64_t v) { out_.WriteInt64(v); return *this; }
  FrameBuilder& String(const ds_string& v) { out_.WriteString(v); return *this; }
  FrameBuilder& Link(const ds_string& path, int64_t key) { return String(path).Int64(key); }
  FrameBuilder& Guid(const saverloom::Guid& g) { out_.WriteGuid(g); return *this; }
  FrameBuilder& File(const FileData& f) { out_.WriteFileData(f); return *this; }
  FrameBuilder& Bytes(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) out_.WriteChar(b);
    return *this;
  }
  // The default time line, version 1, as the shipped documents store it.
  FrameBuilder& DefaultTimeLine();
  // The "DS_ABObj_Constructor" part with a name and the default time line.
  FrameBuilder& EffectBase(const ds_string& name);
  const std::vector<uint8_t>& bytes() const { return out_.bytes(); }

 private:
  DS_IOF_W out_;
};

// The image-layer part every 2D light ends with, at its newest version, and its check.
FrameBuilder& LayerBase(FrameBuilder& b);
void ExpectLayerBase(const DS_2D_Light& layer);

// Every key of `expected` is in `actual` with the same value (floats nearly; member
// objects compared field by field).
void ExpectFields(const nlohmann::ordered_json& actual, const nlohmann::ordered_json& expected);

// One image-layer class's newest stream layout: its hand-written frame, the checks of what
// was read, and the fields its JSON view must show.
struct LightCase {
  const char* tag;
  std::function<std::vector<uint8_t>()> frame;
  std::function<void(DS_2D_Light&)> check;
  nlohmann::ordered_json fields;
};
inline void PrintTo(const LightCase& c, std::ostream* os) { *os << c.tag; }
// Reads the frame through the image-layer registry, checks it, writes back the same bytes,
// and compares the JSON view; then checks the tag is in the image-layer registry only.
void ExpectLightLayout(const LightCase& c);

// A display unit for descriptions and runtimes under test: a view of the given size, no
// device and no resource table unless one is given.
class TestUnit {
 public:
  TestUnit(float width, float height, DS_DocResManager* table = nullptr) {
    unit_.globals.width = width;
    unit_.globals.height = height;
    unit_.resources = table;
  }
  TestUnit(const TestUnit&) = delete;
  TestUnit& operator=(const TestUnit&) = delete;
  UnitContext& unit() { return unit_; }
  LayerGlobals& view() { return unit_.globals; }

 private:
  UnitContext unit_;
};

}  // namespace saverloom::test
