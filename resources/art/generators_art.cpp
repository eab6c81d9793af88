// The particle generators' pictures: a spark, a smoke puff, a ray, a star and a glint with
// its halo, a soft brush dab, a lightning stroke profile, a tuft of grass and fern fronds,
// and the eight frames of a flickering lantern flame. The gallery scene and the built-in
// scene both use them (straight alpha, colours in sRGB).
#include <algorithm>
#include <cmath>
#include <string>

#include "art_registry.h"

namespace {

constexpr float kPi = 3.14159265f;

// An RGBA picture from a function of the normalised position (x right, y down, centres).
template <class Pixel>
bool WriteRgba(const std::string& path, int w, int h, Pixel pixel) {
  std::vector<float> rgba(static_cast<size_t>(w) * h * 4);
  mv::parallel_rows(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      float c[4] = {1, 1, 1, 0};
      pixel((x + 0.5f) / w, (y + 0.5f) / h, c);
      for (int k = 0; k < 4; ++k) rgba[(static_cast<size_t>(y) * w + x) * 4 + k] = mv::clamp01(c[k]);
    }
  });
  return art::WriteRgbaPng(path, w, h, rgba);
}

// A white-hot spark: a tight core in a soft round glow.
bool WriteSpark(const std::string& path) {
  return WriteRgba(path, 64, 64, [](float x, float y, float* c) {
    const float r = std::hypot(x - 0.5f, y - 0.5f) * 2.0f;
    c[3] = mv::clamp01(std::exp(-r * r * 9.0f) + 0.6f * std::exp(-r * r * 60.0f)) * mv::smooth(1.0f, 0.85f, r);
  });
}

// A soft brush dab.
bool WriteDab(const std::string& path) {
  return WriteRgba(path, 64, 64, [](float x, float y, float* c) {
    const float r = std::hypot(x - 0.5f, y - 0.5f) * 2.0f;
    c[3] = mv::smooth(1.0f, 0.2f, r);
  });
}

// A smoke puff: billowing noise in a soft disc, lighter at the top.
bool WritePuff(const std::string& path) {
  return WriteRgba(path, 256, 256, [](float x, float y, float* c) {
    const float r = std::hypot(x - 0.5f, y - 0.5f) * 2.0f;
    const float n = mv::fbm2(x * 5.0f, y * 5.0f, 6, 41u) * 0.5f + 0.5f;
    const float body = mv::smooth(1.0f, 0.25f, r + (0.5f - n) * 0.5f);
    const float shade = 0.78f + 0.22f * (1.0f - y) + 0.1f * (n - 0.5f);
    c[0] = shade * 0.95f;
    c[1] = shade * 0.96f;
    c[2] = shade;
    c[3] = body * (0.55f + 0.45f * n);
  });
}

// A ray along u: bright where it starts, fading to its end, soft across and clear at its sides
// (the rays' quads are no wider than the light).
bool WriteRay(const std::string& path) {
  return WriteRgba(path, 512, 64, [](float u, float v, float* c) {
    const float across = std::exp(-std::pow((v - 0.5f) * 2.95f, 2.0f)) * mv::smooth(0.0f, 0.18f, std::min(v, 1.0f - v));
    const float along = std::pow(1.0f - u, 1.6f) * mv::smooth(0.0f, 0.08f, u);
    c[3] = across * along;
  });
}

// A four-pointed star with a round core.
bool WriteStar(const std::string& path) {
  return WriteRgba(path, 128, 128, [](float x, float y, float* c) {
    const float dx = std::fabs(x - 0.5f) * 2.0f, dy = std::fabs(y - 0.5f) * 2.0f;
    const float r = std::hypot(dx, dy);
    // Spikes that taper to fine points, a bright core and a faint round glow.
    const float spikes = std::exp(-dx * 36.0f) * std::pow(1.0f - dy, 1.6f) + std::exp(-dy * 36.0f) * std::pow(1.0f - dx, 1.6f);
    const float glow = 0.25f * std::exp(-r * r * 9.0f);
    c[3] = mv::clamp01(spikes + std::exp(-r * r * 50.0f) + glow) * mv::smooth(1.0f, 0.85f, r);
  });
}

// A glint's halo: a soft ring of light.
bool WriteHalo(const std::string& path) {
  return WriteRgba(path, 64, 64, [](float x, float y, float* c) {
    const float r = std::hypot(x - 0.5f, y - 0.5f) * 2.0f;
    c[3] = 0.8f * std::exp(-r * r * 5.0f) * mv::smooth(1.0f, 0.8f, r);
  });
}

// A lightning stroke across v: a sharp bright middle in a soft edge.
bool WriteBolt(const std::string& path) {
  return WriteRgba(path, 16, 64, [](float, float v, float* c) {
    const float d = std::fabs(v - 0.5f) * 2.0f;
    c[3] = mv::clamp01(std::exp(-d * d * 6.0f) * 0.8f + std::exp(-d * d * 60.0f));
  });
}

// Distance from p to the segment a-b, and how far along it (0 at a, 1 at b) p lies.
float SegmentDistance(float px, float py, float ax, float ay, float bx, float by, float* along) {
  const float dx = bx - ax, dy = by - ay;
  const float t = mv::clamp01(((px - ax) * dx + (py - ay) * dy) / std::max(dx * dx + dy * dy, 1e-8f));
  *along = t;
  return std::hypot(px - ax - dx * t, py - ay - dy * t);
}

// Blades of grass and three fern fronds rising from the middle of the bottom edge: each frond a
// curving stem with tapering leaflets on both sides, lit along its midrib.
bool WritePlant(const std::string& path) {
  constexpr int w = 384, h = 576;
  return WriteRgba(path, w, h, [](float x, float y, float* c) {
    const float up = 1.0f - y;  // 0 at the root
    float cover = 0.0f;
    mv::Col colour = mv::hex(0x2f6b2a);
    auto take = [&](float a, mv::Col col) {
      if (a > cover) {
        cover = a;
        colour = col;
      }
    };
    for (int i = 0; i < 13; ++i) {
      const float lean = (mv::hashf(mv::hash32(i * 7 + 1)) - 0.5f) * 0.8f;
      const float height = 0.45f + 0.45f * mv::hashf(mv::hash32(i * 13 + 5));
      const float root = 0.5f + (mv::hashf(mv::hash32(i * 3 + 2)) - 0.5f) * 0.14f;
      if (up > height) continue;
      const float t = up / height;
      const float centre = root + lean * t * t;
      const float half = 0.012f * (1.0f - t) + 0.0015f;
      const float d = std::fabs(x - centre);
      const float blade = mv::smooth(half, half * 0.5f, d);
      // Lighter along one edge, as a blade folded about its middle catches the light.
      const float lit = 0.5f + 0.5f * (x - centre) / std::max(half, 1e-4f);
      take(blade, mv::mix(mv::hex(0x1c4419), mv::hex(0x94c45e), mv::clamp01(t * 0.7f + 0.25f * lit)));
    }
    for (int f = 0; f < 3; ++f) {
      const float side = f == 0 ? -1.0f : (f == 1 ? 1.0f : 0.25f);
      const float tall = f == 2 ? 0.95f : 0.8f;
      auto stemAt = [&](float t, float* sx, float* sy) {
        *sx = 0.5f + side * 0.34f * t * t;
        *sy = 1.0f - tall * t;
      };
      constexpr int kLeaflets = 22;
      for (int k = 0; k <= kLeaflets; ++k) {
        const float t0 = static_cast<float>(k) / kLeaflets, t1 = static_cast<float>(k + 1) / kLeaflets;
        float ax, ay, bx, by, along;
        stemAt(t0, &ax, &ay);
        stemAt(std::min(t1, 1.0f), &bx, &by);
        if (k < kLeaflets) {
          const float d = SegmentDistance(x, y, ax, ay, bx, by, &along);
          const float half = 0.006f * (1.0f - t0) + 0.0015f;
          take(mv::smooth(half, half * 0.4f, d), mv::mix(mv::hex(0x27501f), mv::hex(0x5f8f3a), t0));
        }
        if (k < 2) continue;
        // A leaflet each side, angled up the frond and shorter towards its tip.
        const float length = 0.13f * std::sin(std::min(t0, 0.97f) * kPi) + 0.015f;
        const float sx = bx - ax, sy = by - ay, sl = std::max(std::hypot(sx, sy), 1e-6f);
        const float ux = sx / sl, uy = sy / sl;
        for (int e = -1; e <= 1; e += 2) {
          const float nx = -uy * static_cast<float>(e), ny = ux * static_cast<float>(e);
          const float tipx = ax + (nx * 0.8f + ux * 0.6f) * length, tipy = ay + (ny * 0.8f + uy * 0.6f) * length;
          const float d = SegmentDistance(x, y, ax, ay, tipx, tipy, &along);
          const float half = 0.016f * std::sin(std::max(along, 0.05f) * kPi * 0.9f + 0.1f) * (0.6f + 0.4f * (1.0f - t0));
          const float leaf = mv::smooth(half, half * 0.45f, d);
          const float rib = mv::smooth(half * 0.35f, 0.0f, d);
          take(leaf, mv::mix(mv::mix(mv::hex(0x23521e), mv::hex(0x73ad48), along * 0.6f + t0 * 0.4f), mv::hex(0xa6d270),
                             0.35f * rib));
        }
      }
    }
    c[0] = mv::linear_to_srgb(colour.r);
    c[1] = mv::linear_to_srgb(colour.g);
    c[2] = mv::linear_to_srgb(colour.b);
    c[3] = cover * mv::smooth(0.0f, 0.05f, up);  // rooted: no hard cut at the bottom edge
  });
}

// Frame k of a lantern flame that flickers through eight shapes.
template <int k>
bool WriteFlame(const std::string& path) {
  return WriteRgba(path, 192, 256, [](float x, float y, float* c) {
    const float phase = static_cast<float>(k) / 8.0f * 2.0f * kPi;
    const float sway = 0.05f * std::sin(phase) + 0.025f * std::sin(phase * 3.0f + 1.0f);
    const float up = 0.94f - y;  // its foot clear of the bottom edge
    const float tall = 0.78f + 0.08f * std::sin(phase * 2.0f + 0.5f);
    const float cx = 0.5f + sway * up * up;
    // A teardrop: round at its foot, widest a quarter of the way up, drawn out to a tip.
    const float s = up / tall, foot = 0.28f;
    const float width = 0.26f * (s < foot ? std::sqrt(mv::clamp01(1.0f - std::pow((foot - s) / foot, 2.0f)))
                                          : std::pow(mv::clamp01((1.0f - s) / (1.0f - foot)), 0.85f));
    const float d = std::fabs(x - cx) / std::max(width, 1e-3f);
    const float flicker = mv::fbm2(x * 6.0f + k * 0.7f, y * 4.0f - k * 0.9f, 3, 97u) * 0.25f;
    const float body = mv::clamp01(1.0f - d + flicker) * mv::smooth(tall, tall * 0.8f, up);
    const float heat = mv::clamp01(body * 1.6f);
    const mv::Col colour = mv::mix(mv::hex(0xff5a10), mv::hex(0xfff1c0), heat * heat);
    const float glow = 0.35f * std::exp(-std::pow(std::hypot((x - 0.5f) * 1.4f, y - 0.62f) * 3.0f, 2.0f));
    c[0] = mv::linear_to_srgb(colour.r);
    c[1] = mv::linear_to_srgb(colour.g);
    c[2] = mv::linear_to_srgb(colour.b * (0.6f + 0.4f * heat));
    c[3] = mv::clamp01(body + glow);
  });
}

}  // namespace

// The same pictures for the gallery scene and for the built-in scene.
SL_ART_ITEM("gallery", "gen_spark.png", WriteSpark)
SL_ART_ITEM("gallery", "gen_dab.png", WriteDab)
SL_ART_ITEM("gallery", "gen_puff.png", WritePuff)
SL_ART_ITEM("gallery", "gen_ray.png", WriteRay)
SL_ART_ITEM("gallery", "gen_star.png", WriteStar)
SL_ART_ITEM("gallery", "gen_halo.png", WriteHalo)
SL_ART_ITEM("gallery", "gen_bolt.png", WriteBolt)
SL_ART_ITEM("gallery", "gen_plant.png", WritePlant)
SL_ART_ITEM("gallery", "gen_flame0.png", WriteFlame<0>)
SL_ART_ITEM("gallery", "gen_flame1.png", WriteFlame<1>)
SL_ART_ITEM("gallery", "gen_flame2.png", WriteFlame<2>)
SL_ART_ITEM("gallery", "gen_flame3.png", WriteFlame<3>)
SL_ART_ITEM("gallery", "gen_flame4.png", WriteFlame<4>)
SL_ART_ITEM("gallery", "gen_flame5.png", WriteFlame<5>)
SL_ART_ITEM("gallery", "gen_flame6.png", WriteFlame<6>)
SL_ART_ITEM("gallery", "gen_flame7.png", WriteFlame<7>)
SL_ART_ITEM("mistvale", "gen_spark.png", WriteSpark)
SL_ART_ITEM("mistvale", "gen_dab.png", WriteDab)
SL_ART_ITEM("mistvale", "gen_puff.png", WritePuff)
SL_ART_ITEM("mistvale", "gen_ray.png", WriteRay)
SL_ART_ITEM("mistvale", "gen_star.png", WriteStar)
SL_ART_ITEM("mistvale", "gen_halo.png", WriteHalo)
SL_ART_ITEM("mistvale", "gen_bolt.png", WriteBolt)
SL_ART_ITEM("mistvale", "gen_plant.png", WritePlant)
SL_ART_ITEM("mistvale", "gen_flame0.png", WriteFlame<0>)
SL_ART_ITEM("mistvale", "gen_flame1.png", WriteFlame<1>)
SL_ART_ITEM("mistvale", "gen_flame2.png", WriteFlame<2>)
SL_ART_ITEM("mistvale", "gen_flame3.png", WriteFlame<3>)
SL_ART_ITEM("mistvale", "gen_flame4.png", WriteFlame<4>)
SL_ART_ITEM("mistvale", "gen_flame5.png", WriteFlame<5>)
SL_ART_ITEM("mistvale", "gen_flame6.png", WriteFlame<6>)
SL_ART_ITEM("mistvale", "gen_flame7.png", WriteFlame<7>)
