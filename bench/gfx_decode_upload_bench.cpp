// Load-time budget of pictures: decode-and-upload (CreateTextureFromMemory on the headless
// device) next to the bare decode (DecodePicture) of the same 1920 x 1080 JPEG and PNG.
// The pictures are made here: a gradient with deterministic noise, so that JPEG and PNG sizes
// are those of photographs rather than of flat colour.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/texture_codecs.h"

namespace saverloom::gfx {
namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

std::vector<uint32_t> MakePixels() {
  std::vector<uint32_t> px(static_cast<size_t>(kWidth) * kHeight);
  uint32_t state = 1;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      state = state * 214013u + 2531011u;  // the program's LCG: reproducible noise
      uint32_t n = (state >> 16) & 31;
      uint32_t r = (x * 255 / kWidth + n) & 255, g = (y * 255 / kHeight + n) & 255, b = ((x + y) / 12 + n) & 255;
      px[static_cast<size_t>(y) * kWidth + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  return px;
}

const std::vector<uint8_t>& Jpeg() {
  static const std::vector<uint8_t> bytes = EncodeJpeg(MakePixels(), kWidth, kHeight, 90);
  return bytes;
}
const std::vector<uint8_t>& Png() {
  static const std::vector<uint8_t> bytes = EncodePng(MakePixels(), kWidth, kHeight, false);
  return bytes;
}

Device& TheDevice() {
  static std::unique_ptr<Device> device = [] {
    std::string error;
    PresentParams p;
    p.back_buffer_width = 64;
    p.back_buffer_height = 64;
    auto d = CreateHeadlessDevice(p, &error);
    if (!d) {
      std::fprintf(stderr, "headless device: %s\n", error.c_str());
      std::exit(1);
    }
    return d;
  }();
  return *device;
}

void Decode(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  for (auto _ : state) {
    DecodedPicture picture;
    bool ok = DecodePicture(bytes.data(), bytes.size(), &picture);
    benchmark::DoNotOptimize(ok);
    if (!ok) state.SkipWithError("decode failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
  state.counters["file_kB"] = static_cast<double>(bytes.size()) / 1024.0;
}

void DecodeAndUpload(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  Device& device = TheDevice();
  for (auto _ : state) {
    auto texture = CreateTextureFromMemory(device, bytes.data(), bytes.size());
    if (!texture) state.SkipWithError("texture failed");
    // Reading one level description back keeps the texture alive until the upload returned.
    benchmark::DoNotOptimize(texture->LevelDesc(0).width);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}

void BM_JpegDecode(benchmark::State& s) { Decode(s, Jpeg()); }
void BM_JpegDecodeAndUpload(benchmark::State& s) { DecodeAndUpload(s, Jpeg()); }
void BM_PngDecode(benchmark::State& s) { Decode(s, Png()); }
void BM_PngDecodeAndUpload(benchmark::State& s) { DecodeAndUpload(s, Png()); }

BENCHMARK(BM_JpegDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecodeAndUpload)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecodeAndUpload)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace saverloom::gfx

BENCHMARK_MAIN();
