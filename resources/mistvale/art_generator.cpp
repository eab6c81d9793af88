// mistvale-art: paints every picture, icon and sound of the built-in
// "Mistvale" scene from code.  Deterministic: fixed seeds, own PRNG and
// noise, so the outputs are byte-identical from run to run.
//
//   mistvale-art --out DIR [--font LiberationSans-Regular.ttf]

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "mv_common.h"
#include "mv_scenes.h"
#include "mv_sound.h"

using namespace mv;

namespace {

// ------------------------------------------------------------------- icon
struct Pt { float x, y; };

// Linear interpolation along points that must be sorted by rising x and hold at least one entry,
// since the fallback reads the last one. An x before the first point extends the first segment,
// and an x past the last point keeps the last y.
float polyline(const std::vector<Pt>& p, float x) {
  for (size_t i = 1; i < p.size(); ++i)
    if (x <= p[i].x) {
      // With the far range below, x = 0.08 falls between (0, 0.60) and (0.16, 0.50), so t is 0.5
      // and the height is 0.55.
      float t = (x - p[i - 1].x) / (p[i].x - p[i - 1].x);
      return mixf(p[i - 1].y, p[i].y, t);
    }
  return p.back().y;
}

// Colour of the icon artwork at (u, v) in [0,1]^2; returns false outside
// the rounded square.
bool icon_sample(float u, float v, Col& out) {
  // The square spans 0.04 to 0.96 on both axes. The lines below build a signed distance to its
  // rounded outline: negative inside, -0.46 at the centre, zero on the edge.
  const float m = 0.04f, rad = 0.2f;
  float qx = std::fabs(u - 0.5f) - (0.5f - m - rad), qy = std::fabs(v - 0.5f) - (0.5f - m - rad);
  float ox = std::max(qx, 0.f), oy = std::max(qy, 0.f);
  float sd = std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.f) - rad;
  // Outside, out stays untouched, so the caller must look at the return value before using the
  // colour.
  if (sd > 0.f) return false;
  // Both ramps hold the same colour at v = 0.55, so no seam shows where the choice switches.
  Col c = v < 0.55f ? mix(hex(0x222a58), hex(0x6f6ea6), smooth(0.05f, 0.55f, v))
                    : mix(hex(0x6f6ea6), hex(0xe6b4a2), smooth(0.55f, 0.72f, v));
  // Moon with a soft halo.
  float mx = u - 0.69f, my = v - 0.29f, md = std::sqrt(mx * mx + my * my);
  // The clamp keeps the halo at full strength up to the moon's rim at 0.11. At 0.06 beyond the rim
  // it has dropped to 0.35 / e, about 0.13. Inside the disc the next line replaces it.
  c += hex(0xffe9c8) * (0.35f * std::exp(-std::max(0.f, md - 0.11f) / 0.06f));
  if (md < 0.11f) c = hex(0xfff3dc) * 1.1f;
  // Far range.
  static const std::vector<Pt> far = {{0, .60f}, {.16f, .50f}, {.28f, .55f}, {.44f, .43f}, {.58f, .54f}, {.76f, .47f}, {1, .58f}};
  // v grows downward, so a larger v than the ridge height means the sample lies on the mountain.
  float fr = polyline(far, u);
  if (v > fr) c = mix(hex(0x8d8cc0), hex(0xcdbfd2), smooth(fr, fr + 0.2f, v));
  // Mist band between the ranges.
  float mist1 = smooth(0.035f, 0.f, std::fabs(v - 0.63f - 0.012f * std::sin(u * 11.f)));
  // The smooth() edges are given high to low, which turns the ramp round: 1 on the mist's centre
  // line, 0 at 0.035 away from it.
  c = mix(c, hex(0xf1e6ea), mist1 * 0.75f);
  // Near mountain with a snow cap.
  static const std::vector<Pt> near = {{0, .80f}, {.18f, .68f}, {.42f, .37f}, {.52f, .47f}, {.62f, .43f}, {.84f, .66f}, {1, .72f}};
  float nr = polyline(near, u);
  if (v > nr) {
    // The dividing line starts at the summit (0.42, 0.37) and drifts right by a quarter of the
    // descent, so at v = 0.57 it lies at u = 0.47. The snow colours below repeat the same test and
    // must change with it.
    Col mc = u < 0.42f + (v - 0.37f) * 0.25f ? hex(0x3a3e74) : hex(0x2b2e5c);  // lit and shaded faces
    float snowline = 0.5f + 0.02f * std::sin(u * 70.f) - 0.08f * std::fabs(u - 0.45f);
    if (v < snowline) mc = u < 0.42f + (v - 0.37f) * 0.25f ? hex(0xf4f2fa) : hex(0xb7b8dc);
    // Haze starts at v = 0.66 and reaches its full 0.8 share at 0.95, which lets the foot sink
    // into the mist painted next.
    c = mix(mc, hex(0xd8cbdc), smooth(0.66f, 0.95f, v) * 0.8f);
  }
  // Low mist over the foot of the mountain.
  float mist2 = smooth(0.06f, 0.f, std::fabs(v - 0.8f - 0.015f * std::sin(u * 8.f + 1.f)));
  c = mix(c, hex(0xf6eef0), mist2 * 0.8f);
  // Thin light rim inside the rounded square.
  c = mix(c, hex(0xffffff), smooth(-0.02f, -0.005f, sd) * 0.25f);
  out = c;
  return true;
}

// Takes 6 x 6 samples of icon_sample per pixel and returns RGBA rows from the top, with colour not
// multiplied by alpha. Colours are summed in linear light and encoded to sRGB at the end.
std::vector<uint8_t> render_icon(int size) {
  std::vector<uint8_t> rgba(size_t(size) * size_t(size) * 4);
  const int ss = 6;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      Col acc;
      int in = 0;
      for (int j = 0; j < ss; ++j)
        for (int i = 0; i < ss; ++i) {
          // Samples sit at the centres of the sub-cells, so they are spread evenly and none lies
          // on a pixel border.
          float u = (x + (i + 0.5f) / ss) / size, v = (y + (j + 0.5f) / ss) / size;
          Col c;
          if (icon_sample(u, v, c)) { acc += c; ++in; }
        }
      size_t o = (size_t(y) * size_t(size) + size_t(x)) * 4;
      // Without this exit the average below would divide by zero. The zero alpha written here is
      // also what write_ico turns into mask bits.
      if (in == 0) { rgba[o] = rgba[o + 1] = rgba[o + 2] = rgba[o + 3] = 0; continue; }
      // Dividing by the samples that hit, not by all 36, keeps edge pixels at full colour.
      // Coverage goes into alpha alone: 18 hits of 36 give 127.5, stored as 128.
      Col c = acc * (1.f / in);
      rgba[o + 0] = uint8_t(std::lround(linear_to_srgb(c.r) * 255.f));
      rgba[o + 1] = uint8_t(std::lround(linear_to_srgb(c.g) * 255.f));
      rgba[o + 2] = uint8_t(std::lround(linear_to_srgb(c.b) * 255.f));
      rgba[o + 3] = uint8_t(std::lround(255.f * in / float(ss * ss)));
    }
  return rgba;
}

// The Windows programs' icon: the artwork at 16, 24, 32 and 48 pixels as 32-bit DIBs with
// their masks, and the 256-pixel PNG (icon.png, already written) as the large entry.
bool write_ico(const std::string& path, const std::string& png256) {
  // The PNG is read back from disk, so it has to be written before this call. A missing or empty
  // file ends the function before the icon file is opened.
  std::vector<uint8_t> png;
  if (FILE* f = std::fopen(png256.c_str(), "rb")) {
    for (int c; (c = std::fgetc(f)) != EOF;) png.push_back(uint8_t(c));
    std::fclose(f);
  }
  if (png.empty()) return false;
  // ICO and DIB fields are little-endian, so the low byte goes first.
  auto put16 = [](std::vector<uint8_t>& v, uint32_t x) { v.push_back(uint8_t(x)); v.push_back(uint8_t(x >> 8)); };
  auto put32 = [&](std::vector<uint8_t>& v, uint32_t x) { put16(v, x & 0xFFFF); put16(v, x >> 16); };
  const int sizes[] = {16, 24, 32, 48};
  std::vector<std::vector<uint8_t>> images;
  for (int size : sizes) {
    const std::vector<uint8_t> rgba = render_icon(size);
    // Mask rows hold one bit per pixel, padded to whole 32-bit words: 4 bytes for 16 pixels, 8
    // bytes for 48.
    const size_t maskStride = size_t((size + 31) / 32) * 4;
    std::vector<uint8_t> dib;
    put32(dib, 40); put32(dib, uint32_t(size)); put32(dib, uint32_t(size * 2));  // colour and mask
    put16(dib, 1); put16(dib, 32); put32(dib, 0);
    // Byte count of colour rows plus mask rows. For 16 pixels that is 1024 + 64 = 1088.
    put32(dib, uint32_t(size_t(size) * size * 4 + maskStride * size));
    // Four zero fields complete the 40-byte header announced in its first field.
    for (int i = 0; i < 4; ++i) put32(dib, 0);
    for (int y = size - 1; y >= 0; --y)  // rows bottom first, BGRA
      for (int x = 0; x < size; ++x) {
        const uint8_t* p = &rgba[(size_t(y) * size + x) * 4];
        dib.insert(dib.end(), {p[2], p[1], p[0], p[3]});
      }
    // The mask follows the colour rows in the same bottom-first order. A set bit marks a fully
    // transparent pixel, leftmost pixel in the highest bit: x = 10 sets 0x20 in byte 1.
    for (int y = size - 1; y >= 0; --y) {
      std::vector<uint8_t> row(maskStride, 0);
      for (int x = 0; x < size; ++x)
        if (rgba[(size_t(y) * size + x) * 4 + 3] == 0) row[x / 8] |= uint8_t(0x80 >> (x % 8));
      dib.insert(dib.end(), row.begin(), row.end());
    }
    images.push_back(std::move(dib));
  }
  // The PNG must come last, because the directory loop gives side 0 to the index after the four
  // entries of sizes.
  images.push_back(png);
  std::vector<uint8_t> ico;
  put16(ico, 0); put16(ico, 1); put16(ico, uint32_t(images.size()));
  // Image data starts after the 6-byte header and one 16-byte entry per image. With five images
  // the first offset is 86, and the 1128-byte DIB of 16 pixels puts the second at 1214.
  uint32_t offset = uint32_t(6 + 16 * images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const uint8_t side = i < std::size(sizes) ? uint8_t(sizes[i]) : 0;  // 0 is 256
    ico.insert(ico.end(), {side, side, 0, 0});
    put16(ico, 1); put16(ico, 32); put32(ico, uint32_t(images[i].size())); put32(ico, offset);
    offset += uint32_t(images[i].size());
  }
  for (const auto& image : images) ico.insert(ico.end(), image.begin(), image.end());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(ico.data(), 1, ico.size(), f) == ico.size();
  // fclose stands first so that the file is closed even after a short write, and a failure while
  // flushing also counts.
  return std::fclose(f) == 0 && written;
}

// ---------------------------------------------------------------- loading
bool render_loading(const std::string& font, const std::string& path) {
  const int size = 512;
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) return false;
  FT_Face face;
  if (FT_New_Face(lib, font.c_str(), 0, &face)) {
    std::fprintf(stderr, "mistvale-art: cannot open font %s\n", font.c_str());
    FT_Done_FreeType(lib);
    return false;
  }
  FT_Set_Pixel_Sizes(face, 0, 60);
  const char* text = "Loading...";
  std::vector<uint8_t> grey(size_t(size) * size, 0);
  // Two passes: measure the ink box, then draw it centred.
  int minx = 1 << 20, maxx = -(1 << 20), miny = 1 << 20, maxy = -(1 << 20);
  int offx = 0, offy = 0;
  for (int pass = 0; pass < 2; ++pass) {
    // The pen and the glyph advances are in 1/64 pixel, hence the shift by 6 where a position is
    // needed.
    long pen = 0;
    FT_UInt prev = 0;
    for (const char* p = text; *p; ++p) {
      FT_UInt gi = FT_Get_Char_Index(face, FT_ULong(*p));
      if (prev && FT_HAS_KERNING(face)) {
        FT_Vector k;
        FT_Get_Kerning(face, prev, gi, FT_KERNING_DEFAULT, &k);
        pen += k.x;
      }
      // A glyph that fails to load is skipped in both passes, without moving the pen or becoming
      // the kerning partner of the next one.
      if (FT_Load_Glyph(face, gi, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL)) continue;
      FT_GlyphSlot g = face->glyph;
      // FreeType counts bitmap_top upward from the baseline while image rows count down, so the
      // sign is flipped.
      int gx = int(pen >> 6) + g->bitmap_left, gy = -g->bitmap_top;
      // Extra spacing before the dots, so they read as a gentle ellipsis.
      if (*p == '.') gx += 4 * int(p - std::strchr(text, '.'));
      int bw = int(g->bitmap.width), bh = int(g->bitmap.rows);
      if (pass == 0 && bw > 0) {
        minx = std::min(minx, gx); maxx = std::max(maxx, gx + bw);
        miny = std::min(miny, gy); maxy = std::max(maxy, gy + bh);
      }
      if (pass == 1) {
        for (int yy = 0; yy < bh; ++yy)
          for (int xx = 0; xx < bw; ++xx) {
            int X = gx + xx + offx, Y = gy + yy + offy;
            if (X < 0 || Y < 0 || X >= size || Y >= size) continue;
            uint8_t a = g->bitmap.buffer[yy * g->bitmap.pitch + xx];
            uint8_t& d = grey[size_t(Y) * size + size_t(X)];
            // Taking the larger value keeps ink already drawn where neighbouring glyph boxes
            // overlap.
            d = std::max(d, a);
          }
      }
      pen += g->advance.x;
      prev = gi;
    }
    // Shifts the measured box to the middle: ink from 3 to 263 is 260 wide, so the offset is 126 -
    // 3 = 123. Pass 1 leaves the box alone and arrives at the same values.
    offx = (size - (maxx - minx)) / 2 - minx;
    offy = (size - (maxy - miny)) / 2 - miny;
  }
  // The face belongs to the library, so it is released first.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  std::vector<uint8_t> rgb(size_t(size) * size * 3);
  for (size_t i = 0; i < grey.size(); ++i) rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = grey[i];
  return write_png(path, size, size, 3, rgb);
}

}  // namespace

// Parses the options, starts the sound thread, paints and writes the pictures in turn, then joins
// the thread and reports. The exit code is 0 for success, 1 when an output failed and 2 for a bad
// command line.
int main(int argc, char** argv) {
  std::string out = ".", font = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option given last, without its value, fails the length test and ends in the usage
    // message.
    if (a == "--out" && i + 1 < argc) out = argv[++i];
    else if (a == "--font" && i + 1 < argc) font = argv[++i];
    else {
      std::fprintf(stderr, "usage: %s --out DIR [--font FILE]\n", argv[0]);
      return 2;
    }
  }
  auto t0 = std::chrono::steady_clock::now();
  bool ok = true;
  // A failure is printed and remembered, but the remaining outputs are still produced.
  auto report = [&](const std::string& name, bool r) {
    if (!r) std::fprintf(stderr, "mistvale-art: failed to write %s\n", name.c_str());
    ok = ok && r;
  };
  // Music runs on its own thread; the pictures use the rest of the cores.
  bool musicOk = true;
  // The thread records its result in musicOk and leaves report alone, so ok is changed by the main
  // thread only.
  std::thread music([&]() {
    StereoBuffer theme = render_theme(90.0);
    musicOk = write_ogg(out + "/mistvale_theme.ogg", theme, 0.3f);
    // The write stands left of && so that the chime is still written after the theme has failed.
    musicOk = write_wav16(out + "/chime.wav", render_chime(22050, 2.0), 22050) && musicOk;
  });
  report("dawn_lake.jpg", write_jpeg(out + "/dawn_lake.jpg", paint_dawn_lake(1920, 1080), 88, 1u));
  report("misty_forest.jpg", write_jpeg(out + "/misty_forest.jpg", paint_misty_forest(1920, 1080), 88, 2u));
  report("night_peaks.jpg", write_jpeg(out + "/night_peaks.jpg", paint_night_peaks(1920, 1080), 88, 3u));
  report("waterfall_glen.jpg", write_jpeg(out + "/waterfall_glen.jpg", paint_waterfall_glen(1920, 1080), 88, 4u));
  report("border.jpg", write_jpeg(out + "/border.jpg", paint_border(512), 88, 5u));
  report("pool_mask.png", write_png(out + "/pool_mask.png", 800, 450, 1, paint_pool_mask(800, 450)));
  // The strip holds four frames side by side, hence four times the frame width passed to the
  // painter.
  report("bird_strip.png", write_png(out + "/bird_strip.png", 4 * 256, 128, 4, paint_bird_strip(256, 128)));
  report("default.jpg", write_jpeg(out + "/default.jpg", paint_default(1024, 768), 88, 6u));
  report("loading.png", render_loading(font, out + "/loading.png"));
  report("icon.png", write_png(out + "/icon.png", 256, 256, 4, render_icon(256)));
  report("icon48.png", write_png(out + "/icon48.png", 48, 48, 4, render_icon(48)));
  // Depends on the icon.png written two steps earlier, so it has to stay after that line.
  report("saverloom.ico", write_ico(out + "/saverloom.ico", out + "/icon.png"));
  // musicOk may be read only after the join, which also makes the thread's write visible here.
  music.join();
  report("mistvale_theme.ogg / chime.wav", musicOk);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("mistvale-art: %s in %.1f s -> %s\n", ok ? "done" : "FAILED", secs, out.c_str());
  return ok ? 0 : 1;
}
