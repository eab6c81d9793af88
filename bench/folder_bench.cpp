// The picture-folder show: the time from the folder's name to the first frame drawn, and the
// process's memory after several slides, for a folder of 4 and one of 10 000 pictures
// (1024 x 768 JPEGs, or JPEG, PNG, WebP and HEIC photos in turn; made once under the system's
// temporary folder).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/texture_codecs.h"
#include "playback/picture_folder.h"
#include "scene/scene_player.h"

namespace saverloom {
namespace {

namespace fs = std::filesystem;

// A folder of `count` pictures, all JPEGs or the four kinds in turn; the files are written once
// and kept for later runs.
std::string PictureFolderOf(int count, bool mixed) {
  char name[64];
  std::snprintf(name, sizeof name, "saverloom-folder-bench-%d%s", count, mixed ? "-mixed" : "");
  const fs::path dir = fs::temp_directory_path() / name;
  if (fs::exists(dir / "done")) return dir.string();
  fs::create_directories(dir);
  constexpr uint32_t kWidth = 1024, kHeight = 768;
  std::vector<uint32_t> pixels(kWidth * kHeight);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) pixels[y * kWidth + x] = 0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8;
  }
  struct Kind {
    const char* extension;
    std::vector<uint8_t> bytes;
  };
  std::vector<Kind> kinds = {{"jpg", gfx::EncodeJpeg(pixels, kWidth, kHeight, 85)}};
  if (mixed) {
    kinds.push_back({"png", gfx::EncodePng(pixels, kWidth, kHeight, false)});
    kinds.push_back({"webp", gfx::EncodeWebp(pixels, kWidth, kHeight, 85)});
    kinds.push_back({"heic", gfx::EncodeHeif(pixels, kWidth, kHeight, gfx::HeifCodec::Hevc, 85)});
  }
  for (int i = 0; i < count; ++i) {
    const Kind& kind = kinds[static_cast<size_t>(i) % kinds.size()];
    std::snprintf(name, sizeof name, "%d/p%d.%s", i / 500, i, kind.extension);
    const fs::path file = dir / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(kind.bytes.data()), static_cast<std::streamsize>(kind.bytes.size()));
  }
  std::ofstream(dir / "done") << "";
  return dir.string();
}

double ResidentMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

// One iteration: list the folder, load, draw the first frame; then (untimed) five slides on.
void BM_FolderStart(benchmark::State& state) {
  const std::string root = PictureFolderOf(static_cast<int>(state.range(0)), state.range(1) != 0);
  gfx::PresentParams params;
  params.back_buffer_width = 1280;
  params.back_buffer_height = 720;
  std::string error;
  auto device = gfx::CreateHeadlessDevice(params, &error);
  if (!device) {
    state.SkipWithError(("no OpenGL device: " + error).c_str());
    return;
  }
  double resident = 0;
  for (auto _ : state) {
    PictureFolder folder;
    if (!ListPictureFolder(root, FolderOrder::Shuffled, 1, &folder, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    ScenePlayer::Options options;
    options.folder = &folder;
    ScenePlayer player(*device, {}, {}, options);
    player.Select();
    player.DrawFrame(0);
    player.DrawFrame(0);
    player.DrawFrame(0.03f);
    device->Present();
    state.PauseTiming();
    for (int slide = 1; slide <= 5; ++slide) player.DrawFrame(static_cast<float>(slide) * 14.1f);
    resident = ResidentMegabytes();
    state.ResumeTiming();
  }
  state.counters["resident_MB"] = resident;
}
BENCHMARK(BM_FolderStart)
    ->ArgNames({"pictures", "mixed"})
    ->ArgsProduct({{4, 10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace saverloom

BENCHMARK_MAIN();
