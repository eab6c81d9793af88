/*
 * Pins the byte layout of the document stream by writing values with DS_IOF_W, reading them back
 * through DS_IOF_R over a ResourceBuffer, and comparing both sides with literal bytes. Written and
 * ReadBack carry the string cases; the other stream tests build their own buffer so they can check
 * how much of it is left. Short input has to end in LoadError. The last two tests cover GUID text
 * and the UTF-8 conversions, which need no stream.
 */
#include <gtest/gtest.h>

#include "document/load_error.h"
#include "document/stream.h"

namespace saverloom {
namespace {

std::vector<uint8_t> Written(const ds_string& text) {
  DS_IOF_W out;
  out.WriteString(text);
  return out.Take();
}

// The target starts as "untouched", so a caller can tell a read that assigned an empty string from
// one that left the target alone.
ds_string ReadBack(const std::vector<uint8_t>& bytes, size_t* consumed = nullptr) {
  ResourceBuffer buffer(bytes);
  DS_IOF_R<ResourceBuffer> in(buffer);
  ds_string out = u"untouched";
  in.ReadString(out);
  if (consumed) *consumed = buffer.Offset();
  return out;
}

struct StringCase {
  size_t units;
  std::vector<uint8_t> prefix;
};

class StringPrefixTest : public testing::TestWithParam<StringCase> {};

TEST_P(StringPrefixTest, UsesTheLengthEscapeForItsSize) {
  const StringCase& c = GetParam();
  const ds_string text(c.units, u'x');
  const auto bytes = Written(text);
  // Fatal on purpose: the next line slices prefix.size() bytes off the front, which needs at least
  // that many to be there.
  ASSERT_EQ(bytes.size(), c.prefix.size() + 2 * c.units);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.prefix.size()), c.prefix);
  size_t consumed = 0;
  const ds_string back = ReadBack(bytes, &consumed);
  EXPECT_EQ(consumed, bytes.size());
  // A stored length of 0 leaves the caller's string as it was; it does not clear it.
  EXPECT_EQ(back, c.units == 0 ? u"untouched" : text);
}

// After FF FE FF comes the length in units: one byte up to 254, then FF and 16 bits, then FF FF FF
// and 32 bits. Each limit is tested on both sides, since the all-ones value is the escape: 255 is
// written FF FF 00, and 65535 moves on to the 32-bit form.
INSTANTIATE_TEST_SUITE_P(
    Lengths, StringPrefixTest,
    testing::Values(StringCase{0, {0xFF, 0xFE, 0xFF, 0x00}},
                    StringCase{7, {0xFF, 0xFE, 0xFF, 0x07}},
                    StringCase{254, {0xFF, 0xFE, 0xFF, 0xFE}},
                    StringCase{255, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00}},
                    StringCase{65534, {0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF}},
                    StringCase{65535, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}}));

TEST(StreamTest, SlideNameHasTheDocumentedBytes) {
  const std::vector<uint8_t> expected = {0xFF, 0xFE, 0xFF, 0x07, 0x53, 0x00, 0x6C, 0x00, 0x69,
                                         0x00, 0x64, 0x00, 0x65, 0x00, 0x20, 0x00, 0x30, 0x00};
  EXPECT_EQ(Written(u"Slide 0"), expected);
}

TEST(StreamTest, EmbeddedNulCutsTheTextButTheWholeLengthIsConsumed) {
  // Length 3 covers the units 'a', NUL and 'b', so the string ends at 4 + 3 x 2 = 10 bytes; the
  // trailing 0x7A must stay unread.
  const std::vector<uint8_t> bytes = {0xFF, 0xFE, 0xFF, 0x03, 'a', 0, 0, 0, 'b', 0, 0x7A};
  size_t consumed = 0;
  EXPECT_EQ(ReadBack(bytes, &consumed), u"a");
  EXPECT_EQ(consumed, 10u);
}

TEST(StreamTest, BoolIsAnyNonZeroByte) {
  const std::vector<uint8_t> bytes = {0x02, 0x00};
  ResourceBuffer buffer(bytes);
  DS_IOF_R<ResourceBuffer> in(buffer);
  // Each flag starts as the opposite of what its byte gives, so a read that did nothing would
  // fail.
  bool a = false, b = true;
  in.ReadBool(a).ReadBool(b);
  EXPECT_TRUE(a);
  EXPECT_FALSE(b);
}

TEST(StreamTest, PrimitivesRoundTripLittleEndian) {
  DS_IOF_W out;
  out.WriteInt(-2).WriteUInt(0xDEADBEEF).WriteInt64(-5'000'000'000LL).WriteFloat(1.5f);
  out.WriteIntPair(Point{-3, 4}).WriteULong(7).WriteChar(0xAB);
  const auto bytes = out.Take();
  // Index 4 is the first byte of the unsigned value, right after the four bytes of WriteInt.
  EXPECT_EQ(bytes[4], 0xEF);  // low byte first
  ResourceBuffer buffer(bytes);
  DS_IOF_R<ResourceBuffer> in(buffer);
  int32_t i;
  uint32_t u, ul;
  int64_t l;
  float f;
  Point p;
  uint8_t c;
  in.ReadInt(i).ReadUInt(u).ReadInt64(l).ReadFloat(f).ReadIntPair(p).ReadULong(ul).ReadChar(c);
  EXPECT_EQ(i, -2);
  EXPECT_EQ(u, 0xDEADBEEF);
  EXPECT_EQ(l, -5'000'000'000LL);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(p, (Point{-3, 4}));
  EXPECT_EQ(ul, 7u);
  EXPECT_EQ(c, 0xAB);
  // Nothing left over shows that each read takes as many bytes in total as the writes gave.
  EXPECT_EQ(buffer.Remaining(), 0u);
}

TEST(StreamTest, FileDataOfSizeZeroReadsOnlySizeAndPath) {
  DS_IOF_W out;
  out.WriteUInt(0).WriteString(u"C:\\pictures\\a.jpg");
  const auto bytes = out.Take();
  ResourceBuffer buffer(bytes);
  DS_IOF_R<ResourceBuffer> in(buffer);
  FileData file;
  in.ReadFileData(file);
  EXPECT_TRUE(file.data.empty());
  EXPECT_EQ(file.path, u"C:\\pictures\\a.jpg");
  EXPECT_EQ(buffer.Remaining(), 0u);
}

TEST(StreamTest, ModuleFileDataFromDiskHasNumberZeroAndNoModule) {
  ModuleFileData record;
  record.path = u"D:\\art\\lake.png";
  record.data = {1, 2, 3};
  DS_IOF_W out;
  out.WriteModuleFileData(record);
  // An empty module still costs its 4-byte string prefix. With the 15-unit path the record is 4 +
  // 4 + 4 + 3 + 4 + 30 = 49 bytes.
  const auto bytes = out.Take();
  // number (4), empty module (4), size (4), three bytes, then the path.
  EXPECT_EQ(bytes.size(), 4u + 4u + 4u + 3u + 4u + 2u * record.path.size());
  ResourceBuffer buffer(bytes);
  DS_IOF_R<ResourceBuffer> in(buffer);
  ModuleFileData back;
  in.ReadModuleFileData(back);
  EXPECT_EQ(back, record);
}

struct ShortRead {
  const char* what;
  std::vector<uint8_t> bytes;
};

class ShortReadTest : public testing::TestWithParam<ShortRead> {};

TEST_P(ShortReadTest, ThrowsInsteadOfReadingPastTheEnd) {
  const auto& c = GetParam();
  ResourceBuffer buffer(c.bytes);
  DS_IOF_R<ResourceBuffer> in(buffer);
  ds_string s;
  FileData f;
  try {
    // The label picks the reader; a label other than "string" or "file" falls through to the
    // 64-bit read.
    if (std::string(c.what) == "string") in.ReadString(s);
    else if (std::string(c.what) == "file") in.ReadFileData(f);
    else {
      int64_t v;
      in.ReadInt64(v);
    }
    FAIL() << "no error for " << c.what;
  } catch (const LoadError& e) {
    EXPECT_EQ(e.code(), 0x8200000Bu);
    EXPECT_NE(std::string(e.what()).find("byte offset"), std::string::npos);
  }
}

// In order: a cut-off marker, two units promised but one present, a 32-bit length of 0x7FFFFFFF
// with no text, a data size of 0xFFFFFFFF with three bytes, and seven bytes of an eight-byte
// integer. The huge sizes must fail as short input too.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortReadTest,
    testing::Values(ShortRead{"string", {0xFF, 0xFE}},
                    ShortRead{"string", {0xFF, 0xFE, 0xFF, 0x02, 'a', 0}},
                    ShortRead{"string", {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
                    ShortRead{"file", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}},
                    ShortRead{"int64", {1, 2, 3, 4, 5, 6, 7}}));

struct GuidCase {
  std::u16string text;
  bool valid;
};

// Hex digits are accepted in either case but printed in upper case. The refused texts are empty,
// without braces, with a non-hex Z, and with a D where the first hyphen belongs.
TEST(GuidTest, RegistryFormRoundTripsAndOtherTextGivesZero) {
  const std::vector<GuidCase> cases = {
      {u"{ED1266B8-DFA8-4A29-BD1A-5866F4C3D1A0}", true},
      {u"{ed1266b8-dfa8-4a29-bd1a-5866f4c3d1a0}", true},
      {u"", false},
      {u"ED1266B8-DFA8-4A29-BD1A-5866F4C3D1A0", false},
      {u"{ED1266B8-DFA8-4A29-BD1A-5866F4C3D1AZ}", false},
      {u"{ED1266B8DDFA8-4A29-BD1A-5866F4C3D1A0}", false},
  };
  for (const auto& c : cases) {
    const Guid g = GuidFromString(c.text);
    if (c.valid) {
      EXPECT_EQ(GuidToString(g), u"{ED1266B8-DFA8-4A29-BD1A-5866F4C3D1A0}");
      EXPECT_EQ(g.bytes[0], 0xB8);  // Data1 is little-endian in memory
      EXPECT_EQ(g.bytes[8], 0xBD);  // Data4 keeps its order
    } else {
      EXPECT_EQ(g, Guid{}) << ToUtf8(c.text);
    }
  }
}

TEST(WideStringTest, Utf8ConversionHandlesSurrogatesAndBadInput) {
  // The literal is split after \x9C because a hex escape takes every hex digit that follows, and
  // "be" would be read as part of it.
  EXPECT_EQ(ToUtf8(u"\u00DCber \U0001F600"), "\xC3\x9C" "ber \xF0\x9F\x98\x80");
  EXPECT_EQ(FromUtf8("\xC3\x9C" "ber \xF0\x9F\x98\x80"), u"\u00DCber \U0001F600");
  EXPECT_EQ(ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
  EXPECT_EQ(FromUtf8("a\xFF" "b"), u"a\uFFFDb");
  // A three-byte sequence cut after two bytes gives one U+FFFD for each byte, not one for the
  // whole.
  EXPECT_EQ(FromUtf8("\xE2\x82"), u"\uFFFD\uFFFD");
}

}  // namespace
}  // namespace saverloom
