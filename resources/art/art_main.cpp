// content-art: writes every registered item (see art_registry.h), then a stamp file listing them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "art_registry.h"

namespace art {

// Holds the list that the SL_ART_ITEM registrations fill before main starts, then walks it to
// write each file below the output directory. The list is a function-local static, so it exists
// whichever source file registers first. The PNG helpers refuse a value count that does not fit
// the picture's size. The first failed item ends the run, so the stamp is written only after all
// items succeeded.
std::vector<ArtItem>& Items() {
  static std::vector<ArtItem> items;
  return items;
}

namespace {
// Rounds to the nearest level: 0.5 gives 127.5 + 0.5, cut to 128, and 1.0 gives 255.
std::vector<uint8_t> ToBytes(const std::vector<float>& values) {
  std::vector<uint8_t> bytes(values.size());
  // A NaN (a degenerate pixel of a generator) is written as 0, as it always was.
  for (size_t i = 0; i < values.size(); ++i)
    bytes[i] = values[i] == values[i] ? static_cast<uint8_t>(mv::clamp01(values[i]) * 255.0f + 0.5f) : 0;
  return bytes;
}
}  // namespace

bool WriteGreyPng(const std::string& path, int w, int h, const std::vector<float>& grey) {
  return grey.size() == static_cast<size_t>(w) * h && mv::write_png(path, w, h, 1, ToBytes(grey));
}

bool WriteRgbaPng(const std::string& path, int w, int h, const std::vector<float>& rgba) {
  return rgba.size() == static_cast<size_t>(w) * h * 4 && mv::write_png(path, w, h, 4, ToBytes(rgba));
}

}  // namespace art

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "--out") {
    std::fputs("usage: content-art --out DIR\n", stderr);
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path out = argv[2];
  std::string listing;
  for (const art::ArtItem& item : art::Items()) {
    const fs::path folder = out / item.folder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path path = folder / item.name;
    if (!item.write(path.string())) {
      std::fprintf(stderr, "content-art: could not write %s\n", path.c_str());
      return 1;
    }
    listing += std::string(item.folder) + "/" + item.name + "\n";
  }
  std::ofstream stamp(out / "content-art.stamp", std::ios::trunc);
  stamp << listing;
  // The stream also tests false if the stamp could not be opened, so that case returns 1 too.
  return stamp.flush() ? 0 : 1;
}
