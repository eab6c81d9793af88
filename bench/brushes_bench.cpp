// Frame cost of every shader brush painted over the whole picture at 1920 x 1080, headless,
// and of the flame light, each against the bare picture frame (one full-screen textured
// pass), printed as ratios to it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "headless_scene.h"
#include "brushes/distortion_brushes.h"
#include "brushes/light_brushes.h"
#include "brushes/water_brushes.h"
#include "scene/document.h"
#include "lights/flame_light.h"
#include "platform/gfx/device.h"
#include "platform/gfx/texture_codecs.h"
#include "scene/scene_player.h"

namespace {

using namespace saverloom;

// These size the picture and the brush quads only. The screen size comes from the defaults of
// OpenHeadlessScene, so a change of resolution has to be made there too, and in the heading that
// main prints.
constexpr uint32_t kWidth = 1920, kHeight = 1080;
// Ties the brushes to their mask: Scene stores the mask picture under this id and Brush writes the
// same id into each brush.
const Guid kMaskId = GuidFromString(u"{5B1E0002-0000-4000-8000-0000000000B1}");
const FileLinkValue kPicture{u"picture.png", 1};
const FileLinkValue kPattern{u"pattern.png", 2};

// Per frame: wall seconds and the whole process's CPU seconds (the software rasteriser draws on
// threads of its own; on a busy machine the CPU figure is the steadier one).
struct FrameCost {
  double wall = 0.0;
  double cpu = 0.0;
};

// A function-local static, so it exists as soon as something asks for it. RunFrames writes an
// entry under the benchmark's name and main reads them after the runs; when the library calls a
// benchmark again with more iterations, the later figure replaces the earlier one.
std::map<std::string, FrameCost>& Costs() {
  static std::map<std::string, FrameCost> costs;
  return costs;
}


std::vector<uint8_t> GradientPng(uint32_t w, uint32_t h) {
  std::vector<uint32_t> pixels(w * h);
  // Red grows with x and green with y, both scaled to stay within 0 to 254, so neither spills into
  // its neighbour's bits. At x = 960 of 1920, red is 960 * 255 / 1920 = 127.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) pixels[y * w + x] = 0xFF000000 | ((x * 255 / w) << 16) | ((y * 255 / h) << 8) | 0x40;
  return gfx::EncodePng(pixels, w, h, false);
}

// The picture with one brush painted over all of it (no brush: the bare picture).
std::vector<uint8_t> Scene(std::unique_ptr<DS_ABObj_Constructor> brush, std::unique_ptr<DS_2D_Light> layer) {
  Document document;
  ModuleFileData frame;
  frame.path = kPicture.path;
  frame.data = GradientPng(kWidth, kHeight);
  document.resources->imageFiles[kPicture] = {frame};
  frame.path = kPattern.path;
  frame.data = GradientPng(64, 64);
  document.resources->imageFiles[kPattern] = {frame};
  // Every mask pixel is ~0u, opaque white, so the mask singles out no part of the picture.
  document.resources->brushPictures[kMaskId] =
      BrushPicture{u"all", false, FileData{u"mask.png", gfx::EncodePng(std::vector<uint32_t>(64 * 64, ~0u), 64, 64, false)}};
  auto slide = std::make_unique<DS_SlideContainer>();
  // With 0.03 s of show time a frame, 1000 s lasts for about 33 000 frames, which keeps a run on
  // this one slide. No fade-in means no blending mixed into the cost.
  slide->showSeconds.Ref() = 1000;
  slide->fadeInSeconds.Ref() = 0;
  // The layer has to be replaced before the picture is set: the picture belongs to the layer and
  // would go away with the old one.
  if (layer) slide->layer = std::move(layer);
  slide->layer->picture.value = kPicture;
  if (brush) slide->effectDescriptions.push_back(std::move(brush));
  document.show->slides.push_back(std::move(slide));
  return SaveDocument(document);
}

// The corners go down the left edge and then down the right: (0, 0), (0, 1080), (1920, 0), (1920,
// 1080). That is strip order, not a walk round the outline.
void FullQuad(DS_FX_Constructor& brush) {
  brush.quad.corners[0].Ref() = {0, 0, 0};
  brush.quad.corners[1].Ref() = {0, kHeight, 0};
  brush.quad.corners[2].Ref() = {kWidth, 0, 0};
  brush.quad.corners[3].Ref() = {kWidth, kHeight, 0};
}

// Makes a brush of type T with the shared mask. The setup runs last, so it can override anything
// set here; it is tested first because calling an empty std::function throws.
template <class T>
std::unique_ptr<T> Brush(const std::function<void(T&)>& setup = {}) {
  auto brush = std::make_unique<T>();
  brush->maskId = kMaskId;
  if (setup) setup(*brush);
  return brush;
}

// Saves the scene to bytes, has the player load and warm it up, and only then starts the clocks,
// so neither encoding nor loading counts. The brush and the layer are used up by the call, so each
// run needs new ones.
void RunFrames(benchmark::State& state, const std::string& name, std::unique_ptr<DS_ABObj_Constructor> brush,
               std::unique_ptr<DS_2D_Light> layer = nullptr) {
  const std::vector<uint8_t> document = Scene(std::move(brush), std::move(layer));
  auto scene = bench::OpenHeadlessScene(state, document, kStretch, 10);
  if (!scene) return;
  gfx::Device* device = scene->device.get();
  ScenePlayer& player = *scene->player;
  // A reference to the scene's own clock, so show time goes on from the warm-up: ten frames end at
  // 0.3 s and the first timed frame is drawn at about 0.33 s.
  float& t = scene->t;
  std::vector<uint32_t> pixels;
  const auto start = std::chrono::steady_clock::now();
  const double cpu0 = bench::ProcessCpuSeconds();
  int64_t frames = 0;
  for (auto _ : state) {
    player.DrawFrame(t += 0.03f);
    device->ReadSurface(*device->GetBackBuffer(), &pixels);  // waits for the frame to finish
    ++frames;
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Guards the divisions below and keeps a run without frames out of the table.
  if (frames > 0) {
    Costs()[name] = {elapsed / static_cast<double>(frames), (bench::ProcessCpuSeconds() - cpu0) / static_cast<double>(frames)};
    state.counters["process_cpu_ms_per_frame"] = benchmark::Counter(1e3 * Costs()[name].cpu);
  }
}

// One row of the brush table. The name is both the end of the benchmark's name and the key into
// Costs. The brush comes from a factory, because the library may call a benchmark several times
// and RunFrames consumes a brush each time.
struct BrushBench {
  const char* name;
  std::function<std::unique_ptr<DS_ABObj_Constructor>()> make;
};

// The table is static and const because the registered benchmarks keep references to its rows
// until they run. Its order is also the order of the printed lines.
const std::vector<BrushBench>& Brushes() {
  static const std::vector<BrushBench> brushes = {
      {"water", [] { return Brush<DS_WaterFX>(); }},
      {"waves", [] { return Brush<DS_WavesFX>(); }},
      {"move", [] { return Brush<DS_MoveFX>(); }},
      {"waterfall",
       [] {
         return Brush<DS_WaterfallFX>([](DS_WaterfallFX& b) {
           b.waveCount.Ref() = 4;
           b.noiseAmplitude.SetValue(100);
           b.speed.SetValue(50);
           FullQuad(b);
         });
       }},
      {"clouds",
       [] {
         return Brush<DS_CloudFX>([](DS_CloudFX& b) {
           b.color1.Ref() = 0xFFFFFF;
           b.density.SetValue(50);
           FullQuad(b);
         });
       }},
      {"fire", [] { return Brush<DS_FireFX>([](DS_FireFX& b) { FullQuad(b); }); }},
      {"light", [] { return Brush<DS_LightFX>(); }},
      {"light_ii", [] { return Brush<DS_LightFX_II>([](DS_LightFX_II& b) { b.intensity.SetValue(50); }); }},
      {"pattern", [] { return Brush<DS_PatternBrush>([](DS_PatternBrush& b) { b.patternImage.value = kPattern; }); }},
      {"copy", [] { return Brush<DS_BackgroundCopy>([](DS_BackgroundCopy& b) { b.area.extra1.Ref() = 100; }); }},
      {"expand", [] { return Brush<DS_ExpandFX>(); }},
      {"radial_wave", [] { return Brush<DS_RadialWaveFX>(); }},
      {"rotation", [] { return Brush<DS_RotationFX>([](DS_RotationFX& b) { b.ellipse.SetValue(1000); }); }},
      {"bend",
       [] {
         return Brush<DS_BendFX>([](DS_BendFX& b) {
           b.bend1.SetValue(100);
           FullQuad(b);
         });
       }},
      {"move_scene_copy",
       [] { return Brush<DS_MoveFX>([](DS_MoveFX& b) { b.sceneCopyFlag.Ref() = 1; }); }},
  };
  return brushes;
}

// The name "bare" is what main looks up as the divisor of every ratio.
void BM_BarePictureFrame(benchmark::State& state) { RunFrames(state, "bare", nullptr); }
// Real time decides the number of iterations, since the drawing threads' work does not show in the
// CPU time of the benchmark's own thread.
BENCHMARK(BM_BarePictureFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FlameLightFrame(benchmark::State& state) {
  RunFrames(state, "flame_light", nullptr, std::make_unique<DS_FlameLight>());
}
BENCHMARK(BM_FlameLightFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The initialiser is run for its effect: it registers one benchmark per table row before main
// starts, so that RunSpecifiedBenchmarks finds them.
const bool kRegistered = [] {
  for (const BrushBench& b : Brushes()) {
    // The capture refers to the row in the static table, not to the loop variable's scope, so it
    // still holds when the benchmark runs later.
    benchmark::RegisterBenchmark((std::string("BM_Brush/") + b.name).c_str(),
                                 [&b](benchmark::State& state) { RunFrames(state, b.name, b.make()); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& costs = Costs();
  auto bare = costs.find("bare");
  // A filter can leave the bare frame out. Without it there is nothing to divide by, so the ratios
  // are left out and the exit code stays 0.
  if (bare == costs.end() || bare->second.wall <= 0.0 || bare->second.cpu <= 0.0) return 0;
  std::printf("\nframe cost against the bare picture frame (%.2f ms wall, %.2f ms CPU) at 1920 x 1080 (target 1.5x):\n",
              bare->second.wall * 1e3, bare->second.cpu * 1e3);
  std::printf("  %-16s %9s %6s %9s %6s\n", "", "wall", "ratio", "CPU", "ratio");
  std::vector<std::string> names;
  // Taken from the table rather than from the map, which would sort the lines by name.
  for (const BrushBench& b : Brushes()) names.push_back(b.name);
  names.push_back("flame_light");
  for (const std::string& name : names) {
    // Names that were filtered out or skipped have no entry and get no line. A brush at 30 ms
    // against a bare 20 ms prints 1.50x.
    if (auto it = costs.find(name); it != costs.end()) {
      const FrameCost& c = it->second;
      std::printf("  %-16s %6.2f ms %5.2fx %6.2f ms %5.2fx\n", name.c_str(), c.wall * 1e3, c.wall / bare->second.wall,
                  c.cpu * 1e3, c.cpu / bare->second.cpu);
    }
  }
  return 0;
}
