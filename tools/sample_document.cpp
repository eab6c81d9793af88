// `make-sample -o FILE`: a small document of our own, written through the same
// field visits the player reads with.
#include <cstdio>
#include <fstream>

#include "scene/document.h"
#include "tool_commands.h"

namespace saverloom::tool {
namespace {

// A small 24-bit BMP with a vertical gradient, so the sample carries a real picture.
std::vector<uint8_t> GradientBmp(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  // BMP rows are padded to a multiple of four bytes: a width of 3 needs 9 bytes and takes 12,
  // while 64 needs 192 and takes just that.
  const int rowBytes = (width * 3 + 3) & ~3;
  const uint32_t pixelBytes = static_cast<uint32_t>(rowBytes * height);
  // The pixels start after 54 bytes of headers. Zero filling also settles the row padding and each
  // header field not set below.
  std::vector<uint8_t> out(54 + pixelBytes, 0);
  auto put32 = [&out](size_t at, uint32_t v) {
    // Writes the lowest byte first, as BMP requires, whatever the byte order of the machine.
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, static_cast<uint32_t>(out.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  out[26] = 1;
  out[28] = 24;
  put32(34, pixelBytes);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // A positive height means rows are stored bottom up, so y = 0 is the black bottom row. At y
      // = 24 of 48 the factor is 0.5, and a red of 240 becomes 120.
      const float f = static_cast<float>(y) / static_cast<float>(height);
      uint8_t* p = &out[54 + y * rowBytes + x * 3];
      // BMP stores 24-bit pixels as blue, green, red.
      p[0] = static_cast<uint8_t>(b * f);
      p[1] = static_cast<uint8_t>(g * f);
      p[2] = static_cast<uint8_t>(r * f);
    }
  }
  return out;
}

}  // namespace

int MakeSample(const std::vector<std::string>& args) {
  if (args.size() != 2 || args[0] != "-o") {
    std::fputs("usage: saverloom-tool make-sample -o FILE\n", stderr);
    return 2;
  }
  Document document;
  struct SlideEntry {
    const char16_t* name;
    const char16_t* picture;
    int pan;
    uint8_t r, g, b;
  };
  const SlideEntry entries[] = {
      {u"Dawn over the lake", u"sample/dawn.bmp", 1, 240, 170, 90},
      {u"Misty forest", u"sample/forest.bmp", 0, 90, 200, 120},
      {u"Night sky", u"sample/night.bmp", 1, 60, 80, 220},
  };
  int64_t key = 1;
  for (const auto& entry : entries) {
    auto slide = std::make_unique<DS_SlideContainer>();
    slide->name.Ref() = entry.name;
    slide->fadeInSeconds.Ref() = 2;
    slide->fadeOutSeconds.Ref() = 2;
    slide->showSeconds.Ref() = 8;
    slide->duration.SetValue(1200);
    // The path and key together identify the picture. The same pair must index imageFiles below,
    // so `key` may only grow after both uses.
    slide->layer->picture.value = {entry.picture, key};
    slide->layer->camera.panEnabled.Ref() = entry.pan;
    ModuleFileData frame;
    frame.path = entry.picture;
    frame.data = GradientBmp(64, 48, entry.r, entry.g, entry.b);
    document.resources->imageFiles[{entry.picture, key}] = {frame};
    ++key;
    document.show->slides.push_back(std::move(slide));
  }
  auto track = std::make_unique<DS_AudioFile>();
  track->name = u"Mistvale theme";
  // Only a path is set for the track; unlike the pictures, no bytes are added here.
  track->file.path = u"sample/theme.mp3";
  document.show->audioFiles.push_back(std::move(track));

  const std::vector<uint8_t> bytes = SaveDocument(document);
  std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // One test covers both a failed open and a failed write, since the stream keeps its error state.
  if (!out) {
    std::fprintf(stderr, "saverloom-tool: cannot write \"%s\"\n", args[1].c_str());
    return 1;
  }
  return 0;
}

}  // namespace saverloom::tool
