// What the frame-cost benchmarks share: a headless 1920 x 1080 device playing one document,
// past its first frames, and the CPU time of the whole process.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_backend.h"
#include "scene/scene_player.h"

namespace saverloom::bench {

// Every thread's CPU time: the software rasteriser draws on threads of its own.
inline double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct HeadlessScene {
  std::unique_ptr<gfx::Device> device;  // outlives the player (declared first)
  std::unique_ptr<ScenePlayer> player;
  float t = 0.0f;
  // One frame of the frame loop's 30 ms of show time.
  void Frame() { player->DrawFrame(t += 0.03f); }
};

// The document playing, `warmup` frames in; nothing (and the benchmark skipped with the
// reason) when there is no OpenGL device or the document does not load.
inline std::optional<HeadlessScene> OpenHeadlessScene(benchmark::State& state, const std::vector<uint8_t>& document,
                                                      int placement, int warmup, uint32_t width = 1920,
                                                      uint32_t height = 1080) {
  gfx::PresentParams params;
  params.back_buffer_width = width;
  params.back_buffer_height = height;
  std::string error;
  HeadlessScene scene;
  scene.device = gfx::CreateHeadlessDevice(params, &error);
  if (!scene.device) {
    state.SkipWithError(("no OpenGL device: " + error).c_str());
    return std::nullopt;
  }
  scene.player = std::make_unique<ScenePlayer>(*scene.device, document, std::span<const uint8_t>{},
                                               ScenePlayer::Options{placement});
  scene.player->Select();
  scene.player->DrawFrame(0.0f);
  scene.player->DrawFrame(0.0f);
  if (scene.player->phase() != ScenePlayer::Phase::Playing) {
    state.SkipWithError("the scene did not load");
    return std::nullopt;
  }
  for (int i = 0; i < warmup; ++i) scene.Frame();
  return scene;
}

}  // namespace saverloom::bench
