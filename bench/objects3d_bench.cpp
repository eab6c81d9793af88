// The 3D objects' frame cost at 1920 x 1080, headless: 50 butterflies, 200 drifting leaves and
// both together, against the bare picture frame; the ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "headless_scene.h"
#include "scene/document.h"
#include "objects3d/object3d_descriptions.h"
#include "platform/gfx/device.h"
#include "platform/gfx/texture_codecs.h"
#include "scene/scene_player.h"

namespace {

using namespace saverloom;

// The size of the picture only. The screen takes its size from the defaults of OpenHeadlessScene,
// so the two have to be changed together.
constexpr uint32_t kWidth = 1920, kHeight = 1080;


// Reads a whole file from the gallery folder below SAVERLOOM_GENERATED_DIR, a string the build has
// to define. A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> Generated(const char* name) {
  std::ifstream file(std::string(SAVERLOOM_GENERATED_DIR) + "/gallery/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Wraps bytes as a file record under the given path. The bytes are taken by value and moved, so a
// temporary is passed on without a copy.
ModuleFileData Carried(const char16_t* path, std::vector<uint8_t> bytes) {
  ModuleFileData record;
  record.path = path;
  record.data = std::move(bytes);
  return record;
}

// One slide over a 1920 x 1080 picture with `butterflies` butterflies and `leaves` leaves, with
// the generated wing, body and leaf pictures and the leaf mesh.
std::vector<uint8_t> Scene(unsigned int butterflies, unsigned int leaves) {
  Document document;
  // Stores the bytes under a link and returns that link, so a description can refer to what was
  // just stored. Each picture needs its own path and key, or it would replace an earlier one.
  auto picture = [&](const char16_t* path, int64_t key, std::vector<uint8_t> bytes) {
    const FileLinkValue link{path, key};
    document.resources->imageFiles[link] = {Carried(path, std::move(bytes))};
    return link;
  };
  std::vector<uint32_t> pixels(kWidth * kHeight);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) pixels[y * kWidth + x] = 0xFF000000 | ((x * 255 / kWidth) << 16) | ((y * 255 / kHeight) << 8) | 0x60;
  auto slide = std::make_unique<DS_SlideContainer>();
  slide->fadeInSeconds.Ref() = 0;
  slide->showSeconds.Ref() = 100000;
  slide->fadeOutSeconds.Ref() = 0;
  slide->layer->picture.value = picture(u"picture.png", 1, gfx::EncodePng(pixels, kWidth, kHeight, false));
  // A count of 0 adds no effect at all rather than an empty one, so Scene(0, 0) is the bare
  // picture frame.
  if (butterflies > 0) {
    auto flock = std::make_unique<DS_ButterflyConstructor>();
    flock->objectCount.SetValue(butterflies);
    flock->objectSize.SetValue(150);
    flock->image.value = picture(u"wing.png", 2, Generated("wing_monarch.png"));
    flock->bodyImage.value = picture(u"body.png", 3, Generated("butterfly_body.png"));
    slide->effectDescriptions.push_back(std::move(flock));
  }
  if (leaves > 0) {
    auto drift = std::make_unique<DS_3D_in_2D_array_Constructor>();
    drift->leafCount.SetValue(leaves);
    // The leaf's mesh and texture travel inside the description itself, unlike the wing and body
    // pictures, which go through the document's resources.
    drift->meshData = Carried(u"leaf.x", Generated("leaf.x"));
    drift->textureData = Carried(u"leaf.png", Generated("leaf_autumn.png"));
    drift->flow.leafSize.SetValue(60);
    drift->flow.sway.SetValue(40);
    drift->flow.gustRate.SetValue(30);
    slide->effectDescriptions.push_back(std::move(drift));
  }
  document.show->slides.push_back(std::move(slide));
  return SaveDocument(document);
}

// Takes the two counts from the benchmark's arguments: {50, 200} gives 50 butterflies and 200
// leaves on one slide. Building, loading and 20 warm-up frames happen before the timed loop.
void BM_Frame(benchmark::State& state) {
  const auto document = Scene(static_cast<unsigned int>(state.range(0)), static_cast<unsigned int>(state.range(1)));
  auto scene = bench::OpenHeadlessScene(state, document, kFill, 20);
  if (!scene) return;
  gfx::Device* device = scene->device.get();
  ScenePlayer& player = *scene->player;
  float& t = scene->t;
  std::vector<uint32_t> pixels;
  auto back = device->GetBackBuffer();
  // Read after the warm-up, so the counter below covers the timed frames alone.
  const double cpu0 = bench::ProcessCpuSeconds();
  for (auto _ : state) {
    player.DrawFrame(t += 0.03f);
    device->Present();
    device->ReadSurface(*back, &pixels);  // waits for the rasteriser
  }
  // The process's CPU seconds are turned into milliseconds and divided by the iterations.
  // RatioReporter finds the figure again by this name, so both places must use the same one.
  state.counters["process_cpu_ms_per_frame"] =
      benchmark::Counter(1000.0 * (bench::ProcessCpuSeconds() - cpu0) / static_cast<double>(state.iterations()));
}
// The pair {0, 0} has to stay first, because RatioReporter takes its first result as the baseline.
BENCHMARK(BM_Frame)
    ->ArgNames({"butterflies", "leaves"})
    ->Args({0, 0})
    ->Args({50, 0})
    ->Args({0, 200})
    ->Args({50, 200})
    ->Unit(benchmark::kMillisecond);

// Prints each frame's time (and process CPU) against the bare picture frame's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Called as results come in. The base class prints its usual table line, then the figures are
  // kept for Finalize; failed runs are left out, so they neither get a ratio nor become the
  // baseline.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const auto cpu = run.counters.find("process_cpu_ms_per_frame");
      // The time is in the benchmark's own unit, which is the same for every run here, so the
      // ratios do not depend on it. A missing counter is kept as 0.
      results_.push_back({run.benchmark_name(), run.GetAdjustedRealTime(), cpu == run.counters.end() ? 0.0 : cpu->second.value});
    }
  }
  // Runs once the benchmarks are over, when every result is there to be compared. If all of them
  // failed or were filtered out, nothing is added.
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (results_.empty()) return;
    const Result& bare = results_.front();
    std::printf("\nagainst the bare picture frame (%s):\n", bare.name.c_str());
    // The baseline is printed too, with time x1.00. A bare CPU figure of 0 gives a ratio of 0.00
    // instead of a division by zero.
    for (const Result& r : results_) {
      std::printf("  %-40s time x%.2f   process CPU x%.2f\n", r.name.c_str(), r.time / bare.time,
                  bare.cpu > 0 ? r.cpu / bare.cpu : 0.0);
    }
  }

 private:
  struct Result {
    std::string name;
    double time, cpu;
  };
  std::vector<Result> results_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  // The reporter has to be passed here, as the default one would print no ratios.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
