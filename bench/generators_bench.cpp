// Frame cost of the particle generators at 1920 x 1080, headless: a firework, smoke and a
// lightning bolt each over the bare picture frame, printed as ratios to that frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "headless_scene.h"
#include "scene/document.h"
#include "generators/fireworks.h"
#include "generators/lightning.h"
#include "generators/smoke.h"
#include "platform/gfx/device.h"
#include "platform/gfx/texture_codecs.h"
#include "scene/scene_player.h"

namespace {

using namespace saverloom;

// Wall seconds per frame by effect name, filled by RunFrames and read by main. A repeated run of
// the same benchmark overwrites its entry, so the last one counts.
std::map<std::string, double>& Seconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}

// A soft round spot of w x w pixels, white with falling alpha.
std::vector<uint8_t> SpotPng(uint32_t w) {
  std::vector<uint32_t> pixels(w * w);
  for (uint32_t y = 0; y < w; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // The half pixel measures from pixel centres, which makes the spot symmetric; dx and dy stay
      // between -0.5 and 0.5.
      const float dx = (x + 0.5f) / w - 0.5f, dy = (y + 0.5f) / w - 0.5f;
      // Alpha falls with the square of the distance and reaches 0 at half the width; the max cuts
      // off the corners, where the formula goes negative. For w = 64, the pixel (32, 32) gets
      // alpha 254 and (0, 32) gets 7.
      const float a = std::max(0.0f, 1.0f - 4.0f * (dx * dx + dy * dy));
      // The colour stays white even where alpha is 0, so filtering between pixels does not pull a
      // dark rim into the spot.
      pixels[y * w + x] = (static_cast<uint32_t>(a * 255.0f) << 24) | 0xFFFFFF;
    }
  return gfx::EncodePng(pixels, w, w, true);
}

// An opaque picture whose red follows x and green follows y. The division by w and h keeps each
// below 255, so the shifted values cannot overlap.
std::vector<uint8_t> GradientPng(uint32_t w, uint32_t h) {
  std::vector<uint32_t> pixels(w * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) pixels[y * w + x] = 0xFF000000 | ((x * 255 / w) << 16) | ((y * 255 / h) << 8) | 0x40;
  return gfx::EncodePng(pixels, w, h, false);
}

// One slide of the picture, with the effect when one is given.
std::vector<uint8_t> Scene(std::unique_ptr<DS_ABObj_Constructor> effect) {
  Document document;
  const FileLinkValue picture{u"picture.png", 1};
  ModuleFileData frame;
  frame.path = picture.path;
  frame.data = GradientPng(1920, 1080);
  // The files are stored under the same link values that the slide and the generator refer to. The
  // spot is stored in the bare run as well, so the documents differ only in their effect.
  document.resources->imageFiles[picture] = {frame};
  const FileLinkValue spot{u"spot.png", 2};
  frame.path = spot.path;
  frame.data = SpotPng(64);
  document.resources->imageFiles[spot] = {frame};
  auto slide = std::make_unique<DS_SlideContainer>();
  // Far longer than a run at 0.03 s a frame needs, so the slide does not change while it is being
  // timed.
  slide->showSeconds.Ref() = 1000;
  slide->fadeInSeconds.Ref() = 0;
  slide->layer->picture.value = picture;
  if (effect) {
    // Only effects derived from DS_TexParticleGenerator take a particle image; for others the cast
    // gives null and they stay as built. The link repeats the path and number of the spot stored
    // above. This has to come before the move, which empties the pointer.
    if (auto* generator = dynamic_cast<DS_TexParticleGenerator*>(effect.get())) generator->images = {DS_ImageFileLink(spot.path, 2)};
    slide->effectDescriptions.push_back(std::move(effect));
  }
  document.show->slides.push_back(std::move(slide));
  return SaveDocument(document);
}

// Each of these three functions builds a new description per call, because RunFrames takes
// ownership and the library may run a benchmark more than once.
std::unique_ptr<DS_ABObj_Constructor> Firework() {
  auto f = std::make_unique<DS_FireworkSimple>();
  f->launchRate.Ref() = 400;
  f->sparkSize.Ref() = 14;
  f->sparkSpeed.SetValue(60);
  f->speed.SetValue(50);
  f->origin.Ref() = {960, 400, 0};
  f->timeLine.mode.Ref() = 1;
  // Minimum and maximum are equal in both pairs, 0 and 0, 300 and 300, so the ranges leave a
  // single value each.
  f->timeLine.invisibleDuration.minimum.SetValue(0);
  f->timeLine.invisibleDuration.maximum.SetValue(0);
  f->timeLine.visibleDuration.minimum.SetValue(300);
  f->timeLine.visibleDuration.maximum.SetValue(300);
  f->secondaryColor.Ref() = 0x2070FF;
  return f;
}

// The origin (600, 900) lies in the lower left part of the 1920 x 1080 picture.
std::unique_ptr<DS_ABObj_Constructor> Smoke() {
  auto s = std::make_unique<DS_Smoke>();
  s->wind.SetValue(70);
  s->lifetime.SetValue(100);
  s->emissionRate.Ref() = 10;
  s->thirdSetting.Ref() = 220;
  s->sector.SetValue(90);
  s->speed.SetValue(50);
  s->origin.Ref() = {600, 900, 0};
  return s;
}

std::unique_ptr<DS_ABObj_Constructor> Lightning() {
  auto l = std::make_unique<DS_LightningGN>();
  l->segmentWidth.Ref() = 8;
  l->generations.Ref() = 7;
  l->maximumOffset.SetValue(45);
  // A constant seed, so every run is given the same description.
  l->seed.Ref() = 1234;
  l->branchLength.SetValue(55);
  l->branchAngle.SetValue(30);
  l->startWidth.SetValue(40);
  l->firstBranchCount.Ref() = 6;
  l->secondBranchCount.Ref() = 4;
  l->thirdBranchCount.Ref() = 4;
  l->flicker.SetValue(60);
  l->glowWidth.Ref() = 40;
  // From the top edge down to row 900 of 1080, about 985 units long (400 across, 900 down).
  l->startPoint.Ref() = {700, 0, 0};
  l->endPoint.Ref() = {1100, 900, 0};
  l->secondaryColor.Ref() = 0xFFB070;
  return l;
}

// Builds the document, opens it and times the frames after the warm-up. The average goes into
// Seconds under the given name, which has to match the names that main looks up.
void RunFrames(benchmark::State& state, const std::string& name, std::unique_ptr<DS_ABObj_Constructor> effect) {
  const std::vector<uint8_t> document = Scene(std::move(effect));
  // The 30 warm-up frames bring show time to about 0.9 s, so the timed frames start with the
  // effect already under way.
  auto scene = bench::OpenHeadlessScene(state, document, kFill, 30);
  // OpenHeadlessScene has already marked the benchmark as skipped with the reason, so returning is
  // enough.
  if (!scene) return;
  gfx::Device* device = scene->device.get();
  ScenePlayer& player = *scene->player;
  float& t = scene->t;
  std::vector<uint32_t> pixels;
  const auto start = std::chrono::steady_clock::now();
  int64_t frames = 0;
  for (auto _ : state) {
    player.DrawFrame(t += 0.03f);
    device->ReadSurface(*device->GetBackBuffer(), &pixels);  // waits for the frame to finish
    ++frames;
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Nothing is recorded for a run without frames, which also avoids a division by zero.
  if (frames > 0) Seconds()[name] = elapsed / static_cast<double>(frames);
}

// Passing no effect leaves the slide with its picture alone, the frame that the others are divided
// by.
void BM_BarePictureFrame(benchmark::State& state) { RunFrames(state, "bare", nullptr); }
void BM_FireworkFrame(benchmark::State& state) { RunFrames(state, "firework", Firework()); }
void BM_SmokeFrame(benchmark::State& state) { RunFrames(state, "smoke", Smoke()); }
void BM_LightningFrame(benchmark::State& state) { RunFrames(state, "lightning", Lightning()); }
BENCHMARK(BM_BarePictureFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FireworkFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmokeFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LightningFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Runs the benchmarks first, then divides their averages by the bare one. Unknown arguments end
// the program with 1 before anything is drawn.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& seconds = Seconds();
  auto bare = seconds.find("bare");
  // With the bare run filtered out or skipped there is no divisor, so no ratios are printed and
  // the exit is still normal.
  if (bare == seconds.end() || bare->second <= 0.0) return 0;
  std::printf("\nframe cost against the bare picture frame (%.2f ms) at 1920 x 1080:\n", bare->second * 1e3);
  // These must be the names passed to RunFrames above; one without an entry is passed over.
  for (const char* name : {"firework", "smoke", "lightning"}) {
    if (auto it = seconds.find(name); it != seconds.end()) {
      std::printf("  %-10s %6.2f ms  %5.2fx\n", name, it->second * 1e3, it->second / bare->second);
    }
  }
  return 0;
}
