// The 2D lights' built-in pictures: the glyph strip of the digital rain (40), the glass ball's
// two overlays (58: the rim's shading, 59: window reflections) and its highlight (60, the
// light the ball gathers below it), and a tileable ripple bump map (V8U8 DDS) for the lake of
// the gallery and of the built-in scene.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "art_registry.h"

namespace {

// ---- the glyph strip ----
// The rain divides the strip into (height / width + 2) equal bands, one glyph each: 16 glyphs
// of 32 x 28 pixels make a 32 x 448 strip (448 / 32 + 2 = 16).
constexpr int kGlyphW = 32, kGlyphH = 28, kGlyphs = 16;

float SegmentDistance(float px, float py, float ax, float ay, float bx, float by) {
  const float vx = bx - ax, vy = by - ay;
  const float len2 = vx * vx + vy * vy;
  const float t = len2 > 0 ? std::clamp(((px - ax) * vx + (py - ay) * vy) / len2, 0.0f, 1.0f) : 0.0f;
  return std::hypot(px - (ax + t * vx), py - (ay + t * vy));
}

// Each glyph is three to five strokes between the nodes of a 3 x 4 lattice, chosen by a hash,
// half of them mirrored: an alphabet of angular signs that reads as code but is no script.
bool WriteGlyphStrip(const std::string& path) {
  const int w = kGlyphW, h = kGlyphH * kGlyphs;
  std::vector<float> rgba(static_cast<size_t>(w) * h * 4, 0.0f);
  for (int g = 0; g < kGlyphs; ++g) {
    struct Stroke {
      float ax, ay, bx, by;
    };
    std::vector<Stroke> strokes;
    const int count = 3 + static_cast<int>(mv::hash32(g * 7919u + 3u) % 3u);
    auto node = [&](uint32_t hash, float* x, float* y) {
      *x = 7.0f + 9.0f * static_cast<float>(hash % 3u);
      *y = 4.5f + 6.3f * static_cast<float>((hash / 3u) % 4u);
    };
    for (int s = 0; s < count; ++s) {
      Stroke k;
      const uint32_t h1 = mv::hash3(g, s, 1, 77u), h2 = mv::hash3(g, s, 2, 77u);
      node(h1, &k.ax, &k.ay);
      node(h2, &k.bx, &k.by);
      if (k.ax == k.bx && k.ay == k.by) k.bx = k.ax < 16 ? k.ax + 9.0f : k.ax - 9.0f;  // never a dot
      strokes.push_back(k);
    }
    const bool mirror = (mv::hash32(g + 101u) & 1u) != 0;
    for (int y = 0; y < kGlyphH; ++y) {
      for (int x = 0; x < w; ++x) {
        const float px = mirror ? (w - 1 - x) + 0.5f : x + 0.5f, py = y + 0.5f;
        float d = 1e9f;
        for (const Stroke& k : strokes) d = std::min(d, SegmentDistance(px, py, k.ax, k.ay, k.bx, k.by));
        const float core = mv::smooth(2.2f, 1.0f, d);
        const float glow = 0.35f * std::exp(-d / 2.0f);
        float* p = &rgba[(static_cast<size_t>(g * kGlyphH + y) * w + x) * 4];
        p[0] = p[1] = p[2] = 1.0f;
        p[3] = std::min(1.0f, std::max(core, glow));
      }
    }
  }
  return art::WriteRgbaPng(path, w, h, rgba);
}

// ---- the glass ball ----
// The ball fills its square: r = 1 at the square's inscribed circle.
template <class Pixel>
bool WriteBallPicture(const std::string& path, int size, Pixel pixel) {
  std::vector<float> rgba(static_cast<size_t>(size) * size * 4, 0.0f);
  mv::parallel_rows(size, [&](int y) {
    for (int x = 0; x < size; ++x) {
      const float u = (x + 0.5f) / size * 2.0f - 1.0f, v = (y + 0.5f) / size * 2.0f - 1.0f;
      pixel(u, v, &rgba[(static_cast<size_t>(y) * size + x) * 4]);
    }
  });
  return art::WriteRgbaPng(path, size, size, rgba);
}

// 58: the rim darkens where the glass is seen edge-on, with a thin bright edge.
bool WriteRimOverlay(const std::string& path) {
  return WriteBallPicture(path, 512, [](float u, float v, float* p) {
    const float r = std::hypot(u, v);
    const float edge = mv::smooth(1.0f, 0.985f, r);  // nothing outside the ball
    const float shade = std::pow(mv::smooth(0.55f, 1.0f, r), 2.0f) * 0.6f;
    const float line = std::exp(-std::pow((r - 0.975f) / 0.012f, 2.0f)) * 0.45f;
    const float a = std::min(1.0f, shade + line) * edge;
    const float lit = a > 0 ? line / std::max(shade + line, 1e-4f) : 0.0f;  // the line is light, the shade dark
    p[0] = mv::mixf(0.02f, 0.9f, lit);
    p[1] = mv::mixf(0.04f, 0.95f, lit);
    p[2] = mv::mixf(0.08f, 1.0f, lit);
    p[3] = a;
  });
}

// 59: a window's reflection up and left, a soft glint, and light leaving the bottom right.
bool WriteReflectionOverlay(const std::string& path) {
  return WriteBallPicture(path, 512, [](float u, float v, float* p) {
    const float r = std::hypot(u, v);
    const float inside = mv::smooth(1.0f, 0.97f, r);
    // The window: a rounded patch bent along the sphere.
    const float wu = (u + 0.38f) / 0.26f, wv = (v + 0.45f + 0.12f * u * u) / 0.17f;
    const float window = mv::smooth(1.0f, 0.6f, std::pow(std::pow(std::fabs(wu), 4.0f) + std::pow(std::fabs(wv), 4.0f), 0.25f));
    const float bars = 1.0f - 0.8f * mv::smooth(0.06f, 0.0f, std::fabs(wu)) - 0.8f * mv::smooth(0.07f, 0.0f, std::fabs(wv));
    const float glint = std::exp(-(std::pow((u - 0.3f) / 0.06f, 2.0f) + std::pow((v + 0.55f) / 0.04f, 2.0f)));
    const float crescent = mv::smooth(0.65f, 0.92f, r) * mv::smooth(0.2f, 0.9f, (u + v) * 0.7071f) * 0.35f;
    const float a = std::min(1.0f, window * bars * 0.55f + glint * 0.8f + crescent) * inside;
    p[0] = 1.0f;
    p[1] = 1.0f;
    p[2] = 1.0f;
    p[3] = a;
  });
}

// 60: a warm pool of light, brightest near its top, fading out to every side.
bool WriteHighlight(const std::string& path) {
  const int w = 256, h = 128;
  std::vector<float> rgba(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float u = (x + 0.5f) / w * 2.0f - 1.0f, v = (y + 0.5f) / h;
      const float d = std::hypot(u / 0.9f, (v - 0.3f) / 0.55f);
      const float core = std::exp(-std::pow(std::hypot(u / 0.35f, (v - 0.25f) / 0.18f), 2.0f));
      float* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = 1.0f;
      p[1] = mv::mixf(0.85f, 0.97f, core);
      p[2] = mv::mixf(0.6f, 0.9f, core);
      p[3] = std::min(1.0f, 0.45f * mv::smooth(1.0f, 0.2f, d) + 0.5f * core);
    }
  }
  return art::WriteRgbaPng(path, w, h, rgba);
}

// ---- the lake's ripples: a V8U8 bump map (du, dv) of a height field that tiles, slopes up
// to 72 / 127 so the mirror bends without tearing ----
bool WriteRippleBump(const std::string& path) {
  constexpr int n = 256;
  constexpr float kTau = 6.2831853f;
  // Height: a few waves whose wave numbers are whole per tile, so the map tiles.
  struct Wave {
    int kx, ky;
    float amplitude, phase;
  };
  const Wave waves[] = {{3, 7, 1.0f, 0.3f}, {-5, 4, 0.7f, 1.9f}, {9, -2, 0.45f, 4.1f}, {1, 13, 0.3f, 2.6f}, {-11, -6, 0.25f, 5.2f}};
  std::vector<uint8_t> file(128 + n * n * 2, 0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
  std::memcpy(file.data(), "DDS ", 4);
  put32(4, 124);
  put32(8, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000);  // caps, height, width, pitch, pixel format
  put32(12, n);
  put32(16, n);
  put32(20, n * 2);
  put32(76, 32);        // pixel format size
  put32(80, 0x80000);   // bump du dv
  put32(88, 16);        // bits
  put32(92, 0x00FF);    // U
  put32(96, 0xFF00);    // V
  put32(108, 0x1000);   // texture
  float largest = 0.0f;
  std::vector<float> du(n * n), dv(n * n);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      float gx = 0, gy = 0;
      for (const Wave& w : waves) {
        const float a = kTau * (w.kx * x + w.ky * y) / n + w.phase;
        gx += w.amplitude * w.kx * std::cos(a);
        gy += w.amplitude * w.ky * std::cos(a);
      }
      du[y * n + x] = gx;
      dv[y * n + x] = gy;
      largest = std::max({largest, std::fabs(gx), std::fabs(gy)});
    }
  }
  // The same strength everywhere: the lake tiles the map in perspective and calms the waves
  // towards its horizon itself.
  for (int i = 0; i < n * n; ++i) {
    file[128 + 2 * i] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(du[i] / largest * 72.0f)));
    file[128 + 2 * i + 1] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(dv[i] / largest * 72.0f)));
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

SL_ART_ITEM("common_res", "40-glyphs.png", WriteGlyphStrip)
SL_ART_ITEM("common_res", "58-ball-rim.png", WriteRimOverlay)
SL_ART_ITEM("common_res", "59-ball-reflections.png", WriteReflectionOverlay)
SL_ART_ITEM("common_res", "60-ball-highlight.png", WriteHighlight)
SL_ART_ITEM("gallery", "lake_ripples.dds", WriteRippleBump)
SL_ART_ITEM("mistvale", "lake_ripples.dds", WriteRippleBump)
