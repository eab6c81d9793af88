// The built-in scene: the whole load (document, device objects, instantiation) and
// the cost of one frame at 1920 x 1080 (picture, borders, fade), headless.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "headless_scene.h"
#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/resources/module_resources.h"
#include "scene/scene_player.h"

namespace {

using namespace saverloom;


std::vector<uint8_t> BuiltInScene() {
  auto bytes = resources::ProgramModule().Find("DDS", 107);
  return bytes ? std::vector<uint8_t>(bytes->begin(), bytes->end()) : std::vector<uint8_t>{};
}

std::unique_ptr<gfx::Device> MakeDevice(benchmark::State& state) {
  gfx::PresentParams params;
  params.back_buffer_width = 1920;
  params.back_buffer_height = 1080;
  std::string error;
  auto device = gfx::CreateHeadlessDevice(params, &error);
  if (!device) state.SkipWithError(("no OpenGL device: " + error).c_str());
  return device;
}

void BM_LoadBuiltInScene(benchmark::State& state) {
  const auto document = BuiltInScene();
  auto device = MakeDevice(state);
  if (!device) return;
  for (auto _ : state) {
    ScenePlayer player(*device, document, {}, ScenePlayer::Options{});
    player.Select();
    player.DrawFrame(0.0f);  // the loading picture
    player.DrawFrame(0.0f);  // the load
    if (player.phase() != ScenePlayer::Phase::Playing) state.SkipWithError("the scene did not load");
  }
}
BENCHMARK(BM_LoadBuiltInScene)->Unit(benchmark::kMillisecond);

void BM_FrameAt1080p(benchmark::State& state) {
  const auto document = BuiltInScene();
  auto device = MakeDevice(state);
  if (!device) return;
  ScenePlayer player(*device, document, {}, ScenePlayer::Options{});
  player.Select();
  player.DrawFrame(0.0f);
  player.DrawFrame(0.0f);
  if (player.phase() != ScenePlayer::Phase::Playing) {
    state.SkipWithError("the scene did not load");
    return;
  }
  float t = 0.0f;
  std::vector<uint32_t> pixels;
  auto back = device->GetBackBuffer();
  const double cpu0 = bench::ProcessCpuSeconds();
  for (auto _ : state) {
    player.DrawFrame(t += 0.03f);
    device->Present();
    // The read-back waits for the software rasteriser, so the frame is measured, not
    // just queued; BM_ReadBackAt1080p gives the read-back's own share.
    device->ReadSurface(*back, &pixels);
  }
  // The CPU column is the calling thread's; this is every thread's, per frame.
  state.counters["process_cpu_ms_per_frame"] =
      benchmark::Counter(1000.0 * (bench::ProcessCpuSeconds() - cpu0) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FrameAt1080p)->Unit(benchmark::kMillisecond);

void BM_ReadBackAt1080p(benchmark::State& state) {
  auto device = MakeDevice(state);
  if (!device) return;
  auto back = device->GetBackBuffer();
  std::vector<uint32_t> pixels;
  for (auto _ : state) {
    device->Clear(gfx::clear::kTarget, 0xFF000000);
    device->ReadSurface(*back, &pixels);
  }
}
BENCHMARK(BM_ReadBackAt1080p)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
