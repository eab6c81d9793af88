// The in-process half of the peer benchmark (peer_bench.py):
//   pictures DIR N W H   writes N photograph-like W x H JPEG pictures and scene.json, a slide
//                        show of them panning, for `saverloom-tool pack`
//   load DOCUMENT JPEG.. the document's load (document, textures, instances) on a headless
//                        1920 x 1080 device against a bare libjpeg-turbo decode of the pictures,
//                        medians of 5, and the memory the loaded document holds
//   memory DOCUMENT N    plays N slides of the document (16 s each for a document without
//                        any) headless at 1920 x 1080, two frames a second of show time, and
//                        prints the process's peak and resident memory and the device's
//                        live objects
// Prints "key value" lines.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/texture_codecs.h"
#include "scene/scene_player.h"
#include "playback/slide_show.h"

namespace {

using namespace saverloom;
using Clock = std::chrono::steady_clock;

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// Smooth gradients in a hue of its own per picture, with fine noise: JPEG sizes and decode
// times of photographs rather than of flat colour.
std::vector<uint32_t> PicturePixels(uint32_t w, uint32_t h, uint32_t index) {
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  uint32_t state = 1 + index * 7919u;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      state = state * 214013u + 2531011u;
      const uint32_t n = (state >> 16) & 31;
      const uint32_t r = (x * 255 / w + n + index * 60) & 255, g = (y * 255 / h + n + index * 25) & 255;
      const uint32_t b = ((x + y) / 12 + n + index * 90) & 255;
      px[static_cast<size_t>(y) * w + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  return px;
}

int WritePictures(const std::string& dir, int count, uint32_t w, uint32_t h) {
  std::string slides, images;
  for (int i = 0; i < count; ++i) {
    const std::string name = "picture_" + std::to_string(i) + ".jpg";
    const auto jpeg = gfx::EncodeJpeg(PicturePixels(w, h, static_cast<uint32_t>(i)), w, h, 90);
    std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                            static_cast<std::streamsize>(jpeg.size()));
    const std::string key = std::to_string(i + 1);
    if (i) slides += ",\n", images += ",\n";
    slides += "{\"tag\": \"DS_SlideContainer\", \"fields\": {\"fadeIn\": 2, \"fadeOut\": 2, \"show\": 12, \"name\": \"" +
              name + "\", \"duration\": 1600}, \"layer\": {\"tag\": \"DS_2D_Light\", \"fields\": {\"picture\": {\"path\": \"" +
              name + "\", \"key\": " + key +
              "}, \"camera\": {\"panEnabled\": 1, \"zoom\": 120, \"speed\": 40}}}, \"effects\": [], \"sounds\": []}";
    images += "{\"path\": \"" + name + "\", \"key\": " + key + ", \"files\": [\"" + name + "\"]}";
  }
  std::ofstream(dir + "/scene.json") << "{\"header\": \"Saverloom peer benchmark 1\", \"show\": {\"slides\": [\n"
                                     << slides << "\n], \"audioFiles\": []}, \"resources\": {\"images\": [\n"
                                     << images << "\n], \"frameDurations\": [], \"otherFiles\": [], \"brushPictures\": []}}\n";
  return 0;
}

// What a picture viewer does at the least: libjpeg-turbo straight into 32-bit pixels, in a
// buffer of the picture's own (a show holds every picture it decoded).
size_t BareDecode(const std::vector<uint8_t>& bytes, std::vector<uint8_t>* pixels) {
  jpeg_decompress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&info);
  const size_t pitch = static_cast<size_t>(info.output_width) * 4;
  pixels->resize(pitch * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels->data() + pitch * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return pixels->size();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

long StatusKiB(const char* key) {
  long kib = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, key, std::strlen(key)) == 0) kib = std::strtol(line + std::strlen(key), nullptr, 10);
    std::fclose(f);
  }
  return kib;
}

long ResidentKiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * 4;
}

int MeasureLoad(const std::string& documentPath, const std::vector<std::string>& jpegs) {
  const std::vector<uint8_t> document = ReadAll(documentPath);
  std::vector<std::vector<uint8_t>> pictures;
  for (const auto& path : jpegs) pictures.push_back(ReadAll(path));
  gfx::PresentParams params;
  params.back_buffer_width = 1920;
  params.back_buffer_height = 1080;
  std::string error;
  auto device = gfx::CreateHeadlessDevice(params, &error);
  if (!device) {
    std::fprintf(stderr, "peer_helper: no headless device: %s\n", error.c_str());
    return 1;
  }
  // One load whose player stays, before anything else: the memory it holds, on a heap that
  // has no freed blocks to reuse yet.
  auto loadOnce = [&](double* ms) -> std::unique_ptr<ScenePlayer> {
    auto player = std::make_unique<ScenePlayer>(*device, document, std::span<const uint8_t>{}, ScenePlayer::Options{});
    player->Select();
    player->DrawFrame(0.0f);  // the loading picture (none here)
    const auto l0 = Clock::now();
    player->DrawFrame(0.0f);  // the load
    *ms = std::chrono::duration<double, std::milli>(Clock::now() - l0).count();
    if (player->phase() == ScenePlayer::Phase::Playing) return player;
    std::fprintf(stderr, "peer_helper: the document did not load: %s\n", player->errorText().c_str());
    return nullptr;
  };
  const long before = ResidentKiB();
  double firstMs = 0;
  auto first = loadOnce(&firstMs);
  if (!first) return 1;
  const long heldKiB = ResidentKiB() - before;
  first.reset();

  constexpr int kRounds = 5;
  std::vector<double> decode, load;
  size_t decoded = 0;
  for (int round = 0; round < kRounds; ++round) {
    decoded = 0;
    {
      std::vector<std::vector<uint8_t>> pixels(pictures.size());
      const auto d0 = Clock::now();
      for (size_t i = 0; i < pictures.size(); ++i) decoded += BareDecode(pictures[i], &pixels[i]);
      decode.push_back(std::chrono::duration<double, std::milli>(Clock::now() - d0).count());
    }

    double ms = 0;
    if (!loadOnce(&ms)) return 1;
    load.push_back(ms);
  }
  std::printf("pictures %zu\ndecoded_bytes %zu\nbare_decode_ms %.2f\nload_ms %.2f\nload_vs_decode %.3f\n",
              pictures.size(), decoded, Median(decode), Median(load), Median(load) / Median(decode));
  std::printf("first_load_ms %.2f\n", firstMs);
  std::printf("held_kib %ld\nheld_vs_decoded %.3f\n", heldKiB,
              static_cast<double>(heldKiB) * 1024.0 / static_cast<double>(decoded ? decoded : 1));
  return 0;
}

int PlaySlides(const std::string& documentPath, int slides) {
  gfx::PresentParams params;
  params.back_buffer_width = 1920;
  params.back_buffer_height = 1080;
  std::string error;
  auto device = gfx::CreateHeadlessDevice(params, &error);
  if (!device) {
    std::fprintf(stderr, "peer_helper: no headless device: %s\n", error.c_str());
    return 1;
  }
  ScenePlayer player(*device, ReadAll(documentPath), {}, ScenePlayer::Options{});
  player.Select();
  player.DrawFrame(0.0f);
  player.DrawFrame(0.0f);
  if (player.phase() != ScenePlayer::Phase::Playing) {
    std::fprintf(stderr, "peer_helper: the document did not load: %s\n", player.errorText().c_str());
    return 1;
  }
  double cycle = 0;
  const auto& all = player.document()->show->slides;
  for (const auto& slide : all) cycle += slide->fadeInSeconds.Ref() + slide->showSeconds.Ref() + slide->fadeOutSeconds.Ref();
  const double perSlide = all.empty() ? 16.0 : cycle / static_cast<double>(all.size());
  const double seconds = perSlide * slides;
  long frames = 0;
  for (double t = 0; t < seconds; t += 0.5, ++frames) {
    player.DrawFrame(static_cast<float>(t));
    device->Present();
  }
  const gfx::Device::LiveObjects live = device->Live();
  std::printf("frames %ld\npeak_kib %ld\nrss_kib %ld\ntextures %u\nrender_targets %u\nbuffers %u\n", frames,
              StatusKiB("VmHWM:"), StatusKiB("VmRSS:"), live.textures, live.renderTargets, live.buffers);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "pictures")
    return WritePictures(args[1], std::stoi(args[2]), static_cast<uint32_t>(std::stoul(args[3])),
                         static_cast<uint32_t>(std::stoul(args[4])));
  if (args.size() >= 3 && args[0] == "load") return MeasureLoad(args[1], {args.begin() + 2, args.end()});
  if (args.size() == 3 && args[0] == "memory") return PlaySlides(args[1], std::stoi(args[2]));
  std::fputs("usage: peer_helper pictures DIR N W H | peer_helper load DOCUMENT JPEG... | peer_helper memory DOCUMENT N\n",
             stderr);
  return 2;
}
