// The shader brushes' pictures: the shipped noise, bump maps, flame patterns and clouds
// ("common_res"), the gallery's extra masks and pattern, and the masks the built-in scene
// paints its brushes with ("mistvale"). Every tiling picture tiles seamlessly (periodic noise).
#include <cmath>

#include "art_registry.h"

namespace {

constexpr float kTau = 6.2831853f;

// Writes an RGBA picture from a function of the normalised position giving (r, g, b, a).
template <class Pixel>
bool WriteRgba(const std::string& path, int w, int h, Pixel pixel) {
  std::vector<float> rgba(static_cast<size_t>(w) * h * 4);
  mv::parallel_rows(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      const auto p = pixel((x + 0.5f) / w, (y + 0.5f) / h);
      for (int c = 0; c < 4; ++c) rgba[(static_cast<size_t>(y) * w + x) * 4 + c] = mv::clamp01(p[c]);
    }
  });
  return art::WriteRgbaPng(path, w, h, rgba);
}

template <class Level>
bool WriteGrey(const std::string& path, int w, int h, Level level) {
  std::vector<float> grey(static_cast<size_t>(w) * h);
  mv::parallel_rows(h, [&](int y) {
    for (int x = 0; x < w; ++x) grey[static_cast<size_t>(y) * w + x] = mv::clamp01(level((x + 0.5f) / w, (y + 0.5f) / h));
  });
  return art::WriteGreyPng(path, w, h, grey);
}

// Periodic fbm over the unit square, about -1..1 (`cells` noise cells across one tile).
float TileNoise(float x, float y, int cells, int octaves, uint32_t seed, float gain = 0.5f) {
  return mv::fbm2(x * cells, y * cells, octaves, seed, gain, cells);
}

struct Rgba {
  float v[4];
  float operator[](int i) const { return v[i]; }
};

// A bump map: red and green the height field's slopes (0.5 flat), blue the height.
template <class Height>
Rgba Bump(float x, float y, float strength, Height height) {
  constexpr float e = 1.0f / 256.0f;
  const float h = height(x, y);
  const float dx = (height(x + e, y) - height(x - e, y)) / (2.0f * e);
  const float dy = (height(x, y + e) - height(x, y - e)) / (2.0f * e);
  return {{0.5f + strength * dx, 0.5f + strength * dy, 0.5f + 0.5f * h, 1.0f}};
}

// 8: three independent noise layers (red, green, blue), for flames and the waterfall.
bool WriteNoise(const std::string& path) {
  return WriteRgba(path, 256, 256, [](float x, float y) {
    return Rgba{{0.5f + 0.55f * TileNoise(x, y, 8, 5, 801u), 0.5f + 0.55f * TileNoise(x, y, 8, 5, 802u),
                 0.5f + 0.55f * TileNoise(x, y, 4, 5, 803u), 1.0f}};
  });
}

// 125: the waterfall's streaks: independent noise layers (streak height, a spare, sparkle,
// and a broader one for the slope), smooth enough to be stretched along a fall across a 4K screen.
bool WriteFlowNoise(const std::string& path) {
  return WriteRgba(path, 512, 512, [](float x, float y) {
    return Rgba{{0.5f + 0.6f * TileNoise(x, y, 32, 4, 1251u), 0.5f + 0.6f * TileNoise(x, y, 32, 4, 1252u),
                 0.5f + 0.6f * TileNoise(x, y, 64, 3, 1253u), 0.5f + 0.6f * TileNoise(x, y, 16, 4, 1254u)}};
  });
}

// 89: the water's ripples, round wavelets of several sizes.
bool WriteWaterBump(const std::string& path) {
  auto height = [](float x, float y) {
    return 0.65f * TileNoise(x, y, 8, 4, 891u, 0.55f) + 0.35f * TileNoise(x, y, 16, 2, 892u);
  };
  return WriteRgba(path, 256, 256, [&](float x, float y) { return Bump(x, y, 0.01f, height); });
}

// 62: the heat shimmer's soft swirls.
bool WriteHeatBump(const std::string& path) {
  auto height = [](float x, float y) { return TileNoise(x, y, 4, 3, 621u, 0.45f); };
  return WriteRgba(path, 256, 256, [&](float x, float y) { return Bump(x, y, 0.03f, height); });
}

// A flame pattern: tongues that are bright at the bottom and thin out upwards, tiling
// sideways (`tongues` across one tile).
float Flames(float x, float y, int tongues, uint32_t seed) {
  const float rise = 1.0f - y;  // 0 at the bottom, 1 at the top
  const float wobble = 0.15f * TileNoise(x, y * 0.5f, tongues, 2, seed);
  const float across = 0.5f + 0.5f * std::cos(kTau * (x * tongues + wobble));  // 1 in a tongue's middle
  const float narrow = std::pow(rise, 1.3f) * 0.92f;  // tongues narrow to their tips
  const float inside = mv::smooth(narrow, narrow + 0.3f, across);
  const float base = mv::smooth(0.4f, 0.05f, rise);  // one sheet of fire at the bottom
  const float fade = 1.0f - rise * rise;
  const float flicker = 0.75f + 0.25f * TileNoise(x, y, 8, 3, seed + 7u);
  return std::max(inside, base) * fade * flicker;
}

// 7: the flame light's pattern (several tongues); 93: the fire brush's (broader tongues).
bool WriteFlameLightPattern(const std::string& path) {
  return WriteGrey(path, 256, 256, [](float x, float y) { return Flames(x, y, 3, 71u); });
}
bool WriteFirePattern(const std::string& path) {
  return WriteGrey(path, 256, 256, [](float x, float y) { return Flames(x, y, 3, 931u); });
}

// 124: clouds for a cloud brush whose document gives no cloud picture, 1024 x 1024 so that a
// tile stretched over a 4K sky stays smooth. Red: billows (soft-edged cover); green: the same
// a little further towards the light above, for the lit and shaded sides; blue: independent
// wisps for a second, finer layer; alpha 1.
bool WriteClouds(const std::string& path) {
  auto billows = [](float x, float y) {
    const float n = TileNoise(x, y, 4, 7, 1241u, 0.52f) + 0.25f * TileNoise(x, y, 8, 3, 1243u);
    return mv::smooth(-0.3f, 0.75f, n);
  };
  return WriteRgba(path, 1024, 1024, [&](float x, float y) {
    const float wisps = mv::smooth(-0.35f, 0.7f, TileNoise(x, y, 6, 6, 1242u, 0.55f));
    return Rgba{{billows(x, y), billows(x, y - 0.012f), wisps, 1.0f}};
  });
}

// ---- gallery ----
constexpr int kGalleryWidth = 1024, kGalleryHeight = 576;  // the test picture's size (16:9)

// The sky, above the hills, fading out towards them.
bool WriteSkyMask(const std::string& path) {
  return WriteGrey(path, kGalleryWidth, kGalleryHeight, [](float, float y) { return mv::smooth(0.42f, 0.3f, y); });
}
// A tall soft band down the right third: a waterfall's path.
bool WriteFallMask(const std::string& path) {
  return WriteGrey(path, kGalleryWidth, kGalleryHeight, [](float x, float) {
    return mv::smooth(0.55f, 0.6f, x) * mv::smooth(0.85f, 0.8f, x);
  });
}
// The lower third, for flames.
bool WriteBottomMask(const std::string& path) {
  return WriteGrey(path, kGalleryWidth, kGalleryHeight, [](float, float y) { return mv::smooth(0.6f, 0.7f, y); });
}
// A mask at half the picture's size (the brush stretches it over the picture).
bool WriteSmallDiscMask(const std::string& path) {
  return WriteGrey(path, kGalleryWidth / 2, kGalleryHeight / 2, [](float x, float y) {
    return mv::smooth(0.3f, 0.2f, std::hypot((x - 0.5f) * (float(kGalleryWidth) / kGalleryHeight), y - 0.5f));
  });
}
// A tile pattern with alpha: gold leaves on clear ground.
bool WritePattern(const std::string& path) {
  return WriteRgba(path, 128, 128, [](float x, float y) {
    const float dx = x - 0.5f, dy = y - 0.5f;
    const float r = std::hypot(dx, dy), a = std::atan2(dy, dx);
    const float petal = 0.28f + 0.12f * std::cos(5.0f * a);
    const float inside = mv::smooth(petal + 0.02f, petal - 0.02f, r);
    const float ring = mv::smooth(0.06f, 0.04f, std::fabs(r - 0.42f));
    const mv::Col c = mv::mix(mv::hex(0xffd24a), mv::hex(0xd04a20), mv::smooth(0.0f, petal, r));
    const float alpha = std::max(inside, ring * 0.8f);
    return Rgba{{c.r, c.g, c.b, alpha}};
  });
}

// ---- the built-in scene (its pictures are 1600 x 900) ----
constexpr int kSceneWidth = 800, kSceneHeight = 450;  // masks at half size are smooth enough

// Dawn over the lake: the lake below the far shore.
bool WriteDawnLakeMask(const std::string& path) {
  return WriteGrey(path, kSceneWidth, kSceneHeight, [](float, float y) { return mv::smooth(0.665f, 0.70f, y); });
}
// Waterfall glen: the fall itself, from the lip down to the pool, a little wider below.
bool WriteWaterfallMask(const std::string& path) {
  return WriteGrey(path, kSceneWidth, kSceneHeight, [](float x, float y) {
    const float half = mv::mixf(0.022f, 0.034f, mv::smooth(0.3f, 0.75f, y));
    const float across = mv::smooth(half, half * 0.55f, std::fabs(x - 0.506f));
    return across * mv::smooth(0.30f, 0.33f, y) * mv::smooth(0.80f, 0.76f, y);
  });
}
// Waterfall glen: the pool below the fall, fading out towards the rocks at the sides.
bool WritePoolMask(const std::string& path) {
  return WriteGrey(path, kSceneWidth, kSceneHeight, [](float x, float y) {
    return mv::smooth(0.765f, 0.8f, y) * mv::smooth(0.05f, 0.3f, x) * mv::smooth(0.95f, 0.72f, x);
  });
}
// Misty forest: the light shafts slanting down from the upper right.
bool WriteForestLightMask(const std::string& path) {
  return WriteGrey(path, kSceneWidth, kSceneHeight, [](float x, float y) {
    const float along = 0.72f - 0.4f * y;  // the shafts' middle at this height
    const float shafts = 0.6f + 0.4f * std::sin(kTau * (x + 0.4f * y) * 9.0f);
    return mv::smooth(0.2f, 0.04f, std::fabs(x - along)) * mv::smooth(0.75f, 0.3f, y) * shafts;
  });
}

}  // namespace

SL_ART_ITEM("common_res", "7-flame-light-pattern.png", WriteFlameLightPattern)
SL_ART_ITEM("common_res", "8-noise.png", WriteNoise)
SL_ART_ITEM("common_res", "62-heat-bump.png", WriteHeatBump)
SL_ART_ITEM("common_res", "89-water-bump.png", WriteWaterBump)
SL_ART_ITEM("common_res", "93-fire-pattern.png", WriteFirePattern)
SL_ART_ITEM("common_res", "124-clouds.png", WriteClouds)
SL_ART_ITEM("common_res", "125-flow-noise.png", WriteFlowNoise)
SL_ART_ITEM("gallery", "mask_sky.png", WriteSkyMask)
SL_ART_ITEM("gallery", "mask_fall.png", WriteFallMask)
SL_ART_ITEM("gallery", "mask_bottom.png", WriteBottomMask)
SL_ART_ITEM("gallery", "mask_small_disc.png", WriteSmallDiscMask)
SL_ART_ITEM("gallery", "pattern_flower.png", WritePattern)
SL_ART_ITEM("mistvale", "mask_dawn_lake.png", WriteDawnLakeMask)
SL_ART_ITEM("mistvale", "mask_waterfall.png", WriteWaterfallMask)
SL_ART_ITEM("mistvale", "mask_waterfall_pool.png", WritePoolMask)
SL_ART_ITEM("mistvale", "mask_forest_light.png", WriteForestLightMask)
