// Helpers of the module-resource tests: a private temporary folder and small file I/O.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/resources/module_archive.h"
#include "support/test_env.h"

namespace saverloom::resources::testing {

// A folder of its own under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    path_ = saverloom::test::MakeTempDir("saverloom-resources-");
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor. An empty
    // path means there is no folder to remove.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  // Of two objects with one path, the first to go would remove the folder the other still uses.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The terminating zero of a literal is not included, and a literal is cut at its first NUL.
inline std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> Archive(const std::vector<ArchiveInput>& inputs) {
  std::vector<uint8_t> bytes;
  std::string error;
  // A refused write marks the test as failed but does not end it, so the caller still gets
  // whatever bytes holds.
  EXPECT_TRUE(WriteArchive(inputs, &bytes, &error)) << error;
  return bytes;
}

}  // namespace saverloom::resources::testing
