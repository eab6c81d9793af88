// HEIF pictures for the decoder tests. A libheif with the codec's encoder (Debian's) encodes
// them; one without (the Windows build's decodes only) reads the same picture as a Linux build
// encoded and stored it in tests/data/heif/. With SAVERLOOM_STORE_HEIF=1 an encoding build
// writes what it encoded there.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gfx/texture_codecs.h"

namespace saverloom::test {

inline std::vector<uint8_t> HeifPicture(const std::string& name, const std::vector<uint32_t>& argb, uint32_t width,
                                        uint32_t height, gfx::HeifCodec codec, int quality, int orientation = 1) {
  const std::filesystem::path stored = std::filesystem::path(SAVERLOOM_TESTS_DIR) / "data" / "heif" /
                                       (name + (codec == gfx::HeifCodec::Hevc ? ".heic" : ".avif"));
  std::vector<uint8_t> bytes = gfx::EncodeHeif(argb, width, height, codec, quality, orientation);
  if (bytes.empty()) {
    std::ifstream in(stored, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  if (const char* store = std::getenv("SAVERLOOM_STORE_HEIF"); store && std::string(store) == "1") {
    std::filesystem::create_directories(stored.parent_path());
    std::ofstream(stored, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
  }
  return bytes;
}

}  // namespace saverloom::test
