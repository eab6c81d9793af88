// Sprite particle systems at 1920 x 1080, headless: the frame cost of 1 000 and 10 000 sprites
// of one system and of a glowing discharge, each against the bare picture frame of the same
// scene without the effect. Counters: ratio_to_bare (frame time / bare frame time) and, for
// the sprite runs, us_per_sprite (the extra time per sprite, which should not grow with the count).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "scene/document.h"
#include "scene/json_read_archive.h"
#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/texture_codecs.h"
#include "params/random.h"
#include "scene/scene_player.h"

namespace {

using namespace saverloom;
using json = nlohmann::ordered_json;

// Builds a one-slide show in memory, a full-size picture with or without a sprite effect, and
// plays it on a headless device. The effect benchmarks run two players side by side, one with the
// effect and one with an empty effect list, and turn the two mean frame times into a ratio. The
// ratios collect in a shared map, which main prints once the benchmarks have run.
constexpr uint32_t kWidth = 1920, kHeight = 1080;

std::vector<uint8_t> Png(uint32_t w, uint32_t h, bool soft) {
  std::vector<uint32_t> argb(static_cast<size_t>(w) * h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      if (soft) {  // a round spot fading out
        const float dx = (x + 0.5f) / w - 0.5f, dy = (y + 0.5f) / h - 0.5f;
        // Alpha is 1 - 8r², with r the distance from the middle as a share of the side: 0.5 at r =
        // 0.25 and zero from about 0.354 on. The clamp keeps the corners from going negative
        // before the cast to unsigned.
        const float a = std::max(0.0f, 1.0f - 4.0f * (dx * dx + dy * dy) * 2.0f);
        argb[y * w + x] = (static_cast<uint32_t>(a * 255.0f) << 24) | 0xFFFFFF;
      } else {  // a picture with some structure
        argb[y * w + x] = 0xFF000000 | ((x * 255 / w) << 16) | ((y * 255 / h) << 8) | ((x ^ y) & 0x3F);
      }
    }
  }
  return gfx::EncodePng(argb, w, h, soft);
}

std::vector<uint8_t> Scene(const json& effects) {
  json doc = {
      {"show",
       {{"slides",
         {{{"tag", "DS_SlideContainer"},
           {"fields", {{"fadeIn", 1}, {"fadeOut", 1}, {"show", 1000}}},
           {"layer", {{"tag", "DS_2D_Light"}, {"fields", {{"picture", {{"path", "picture.png"}, {"key", 1}}}}}}},
           {"effects", effects},
           {"sounds", json::array()}}}}}},
      {"resources",
       {{"images",
         {{{"path", "picture.png"}, {"key", 1}, {"files", {"picture.png"}}},
          {{"path", "sprite.png"}, {"key", 2}, {"files", {"sprite.png"}}}}}}}};
  // Both pictures go into every document, also the bare one, so two scenes differ only in their
  // effects list.
  const std::vector<uint8_t> picture = Png(kWidth, kHeight, false), sprite = Png(32, 32, true);
  Document document = DocumentFromJson(doc, [&](const std::string& name) { return name == "picture.png" ? picture : sprite; });
  return SaveDocument(document);
}

// Returns an array because Scene() uses the value as the slide's whole effects list. The image's
// path and key must match the sprite entry in Scene()'s resources.
json Sprites(int count) {
  json e = {{"tag", "DS_SparkleConstructor"},
            {"fields", {{"particleCount", count}, {"baseSize", 24}, {"twinkleRate", 1.0}, {"blendMode", 1},
                        {"image", {{"path", "sprite.png"}, {"key", 2}}}}}};
  return json::array({e});
}

json Discharge() {
  json e = {{"tag", "DS_DischargeFXConstructor"},
            {"fields", {{"particleCount", 24}, {"baseSize", 60},
                        {"startPoint", {{"x", 200.0}, {"y", 800.0}, {"z", 0.0}}},
                        {"endPoint", {{"x", 1700.0}, {"y", 250.0}, {"z", 0.0}}}}}};
  return json::array({e});
}

// Plays a scene and times its frames (each read back, so the software rasteriser has finished).
class Player {
 public:
  explicit Player(const std::vector<uint8_t>& document) {
    gfx::PresentParams params;
    params.back_buffer_width = kWidth;
    params.back_buffer_height = kHeight;
    std::string error;
    device_ = gfx::CreateHeadlessDevice(params, &error);
    // Without a device player_ stays null and ok() is false, so callers must check ok() before
    // calling Frame().
    if (!device_) return;
    // A fresh unit: its generator starts where a fresh process's would.
    player_ = std::make_unique<ScenePlayer>(*device_, document, std::span<const uint8_t>{}, ScenePlayer::Options{});
    player_->Select();
    // The first call draws the loading picture and the second does the load, so the phase is not
    // Playing before both have run.
    player_->DrawFrame(0);
    player_->DrawFrame(0);
    for (int i = 0; i < 5; ++i) Frame();  // warm up: buffers, programs, targets
  }
  bool ok() const { return player_ && player_->phase() == ScenePlayer::Phase::Playing; }
  // Two players take turns in RunAgainstBare, each on a device of its own, so Select() is repeated
  // before every draw.
  void Frame() {
    player_->Select();
    player_->DrawFrame(t_ += 0.03f);
    device_->Present();
    // The read-back counts in the time of both scenes: it pulls their ratio towards 1 but cancels
    // out in the difference behind us_per_sprite.
    device_->ReadSurface(*device_->GetBackBuffer(), &pixels_);
  }
  double SecondsPerFrame(int frames) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) Frame();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / frames;
  }

 private:
  // Declared before player_, which was built on a reference to this device, so that the player is
  // destroyed first.
  std::unique_ptr<gfx::Device> device_;
  std::unique_ptr<ScenePlayer> player_;
  std::vector<uint32_t> pixels_;
  float t_ = 0;
};

std::map<std::string, double>& Ratios() {
  static std::map<std::string, double> ratios;
  return ratios;
}

// Both players load and warm up before the timing loop, so only frames are measured. A sprites
// value of 0 leaves out the us_per_sprite counter.
void RunAgainstBare(benchmark::State& state, const std::vector<uint8_t>& document, const std::string& name, int sprites) {
  Player player(document);
  Player bareScene(Scene(json::array()));
  if (!player.ok() || !bareScene.ok()) {
    state.SkipWithError("the scene did not play");
    return;
  }
  // The bare frame is timed between the measured frames, so both see the same machine load.
  double total = 0, bareTotal = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    player.Frame();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The pause keeps the bare frame out of the time the library reports; the counters rest on the
    // two totals kept here.
    state.PauseTiming();
    bareTotal += bareScene.SecondsPerFrame(1);
    state.ResumeTiming();
  }
  const double perFrame = total / static_cast<double>(state.iterations());
  const double bare = bareTotal / static_cast<double>(state.iterations());
  state.counters["ratio_to_bare"] = perFrame / bare;
  state.counters["bare_ms"] = bare * 1000.0;
  // With 15 ms against a bare 5 ms and 1000 sprites, this gives 10 us per sprite.
  if (sprites > 0) state.counters["us_per_sprite"] = (perFrame - bare) * 1e6 / sprites;
  // The library may call a benchmark several times while it settles the iteration count; each run
  // overwrites the entry, so the last one is printed.
  Ratios()[name] = perFrame / bare;
}

void BM_BareFrame(benchmark::State& state) {
  Player player(Scene(json::array()));
  if (!player.ok()) {
    state.SkipWithError("the scene did not play");
    return;
  }
  for (auto _ : state) player.Frame();
}
// Wall time is used because the calling thread's CPU time would miss work the rasteriser does on
// other threads.
BENCHMARK(BM_BareFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sprites(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  RunAgainstBare(state, Scene(Sprites(count)), std::to_string(count) + " sprites", count);
}
BENCHMARK(BM_Sprites)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GlowingDischarge(benchmark::State& state) {
  RunAgainstBare(state, Scene(Discharge()), "glowing discharge", 0);
}
BENCHMARK(BM_GlowingDischarge)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nFrame time against the bare picture frame (1920 x 1080):\n");
  // Benchmarks that were filtered out or skipped have no entry and so no line here.
  for (const auto& [name, ratio] : Ratios()) std::printf("  %-18s %.2f x\n", name.c_str(), ratio);
  return 0;
}
