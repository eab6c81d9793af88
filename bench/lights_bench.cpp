// The 2D lights' frame cost at 1920 x 1080, headless, against the plain image layer: one slide
// of a 1024 x 768 picture drawn by each light, every frame presented and read back (so the
// software rasteriser's work is measured, not queued). After the runs the ratios to the plain
// layer are printed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "headless_scene.h"
#include "scene/document.h"
#include "media/resource_table.h"
#include "lights/fake_lake.h"
#include "lights/fake_underwater.h"
#include "lights/glass_ball_light.h"
#include "lights/matrix_code_light.h"
#include "lights/water_ring_light.h"
#include "platform/gfx/device.h"
#include "platform/gfx/texture_codecs.h"
#include "scene/scene_player.h"
#include "playback/slide_show.h"

namespace {

using namespace saverloom;

// The id under which Scene stores the ripple map and which the lake benchmark sets as its maskId;
// both have to use the same one.
const Guid kRipples = GuidFromString(u"{6A1E0017-0000-4000-8000-0000000000B1}");

// A sky-and-lake picture with detail everywhere, so filtering and bending cost what they would.
std::vector<uint8_t> Picture() {
  const uint32_t w = 1024, h = 768;
  std::vector<uint32_t> pixels(w * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // Red is a ramp along x with bits flipped in every other band of 32 rows, and blue is a
      // checkerboard of 64-pixel squares. The flip stays within eight bits. At (512, 40), red is
      // 127 ^ 0x30 = 79, green is 13 and blue is 90.
      const uint32_t r = (x * 255 / w) ^ ((y / 32) % 2 ? 0x30 : 0), g = y * 255 / h, b = ((x / 64 + y / 64) % 2) ? 200 : 90;
      pixels[y * w + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  return gfx::EncodePng(pixels, w, h, false);
}

// A V8U8 ripple map for the lake.
std::vector<uint8_t> Ripples() {
  const uint32_t n = 64;
  // Four bytes of magic and a 124-byte header make 128, followed by two bytes a pixel: 128 + 64 *
  // 64 * 2 = 8320 bytes. Header fields not written below stay 0.
  std::vector<uint8_t> file(128 + n * n * 2, 0);
  // Writes a 32-bit field at a byte offset. It copies in the machine's own byte order, and the
  // format wants little-endian.
  auto put = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
  std::memcpy(file.data(), "DDS ", 4);
  // The header's size and flags, then height, width and the bytes per row, 64 * 2 = 128.
  put(4, 124), put(8, 0x100F), put(12, n), put(16, n), put(20, n * 2);
  // The pixel format block: its size, its flags, 16 bits a pixel, and the masks that put the first
  // component in the low byte and the second in the high byte.
  put(76, 32), put(80, 0x80000), put(88, 16), put(92, 0xFF), put(96, 0xFF00);
  for (uint32_t i = 0; i < n * n; ++i) {
    // The components are signed bytes, so the remainder by 128 keeps them at 0 to 127. For i = 4
    // the pair is 148 % 128 = 20 and 44.
    file[128 + 2 * i] = static_cast<uint8_t>((i * 37) % 128);
    file[128 + 2 * i + 1] = static_cast<uint8_t>((i * 11) % 128);
  }
  return file;
}

// Takes a layer that must not be null, since the picture is set through it without a test. That
// has to happen before the layer is moved into the slide.
std::vector<uint8_t> Scene(std::unique_ptr<DS_2D_Light> layer) {
  Document document;
  auto slide = std::make_unique<DS_SlideContainer>();
  slide->fadeInSeconds.Ref() = 0;
  // Long enough for any run at 0.03 s a frame, and with both fades at 0 the timed frames show
  // nothing but the light.
  slide->showSeconds.Ref() = 100000;
  slide->fadeOutSeconds.Ref() = 0;
  const FileLinkValue link{u"picture.png", 1};
  layer->picture.value = link;
  slide->layer = std::move(layer);
  ModuleFileData frame;
  frame.path = link.path;
  frame.data = Picture();
  document.resources->imageFiles[link] = {frame};
  // The index creates the entry, and only its file data is filled in. It is stored for every
  // light, although only the lake refers to it.
  document.resources->brushPictures[kRipples].file.data = Ripples();
  document.show->slides.push_back(std::move(slide));
  return SaveDocument(document);
}

// Milliseconds per frame by benchmark name, written at the end of each RunLight and read by main.
std::map<std::string, double>& MsPerFrame() {
  static std::map<std::string, double> figures;
  return figures;
}

// Calls the factory once per run, because the document takes the light over, then times frames
// after 30 warm-up frames. A scene that fails to open has already marked the benchmark as skipped.
void RunLight(benchmark::State& state, const std::string& name, const std::function<std::unique_ptr<DS_2D_Light>()>& make) {
  const std::vector<uint8_t> document = Scene(make());
  auto scene = bench::OpenHeadlessScene(state, document, kFill, 30);
  if (!scene) return;
  gfx::Device* device = scene->device.get();
  ScenePlayer& player = *scene->player;
  float& t = scene->t;
  std::vector<uint32_t> pixels;
  // Fetched once before the clock starts; the same surface is read back after each Present.
  auto back = device->GetBackBuffer();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    player.DrawFrame(t += 0.03f);
    device->Present();
    device->ReadSurface(*back, &pixels);
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (state.iterations() > 0) MsPerFrame()[name] = ms / static_cast<double>(state.iterations());
}

// NAME becomes both the function's name and the key in the table, so the two cannot drift apart.
// Braces do not protect commas from the preprocessor: a comma in the lambda outside parentheses
// would split it into further arguments.
#define SL_LIGHT_BENCH(NAME, MAKE)                                        \
  void BM_##NAME(benchmark::State& state) { RunLight(state, #NAME, MAKE); } \
  BENCHMARK(BM_##NAME)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The base class itself is the plain layer. Its name is the key that main uses for the baseline.
SL_LIGHT_BENCH(PlainLayer, [] { return std::make_unique<DS_2D_Light>(); })
SL_LIGHT_BENCH(GlassBall, [] {
  auto g = std::make_unique<DS_GlassBallLight>();
  g->highlightOn.SetValue(1);
  return g;
})
SL_LIGHT_BENCH(GlassBallScrolling, [] {
  auto g = std::make_unique<DS_GlassBallLight>();
  g->backgroundMode.SetValue(DS_GlassBallLight::kScrollLeft);
  return g;
})
SL_LIGHT_BENCH(MatrixCode, [] {
  auto m = std::make_unique<DS_MatrixCodeLight>();
  m->density.SetValue(60);
  m->glitchOn.SetValue(1);
  m->trailColour.SetValue(0x40FF40);
  return m;
})
SL_LIGHT_BENCH(MatrixCodePictureMode1, [] {
  auto m = std::make_unique<DS_MatrixCodeLight>();
  m->pictureMode.SetValue(1);
  m->density.SetValue(100);
  m->cellSize.SetValue(8);  // 129 x 97 cells
  m->trailColour.SetValue(0x40FF40);
  return m;
})
SL_LIGHT_BENCH(WaterRing, [] { return std::make_unique<DS_WaterRingLight>(); })
SL_LIGHT_BENCH(WaterRingFinestGrid, [] {
  auto w = std::make_unique<DS_WaterRingLight>();
  w->gridResolution.SetValue(100);
  // 170 * 384 = 65280, just under 65536.
  w->gridDepthScale.SetValue(100);  // 170 x 384: the 65536-cell limit
  return w;
})
SL_LIGHT_BENCH(WaterRingSceneMode1, [] {
  auto w = std::make_unique<DS_WaterRingLight>();
  w->sceneMode.SetValue(1);
  return w;
})
SL_LIGHT_BENCH(FakeLake2D, [] {
  auto l = std::make_unique<FakeLake2D>();
  l->maskId = kRipples;
  return l;
})
SL_LIGHT_BENCH(FakeUndervater, [] { return std::make_unique<FakeUndervater>(); })

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& figures = MsPerFrame();
  const auto plain = figures.find("PlainLayer");
  // Without a figure for the plain layer there is nothing to compare with, so the table is left
  // out.
  if (plain == figures.end() || plain->second <= 0.0) return 0;
  std::printf("\nFrame cost at 1920 x 1080 against the plain layer (%.2f ms a frame):\n", plain->second);
  // The map gives the lines in alphabetical order, with the plain layer among them at x1.00.
  for (const auto& [name, ms] : figures) std::printf("  %-24s %8.2f ms  x%.2f\n", name.c_str(), ms, ms / plain->second);
  return 0;
}
