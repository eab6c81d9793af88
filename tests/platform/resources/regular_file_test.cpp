// Reading a named file: only a regular file and only up to the size limit, also when the file
// changes size while it is read (the read loop both back-ends share).
#include "platform/resources/regular_file.h"

#include <algorithm>
#include <cstdint>

#include "platform/resources/regular_file_read.h"
#include "resources_test_support.h"

namespace saverloom::resources::testing {
namespace {

// A file whose size the system gave as `stated`, holding `actual` bytes, read `chunk` at a time;
// failing with "gone" after `failAfter` bytes.
struct FakeFile {
  uint64_t stated;
  size_t actual;
  size_t chunk = 3;
  size_t failAfter = SIZE_MAX;
  size_t at = 0;

  ReadSome Reader() {
    return [this](uint8_t* into, size_t capacity, std::string* why) -> int64_t {
      if (at >= failAfter) {
        *why = "gone";
        return -1;
      }
      const size_t n = std::min({capacity, chunk, actual - at});
      for (size_t i = 0; i < n; ++i) into[i] = static_cast<uint8_t>('a' + (at + i) % 26);
      at += n;
      return static_cast<int64_t>(n);
    };
  }
};

TEST(ReadToLimitTest, ReadsWhatIsThereUpToTheLimit) {
  struct Case {
    const char* what;
    FakeFile file;
    uint64_t limit;
    bool ok;
    size_t size;
    const char* error;
  };
  const Case cases[] = {
      {"as stated", {10, 10}, 16, true, 10, ""},
      {"empty", {0, 0}, 16, true, 0, ""},
      {"shrank while read", {10, 4}, 16, true, 4, ""},
      {"grew while read, within the limit", {4, 12}, 16, true, 12, ""},
      {"grew to the limit exactly", {4, 16}, 16, true, 16, ""},
      {"grew beyond the limit", {4, 17}, 16, false, 0, "is larger than 16 bytes"},
      {"stated beyond the limit", {3u << 20, 0}, 2u << 20, false, 0, "is larger than 2 MiB"},
      {"a read fails", {10, 10, 3, 6}, 16, false, 0, "gone"},
      {"the probe past the limit fails", {16, 16, 16, 16}, 16, false, 0, "gone"},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> out = {1, 2, 3};
    std::string error;
    EXPECT_EQ(ReadToLimit(c.file.stated, c.limit, c.file.Reader(), &out, &error), c.ok);
    EXPECT_EQ(error, c.error);
    ASSERT_EQ(out.size(), c.size);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 'a' + i % 26) << i;
  }
}

TEST(ReadToLimitTest, LimitsAreNamedInTheirLargestWholeUnit) {
  EXPECT_EQ(LargerThanText(kMaxDocumentBytes), "is larger than 1 GiB");
  EXPECT_EQ(LargerThanText(uint64_t{3} << 20), "is larger than 3 MiB");
  EXPECT_EQ(LargerThanText((uint64_t{1} << 20) + 1), "is larger than 1048577 bytes");
  EXPECT_EQ(LargerThanText(1000), "is larger than 1000 bytes");
}

// The system's own back-end: a file, a folder, a file too large, a missing file.
TEST(ReadRegularFileTest, ReadsOnlyARegularFileWithinTheLimit) {
  TempDir dir;
  const auto file = dir.path() / "scene.sld";
  WriteFile(file, Bytes("twelve bytes"));
  std::vector<uint8_t> out;
  std::string error;
  ASSERT_TRUE(ReadRegularFile(file.string(), 64, &out, &error)) << error;
  EXPECT_EQ(out, Bytes("twelve bytes"));

  EXPECT_FALSE(ReadRegularFile(file.string(), 11, &out, &error));
  EXPECT_EQ(error, "is larger than 11 bytes");
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(ReadRegularFile(dir.path().string(), 64, &out, &error));
  EXPECT_EQ(error, "is a folder");
  error.clear();
  EXPECT_FALSE(ReadRegularFile((dir.path() / "missing.sld").string(), 64, &out, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace saverloom::resources::testing
