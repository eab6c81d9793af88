// The sprite particle systems' pictures: the discharge bolts (95 electric, 98 a smooth beam) and
// the explosion's gradient (142) and noise (143) and the rain's splash (1171) of the shared module; the gallery's sprites
// (fish, a bird's wing-beat strip, a ghost, a god ray, sparkles, leaves, rain, fog, a lightning
// flash, grass, an orb, a flower, and a discharge strip); and the built-in
// scene's stars and fog. All straight-alpha RGBA, white or coloured as the sprite needs.
#include <algorithm>
#include <array>
#include <cmath>

#include "art_registry.h"

namespace {

constexpr float kPi = 3.14159265f;

struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
};

template <class Pixel>
bool WriteSprite(const std::string& path, int w, int h, Pixel pixel) {
  std::vector<float> rgba(static_cast<size_t>(w) * h * 4);
  mv::parallel_rows(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      const Rgba c = pixel((x + 0.5f) / w, (y + 0.5f) / h, x, y);
      float* out = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      out[0] = mv::clamp01(c.r);
      out[1] = mv::clamp01(c.g);
      out[2] = mv::clamp01(c.b);
      out[3] = mv::clamp01(c.a);
    }
  });
  return art::WriteRgbaPng(path, w, h, rgba);
}

Rgba White(float a) { return {1, 1, 1, a}; }
Rgba Colour(mv::Col c, float a) { return {c.r, c.g, c.b, a}; }

// ---- the shared module ----

// A bolt strip: two variants stacked (v 0-0.5 and 0.5-1), each a bright core along the middle
// with a soft halo; the first and last fifth taper to points so the ends cap a bolt.
template <class Core>
bool WriteBolt(const std::string& path, Core core) {
  return WriteSprite(path, 256, 64, [&](float u, float v, int, int) {
    const int variant = v < 0.5f ? 0 : 1;
    const float local = (v - 0.5f * variant) * 2.0f;  // 0..1 across the variant
    const float cap = mv::smooth(0.0f, 0.195f, u) * mv::smooth(1.0f, 0.805f, u);
    const float offset = core(u, variant);
    const float d = std::fabs(local - 0.5f - offset * cap);
    const float width = 0.02f + 0.05f * cap;
    const float line = std::exp(-(d * d) / (width * width));
    const float halo = std::exp(-d * 9.0f) * 0.45f;
    const float a = std::min(1.0f, line + halo) * std::sqrt(cap);
    const float whiteness = mv::clamp01(line * 1.4f);
    return Rgba{mv::mixf(0.55f, 1.0f, whiteness), mv::mixf(0.75f, 1.0f, whiteness), 1.0f, a};
  });
}

bool WriteElectricBolt(const std::string& path) {
  // Jagged: a ridged wander that repeats across the middle part so joined segments match.
  return WriteBolt(path, [](float u, int variant) {
    const float x = u * 8.0f;
    return 0.14f * (mv::fbm1(x + 17.0f * variant, 4, 31u + variant, 0.6f));
  });
}

bool WriteBeamBolt(const std::string& path) {
  return WriteBolt(path, [](float u, int variant) { return 0.05f * std::sin(u * kPi * (2.0f + variant)); });
}

// Cold to hot from left to right: transparent dark red, red, orange, yellow, white.
bool WriteExplosionGradient(const std::string& path) {
  return WriteSprite(path, 256, 4, [](float u, float, int, int) {
    const std::array<std::pair<float, mv::Col>, 6> stops{{{0.0f, mv::hex(0x1a0200)},
                                                          {0.2f, mv::hex(0x5a0a02)},
                                                          {0.45f, mv::hex(0xd2300a)},
                                                          {0.7f, mv::hex(0xff9a1e)},
                                                          {0.88f, mv::hex(0xffe27a)},
                                                          {1.0f, mv::hex(0xfffff4)}}};
    mv::Col c = stops.back().second;
    for (size_t i = 1; i < stops.size(); ++i) {
      if (u <= stops[i].first) {
        const float t = (u - stops[i - 1].first) / (stops[i].first - stops[i - 1].first);
        c = mv::mix(stops[i - 1].second, stops[i].second, t);
        break;
      }
    }
    return Colour(c, mv::smooth(0.0f, 0.25f, u));
  });
}

// Tileable fractal noise in red, a second octave set in green.
bool WriteExplosionNoise(const std::string& path) {
  return WriteSprite(path, 256, 256, [](float u, float v, int, int) {
    const float a = mv::fbm2(u * 8.0f, v * 8.0f, 5, 71u, 0.5f, 8) * 0.5f + 0.5f;
    const float b = mv::fbm2(u * 4.0f, v * 4.0f, 4, 113u, 0.55f, 4) * 0.5f + 0.5f;
    return Rgba{a, b, 0.5f * (a + b), 1.0f};
  });
}

// ---- gallery sprites ----

float Ellipse(float u, float v, float cx, float cy, float rx, float ry) {
  const float dx = (u - cx) / rx, dy = (v - cy) / ry;
  return std::sqrt(dx * dx + dy * dy);
}

// A goldfish seen from the side, facing right: a shaded spindle body with a shimmer of scales,
// a dorsal fin and a long, thin, forked tail that fades into the water; soft edges throughout.
bool WriteFish(const std::string& path) {
  return WriteSprite(path, 512, 256, [](float u, float v, int, int) {
    // Body: thickest a little ahead of the middle, narrowing to the tail's root at u 0.3.
    const float bx = (u - 0.3f) / 0.62f;  // 0 at the tail root, 1 at the snout
    float body = 0.0f, half = 0.0f;
    const float centre = 0.52f - 0.02f * bx;
    if (bx > 0.0f && bx < 1.0f) {
      half = 0.19f * std::pow(std::sin(kPi * std::pow(bx, 0.8f)), 0.75f) + 0.035f * (1.0f - bx);
      body = mv::smooth(half, half - 0.025f, std::fabs(v - centre));
    }
    // Tail: two lobes fanning out from the root, veined and thinning towards their tips.
    float tail = 0.0f;
    const float tx = (0.33f - u) / 0.3f;  // 0 at the root, 1 at the tips
    if (tx > 0.0f && tx < 1.0f) {
      const float spread = 0.05f + 0.36f * tx;
      const float dy = std::fabs(v - centre) / spread;
      const float notch = 0.45f * tx * tx;
      const float lobe = mv::smooth(1.0f, 0.8f, dy) * mv::smooth(notch - 0.1f, notch + 0.05f, dy);
      const float veins = 0.75f + 0.25f * std::cos(dy * 40.0f);
      tail = lobe * veins * mv::mixf(0.85f, 0.35f, tx) * mv::smooth(1.0f, 0.85f, tx);
    }
    // Dorsal fin along the back, and a small fin beneath.
    float fins = 0.0f;
    const float top = centre - half;
    if (u > 0.42f && u < 0.72f) {
      const float f = (u - 0.42f) / 0.3f;
      const float height = 0.12f * std::sin(kPi * std::pow(f, 0.6f));
      fins = mv::smooth(top - height, top - height + 0.03f, v) * mv::smooth(top + 0.02f, top, v) * 0.7f;
    }
    if (u > 0.55f && u < 0.68f) {
      const float f = (u - 0.55f) / 0.13f, bottom = centre + half;
      const float depth = 0.07f * std::sin(kPi * f);
      fins = std::max(fins, mv::smooth(bottom + depth, bottom + depth - 0.025f, v) * mv::smooth(bottom - 0.02f, bottom, v) * 0.6f);
    }
    const float a = std::max({body, tail, fins});
    if (a <= 0.0f) return Rgba{0, 0, 0, 0};
    // Colour: deep orange back, gold flank, pale belly; scales as a fine shimmer.
    const float across = half > 0.0f ? mv::clamp01((v - (centre - half)) / (2.0f * half)) : 0.5f;
    mv::Col c = mv::mix(mv::hex(0xc8420c), mv::hex(0xff9a2a), mv::smooth(0.0f, 0.45f, across));
    c = mv::mix(c, mv::hex(0xffe2b0), mv::smooth(0.6f, 1.0f, across));
    const float scales = 0.5f + 0.5f * std::sin(u * 150.0f + std::sin(v * 90.0f) * 2.0f) * std::sin(v * 150.0f);
    c = c * (0.92f + 0.12f * scales * body);
    if (body < tail || body < fins) c = mv::mix(mv::hex(0xff8c2a), mv::hex(0xffd0a0), 0.35f);
    // The eye and the gill's curve.
    const float eye = Ellipse(u, v, 0.84f, centre - 0.045f, 0.022f, 0.044f);
    if (eye < 1.0f) c = mv::mix(mv::hex(0x151010), mv::hex(0xf0e8e0), mv::smooth(0.55f, 0.3f, Ellipse(u, v, 0.846f, centre - 0.058f, 0.022f, 0.044f)));
    const float gill = std::fabs(Ellipse(u, v, 0.9f, centre, 0.16f, 0.17f) - 1.0f);
    if (bx > 0.0f) c = c * (1.0f - 0.25f * mv::smooth(0.06f, 0.0f, gill) * body);
    return Colour(c, a);
  });
}

// Four frames of a wing beat side by side (128 x 64 each), the bird facing right.
bool WriteBirdStrip(const std::string& path) {
  return WriteSprite(path, 512, 64, [](float u, float v, int, int) {
    const int frame = std::min(3, static_cast<int>(u * 4.0f));
    const float x = (u * 4.0f - frame - 0.5f) * 2.0f, y = (v - 0.5f);  // x -1..1, y -0.5..0.5
    const float beat = std::cos(frame * kPi / 2.0f);                   // 1 up, -1 down
    // Each wing a thick curve from the body out to its tip; the tip rises and falls.
    const float span = std::fabs(x);
    const float wingY = -beat * 0.32f * span * span + 0.04f * span;
    const float thickness = 0.09f * (1.0f - 0.7f * span);
    float a = span < 0.95f ? mv::smooth(thickness, thickness * 0.5f, std::fabs(y - wingY)) : 0.0f;
    a = std::max(a, mv::smooth(1.0f, 0.75f, Ellipse(x, y, 0.05f, 0.03f, 0.26f, 0.1f)));  // body
    a = std::max(a, mv::smooth(1.0f, 0.75f, Ellipse(x, y, 0.3f, -0.02f, 0.08f, 0.08f)));  // head
    return Colour(mv::hex(0x1b1f2a), a);
  });
}

bool WriteGhost(const std::string& path) {
  return WriteSprite(path, 128, 160, [](float u, float v, int, int) {
    const float head = Ellipse(u, v, 0.5f, 0.33f, 0.33f, 0.28f);
    const float hem = 0.82f + 0.06f * std::sin(u * kPi * 6.0f);
    float a = mv::smooth(1.0f, 0.6f, head);
    if (v > 0.33f && v < hem) a = std::max(a, mv::smooth(0.34f, 0.24f, std::fabs(u - 0.5f)) * mv::smooth(hem, hem - 0.12f, v));
    a *= 0.85f;
    const bool eye = Ellipse(u, v, 0.4f, 0.32f, 0.045f, 0.06f) < 1.0f || Ellipse(u, v, 0.6f, 0.32f, 0.045f, 0.06f) < 1.0f;
    return eye ? Colour(mv::hex(0x202838), 0.9f) : Colour(mv::hex(0xe8f0ff), a);
  });
}

bool WriteGodRay(const std::string& path) {
  // Brightest high up, gone by three quarters of the way down (where the gallery's horizon is).
  return WriteSprite(path, 128, 512, [](float u, float v, int, int) {
    const float across = std::exp(-std::pow((u - 0.5f) / 0.22f, 2.0f));
    const float along = mv::smooth(0.0f, 0.12f, v) * mv::smooth(0.76f, 0.3f, v);
    return Colour(mv::hex(0xfff1c4), across * along * 0.8f);
  });
}

// A four-pointed star with a soft core.
bool WriteSparkle(const std::string& path) {
  return WriteSprite(path, 64, 64, [](float u, float v, int, int) {
    const float x = std::fabs(u - 0.5f) * 2.0f, y = std::fabs(v - 0.5f) * 2.0f;
    const float r = std::sqrt(x * x + y * y);
    const float rays = std::exp(-x * 18.0f) * (1.0f - y) + std::exp(-y * 18.0f) * (1.0f - x);
    const float core = std::exp(-r * r * 30.0f);
    return White(std::min(1.0f, rays + core + 0.25f * std::exp(-r * 5.0f)) * mv::smooth(1.0f, 0.8f, r));
  });
}

// An autumn leaf along the diagonal: a pointed blade with a toothed rim, a midrib and side
// veins, red at the tip going to gold at the stalk, mottled; soft edges.
bool WriteLeaf(const std::string& path) {
  return WriteSprite(path, 256, 256, [](float u, float v, int, int) {
    const float x = (u - 0.5f) * 2.0f, y = (v - 0.5f) * 2.0f;
    const float rx = x * 0.7071f + y * 0.7071f, ry = -x * 0.7071f + y * 0.7071f;  // diagonal
    const float t = (rx + 0.85f) / 1.7f;  // 0 at the stalk, 1 at the tip
    float a = 0.0f;
    float width = 0.0f;
    if (t > 0.0f && t < 1.0f) {
      width = 0.46f * std::pow(std::sin(kPi * std::pow(t, 0.75f)), 0.9f);
      width *= 1.0f - 0.07f * std::fabs(std::sin(t * 38.0f));  // teeth
      a = mv::smooth(width, width - 0.035f, std::fabs(ry));
    }
    // The stalk.
    if (t <= 0.02f && t > -0.12f) a = std::max(a, mv::smooth(0.03f, 0.015f, std::fabs(ry)));
    if (a <= 0.0f) return Rgba{0, 0, 0, 0};
    mv::Col c = mv::mix(mv::hex(0xe0a020), mv::hex(0xc2361a), mv::smooth(0.15f, 0.9f, t));
    const float mottle = mv::fbm2(u * 6.0f, v * 6.0f, 4, 77u);
    c = mv::mix(c, mv::hex(0x7a2a10), 0.35f * mv::smooth(0.1f, 0.5f, mottle));
    c = mv::mix(c, mv::hex(0xf2c040), 0.25f * mv::smooth(-0.1f, -0.5f, mottle));
    // Midrib and side veins running out towards the tip.
    const float rib = mv::smooth(0.018f, 0.006f, std::fabs(ry));
    const float side = std::fabs(std::fmod(t * 9.0f - std::fabs(ry) * 7.0f + 100.0f, 1.0f) - 0.5f);
    const float vein = mv::smooth(0.08f, 0.02f, side) * mv::smooth(width, width * 0.3f, std::fabs(ry));
    c = mv::mix(c, mv::hex(0x5a2008), 0.55f * std::max(rib, vein * 0.6f));
    // Light falls from one side of the midrib.
    c = c * (ry < 0.0f ? 1.06f : 0.9f);
    return Colour(c, a);
  });
}

bool WriteRaindrop(const std::string& path) {
  return WriteSprite(path, 16, 256, [](float u, float v, int, int) {
    const float across = std::exp(-std::pow((u - 0.5f) / 0.28f, 2.0f));
    return Colour(mv::hex(0xdce8ff), across * mv::smooth(0.0f, 0.7f, v) * mv::smooth(1.0f, 0.92f, v) * 0.8f);
  });
}

// A raindrop's splash seen from above at a slant (the quad flattens it): a soft ring brighter at
// its near rim with a fainter ripple inside it, and a few droplets thrown up behind it.
bool WriteRainSplash(const std::string& path) {
  return WriteSprite(path, 128, 128, [](float u, float v, int, int) {
    const float x = (u - 0.5f) * 2.0f, y = (v - 0.5f) * 2.0f;
    const float r = std::sqrt(x * x + y * y);
    const float ring = std::exp(-std::pow((r - 0.66f) / 0.1f, 2.0f)) * (0.35f + 0.65f * mv::smooth(-0.7f, 0.7f, y));
    const float ripple = 0.2f * std::exp(-std::pow((r - 0.32f) / 0.1f, 2.0f));
    float drops = 0.0f;
    constexpr std::array<float, 8> kDrops = {-0.55f, 0.62f, -0.2f, 0.8f, 0.15f, 0.72f, 0.5f, 0.88f};  // x, reach above
    for (size_t k = 0; k < kDrops.size(); k += 2) {
      const float dx = x - kDrops[k], dy = y + kDrops[k + 1];
      drops = std::max(drops, std::exp(-(dx * dx + dy * dy * 0.5f) / (0.05f * 0.05f)));
    }
    return Colour(mv::hex(0xf0f6ff), std::min(1.0f, ring + ripple + 0.7f * drops) * mv::smooth(1.0f, 0.9f, r));
  });
}

bool WriteFogPuff(const std::string& path) {
  return WriteSprite(path, 256, 128, [](float u, float v, int, int) {
    const float r = Ellipse(u, v, 0.5f, 0.5f, 0.5f, 0.5f);
    const float n = mv::fbm2(u * 4.0f, v * 2.0f, 4, 9u) * 0.5f + 0.5f;
    return White(mv::smooth(1.0f, 0.2f, r) * (0.45f + 0.55f * n) * 0.8f);
  });
}

// A forked bolt from the top with a bluish glow (drawn additively).
bool WriteLightningFlash(const std::string& path) {
  return WriteSprite(path, 192, 256, [](float u, float v, int, int) {
    auto path_x = [](float y, uint32_t seed, float start) {
      return start + 0.18f * mv::fbm1(y * 5.0f, 4, seed, 0.6f) + 0.06f * mv::fbm1(y * 23.0f, 2, seed + 5u);
    };
    const float main = std::fabs(u - path_x(v, 3u, 0.5f));
    float d = main;
    if (v > 0.35f) d = std::min(d, std::fabs(u - (path_x(v, 11u, 0.5f) + (v - 0.35f) * 0.55f)) + (v > 0.8f ? 1.0f : 0.0f));
    const float fade = mv::smooth(1.0f, 0.6f, v);
    const float core = std::exp(-std::pow(d / 0.012f, 2.0f));
    const float glow = std::exp(-d * 18.0f) * 0.6f;
    const float a = std::min(1.0f, core + glow) * fade;
    return Rgba{mv::mixf(0.6f, 1.0f, core), mv::mixf(0.7f, 1.0f, core), 1.0f, a};
  });
}

// A clump of seven thin blades rooted at the bottom edge, each tapering to a fine tip that
// fades out rather than breaking up, dark at the root and lit towards the tip.
bool WriteGrass(const std::string& path) {
  constexpr int kW = 128, kH = 256;
  return WriteSprite(path, kW, kH, [](float u, float v, int, int) {
    float a = 0.0f;
    mv::Col c = mv::hex(0x2f6a22);
    for (int k = 0; k < 7; ++k) {
      const float r0 = mv::hashf(mv::hash32(k * 3u + 11u)), r1 = mv::hashf(mv::hash32(k * 3u + 12u));
      const float root = 0.2f + 0.1f * k + (r0 - 0.5f) * 0.05f;
      const float lean = (k - 3) * 0.06f + (r1 - 0.5f) * 0.08f;
      const float height = 0.5f + 0.45f * mv::hashf(mv::hash32(k + 7u));
      const float t = (1.0f - v) / height;  // 0 at the root, 1 at the tip
      if (t < 0.0f || t > 1.0f) continue;
      const float x = root + lean * t * t;
      // Half width in texels, never under half a texel: below that the tip fades instead.
      const float half = 3.2f * std::pow(1.0f - t, 0.8f) * (0.8f + 0.4f * r0);
      const float shown = std::max(half, 0.5f);
      const float d = std::fabs(u - x) * kW;
      const float blade = mv::clamp01(shown - d + 0.5f) * std::min(1.0f, half / 0.5f);
      if (blade > a) {
        a = blade;
        const mv::Col dark = mv::mix(mv::hex(0x173d12), mv::hex(0x24501a), r1);
        const mv::Col lit = mv::mix(mv::hex(0x6fae3e), mv::hex(0x9ccc5a), r0);
        c = mv::mix(dark, lit, std::pow(t, 0.8f));
        // A paler midrib.
        c = mv::mix(c, mv::hex(0xb8dc80), 0.25f * std::exp(-d * d / std::max(0.3f, half * half * 0.15f)) * t);
      }
    }
    return Colour(c, a);
  });
}

// A glowing lantern orb.
// A glowing lantern orb: a hot pale core inside a warm glass shell with a rim light, in a halo
// that fades smoothly to nothing.
bool WriteOrb(const std::string& path) {
  return WriteSprite(path, 512, 512, [](float u, float v, int, int) {
    const float r = Ellipse(u, v, 0.5f, 0.5f, 0.5f, 0.5f);
    const float shell = mv::smooth(0.45f, 0.38f, r);
    const float core = std::exp(-std::pow(r / 0.16f, 2.0f));
    const float swirl = mv::fbm2(u * 7.0f, v * 7.0f, 4, 31u) * 0.5f + 0.5f;
    const float rim = mv::smooth(0.3f, 0.43f, r) * shell;
    // A glow round the glass that thins out well before the sprite's edge.
    const float halo = 0.45f * std::exp(-std::pow(std::max(0.0f, r - 0.42f) / 0.2f, 2.0f)) * mv::smooth(1.0f, 0.75f, r);
    mv::Col c = mv::mix(mv::hex(0xff9a30), mv::hex(0xffd890), swirl * 0.6f + rim * 0.4f);
    c = mv::mix(c, mv::hex(0xfffbef), core);
    const float a = std::min(1.0f, shell * (0.75f + 0.25f * swirl) + core + halo);
    return Colour(c, a);
  });
}

// Lays colour `top` with alpha `coverage` over (c, a), straight alpha both, so that a soft edge
// over nothing keeps its own colour instead of taking the colour beneath.
void Over(mv::Col& c, float& a, mv::Col top, float coverage) {
  const float out = coverage + a * (1.0f - coverage);
  if (out <= 0.0f) return;
  c = mv::mix(c, top, coverage / out);
  a = out;
}

// A flower on a stem; the stem's foot is the sprite's bottom centre: a curving stem with two
// leaves, five rounded petals shaded towards their bases and a golden centre.
bool WriteFlower(const std::string& path) {
  return WriteSprite(path, 512, 1024, [](float u, float v, int, int) {
    const float stemX = 0.5f + 0.03f * std::sin(v * 5.0f) - 0.03f * std::sin(1.1f);
    float a = v > 0.28f ? mv::smooth(0.022f, 0.012f, std::fabs(u - stemX)) : 0.0f;
    mv::Col c = mv::mix(mv::hex(0x2f6a22), mv::hex(0x5c9a3a), mv::smooth(0.012f, -0.012f, u - stemX));
    // Two leaves on the stem, one each side.
    for (int side = 0; side < 2; ++side) {
      const float baseV = side == 0 ? 0.62f : 0.74f, dir = side == 0 ? 1.0f : -1.0f;
      const float lx = (u - stemX) * dir, ly = v - baseV + lx * 0.5f;
      const float t = lx / 0.26f;
      if (t > 0.0f && t < 1.0f) {
        const float w = 0.05f * std::sin(kPi * std::pow(t, 0.7f));
        const float leaf = mv::smooth(w, w - 0.012f, std::fabs(ly));
        if (leaf > 0.0f) Over(c, a, mv::mix(mv::hex(0x3f7d2c), mv::hex(0x6aa840), ly < 0.0f ? 0.6f : 0.1f), leaf);
      }
    }
    const float x = (u - 0.5f) * 2.0f, y = (v - 0.2f) * 4.0f;
    const float r = std::sqrt(x * x + y * y), angle = std::atan2(y, x);
    const float petal = 0.55f + 0.38f * std::pow(std::fabs(std::cos(angle * 2.5f)), 0.6f);
    const float bloom = mv::smooth(petal, petal - 0.03f, r);
    if (bloom > 0.0f) {
      const float f = r / petal;
      mv::Col p = mv::mix(mv::hex(0xb8285a), mv::hex(0xff9cc4), mv::smooth(0.2f, 0.95f, f));
      p = p * (0.85f + 0.15f * std::cos(angle * 5.0f + 0.5f));  // a fold down each petal
      const mv::Col centre = mv::mix(mv::hex(0xffd23a), mv::hex(0xc88a10), mv::smooth(0.05f, 0.2f, r) * 0.7f);
      p = mv::mix(p, centre, mv::smooth(0.21f, 0.19f, r));
      Over(c, a, p, bloom);
    }
    return Colour(c, a);
  });
}

// Four frames of electric arcs between two poles: a thin white-hot core, a soft blue glow
// about it and a fainter forked branch, each frame 512 x 192.
bool WriteDischargeStrip(const std::string& path) {
  return WriteSprite(path, 2048, 192, [](float u, float v, int, int) {
    const int frame = std::min(3, static_cast<int>(u * 4.0f));
    const float fu = u * 4.0f - frame;
    const uint32_t seed = 40u + static_cast<uint32_t>(frame) * 13u;
    const float ends = std::sin(fu * kPi);
    const float y = 0.5f + (0.2f * mv::fbm1(fu * 5.0f, 5, seed, 0.55f) + 0.03f * mv::fbm1(fu * 40.0f, 2, seed + 3u)) * ends;
    float d = std::fabs(v - y);
    // A branch leaving the arc a third of the way along and dying out before the far pole.
    const float start = 0.25f + 0.1f * frame;
    float branch = 1.0f, branchFade = 0.0f;
    if (fu > start && fu < start + 0.35f) {
      const float t = (fu - start) / 0.35f;
      branchFade = mv::smooth(1.0f, 0.55f, t);
      const float by = 0.5f + 0.2f * mv::fbm1(start * 5.0f, 5, seed, 0.55f) * std::sin(start * kPi) +
                       (frame % 2 == 0 ? 1.0f : -1.0f) * 0.28f * t + 0.04f * mv::fbm1(fu * 30.0f, 3, seed + 9u) * t;
      branch = std::fabs(v - by) + 0.01f * t;
    }
    const float taper = mv::smooth(0.0f, 0.05f, fu) * mv::smooth(1.0f, 0.95f, fu);
    const float core = std::exp(-std::pow(d / 0.008f, 2.0f));
    const float glow = std::exp(-d * 16.0f) * 0.4f + std::exp(-std::pow(d / 0.06f, 2.0f)) * 0.2f;
    const float fork = (std::exp(-std::pow(branch / 0.006f, 2.0f)) * 0.7f + std::exp(-branch * 30.0f) * 0.2f) * branchFade;
    const float a = std::min(1.0f, core + glow + fork) * taper;
    const float white = mv::clamp01((core + fork) * 1.2f);
    return Rgba{mv::mixf(0.45f, 1.0f, white), mv::mixf(0.62f, 1.0f, white), 1.0f, a};
  });
}

// The built-in scene's star: a point with a faint cross.
bool WriteStar(const std::string& path) {
  return WriteSprite(path, 32, 32, [](float u, float v, int, int) {
    const float x = std::fabs(u - 0.5f) * 2.0f, y = std::fabs(v - 0.5f) * 2.0f;
    const float r = std::sqrt(x * x + y * y);
    const float a = std::exp(-r * r * 40.0f) + 0.35f * (std::exp(-x * 30.0f) + std::exp(-y * 30.0f)) * (1.0f - r);
    return Colour(mv::hex(0xe8f0ff), std::min(1.0f, a) * mv::smooth(1.0f, 0.85f, r));
  });
}

}  // namespace

SL_ART_ITEM("common_res", "95-discharge-bolt.png", WriteElectricBolt)
SL_ART_ITEM("common_res", "98-discharge-beam.png", WriteBeamBolt)
SL_ART_ITEM("common_res", "142-explosion-gradient.png", WriteExplosionGradient)
SL_ART_ITEM("common_res", "143-explosion-noise.png", WriteExplosionNoise)
SL_ART_ITEM("common_res", "1171-rain-splash.png", WriteRainSplash)
SL_ART_ITEM("gallery", "sprite_fish.png", WriteFish)
SL_ART_ITEM("gallery", "sprite_bird_strip.png", WriteBirdStrip)
SL_ART_ITEM("gallery", "sprite_ghost.png", WriteGhost)
SL_ART_ITEM("gallery", "sprite_god_ray.png", WriteGodRay)
SL_ART_ITEM("gallery", "sprite_sparkle.png", WriteSparkle)
SL_ART_ITEM("gallery", "sprite_leaf.png", WriteLeaf)
SL_ART_ITEM("gallery", "sprite_raindrop.png", WriteRaindrop)
SL_ART_ITEM("gallery", "sprite_fog.png", WriteFogPuff)
SL_ART_ITEM("gallery", "sprite_lightning.png", WriteLightningFlash)
SL_ART_ITEM("gallery", "sprite_grass.png", WriteGrass)
SL_ART_ITEM("gallery", "sprite_orb.png", WriteOrb)
SL_ART_ITEM("gallery", "sprite_flower.png", WriteFlower)
SL_ART_ITEM("gallery", "sprite_discharge_strip.png", WriteDischargeStrip)
SL_ART_ITEM("mistvale", "sprite_star.png", WriteStar)
SL_ART_ITEM("mistvale", "sprite_fog.png", WriteFogPuff)
