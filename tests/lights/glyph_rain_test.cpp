#include "lights/glyph_rain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace saverloom {
namespace {

GlyphRainConfig RainConfig(int dropMode, unsigned density = 100, unsigned spinners = 1, int glitch = 0,
                           unsigned glyphs = 4) {
  GlyphRainConfig c;
  c.cellSize = 10;
  c.density = density;
  c.spinnerCount = spinners;
  c.glitchOn = glitch;
  c.dropMode = dropMode;
  c.glyphCount = glyphs;
  return c;
}

// The lowest row of a column that holds a glyph, or -1.
int LowestLit(const GlyphRain& rain, uint32_t column) {
  for (int r = static_cast<int>(rain.rows()) - 1; r >= 0; --r)
    if (GlyphRain::Glyph(rain.cell(static_cast<uint32_t>(r), column)) != 0) return r;
  return -1;
}

TEST(GlyphRainSteps, GridSizeAndSpawnOdds) {
  GlyphRain rain;
  rain.Rebuild(RainConfig(0), 320, 240);
  // 320 / 10 + 1 and 240 / 10 + 1.
  EXPECT_EQ(rain.columns(), 33u);
  EXPECT_EQ(rain.rows(), 25u);
  EXPECT_EQ(rain.LitCells(), 0u);
  EXPECT_EQ(GlyphRain::SpawnOdds(20), 25);
  EXPECT_EQ(GlyphRain::SpawnOdds(64), 5);
  EXPECT_EQ(GlyphRain::SpawnOdds(100), 1);
}

TEST(GlyphRainSteps, ScrollingColumnsFallOneRowAWrite) {
  GlyphRain rain;
  rain.Rebuild(RainConfig(0), 100, 200);
  // Each column's run enters at the top and its front moves down; it never moves up again
  // until it leaves through the bottom.
  std::vector<int> lowest(rain.columns(), -1);
  int fell = 0;
  for (int step = 0; step < 60; ++step) {
    rain.Step();
    for (uint32_t c = 0; c < rain.columns(); ++c) {
      const int now = LowestLit(rain, c);
      if (now > lowest[c]) ++fell;
      if (lowest[c] >= 0 && now >= 0) {
        EXPECT_LE(now, lowest[c] + 1) << "a run jumps rows in column " << c;
      }
      lowest[c] = now;
    }
  }
  EXPECT_GT(fell, 60);
  int reachedBottom = 0;
  for (int l : lowest) reachedBottom += l == static_cast<int>(rain.rows()) - 1;
  EXPECT_GT(reachedBottom, 0) << "no run reached the bottom in 60 steps";
}

TEST(GlyphRainSteps, ScrolledRunsEnterSteadyAndLeaveAFadingTail) {
  GlyphRain rain;
  rain.Rebuild(RainConfig(0), 100, 200);
  bool sawTail = false;
  for (int step = 0; step < 80; ++step) {
    rain.Step();
    for (uint32_t c = 0; c < rain.columns(); ++c) {
      for (uint32_t r = 0; r < rain.rows(); ++r) {
        const uint32_t cell = rain.cell(r, c);
        if (GlyphRain::Glyph(cell) == 0) continue;
        EXPECT_LE(GlyphRain::Counter(cell), 0) << "no heads when the columns scroll";
        sawTail |= GlyphRain::Counter(cell) < 0;
      }
    }
  }
  EXPECT_TRUE(sawTail);
}

struct DegenerateRain {
  const char* name;
  float width, height;
  GlyphRainConfig config;
  bool lights;  // whether any glyph may appear
};

class GlyphRainEdges : public testing::TestWithParam<DegenerateRain> {};

TEST_P(GlyphRainEdges, StepsWithoutDividingByZero) {
  const DegenerateRain& c = GetParam();
  GlyphRain rain;
  rain.Rebuild(c.config, c.width, c.height);
  EXPECT_GE(rain.columns(), 1u);
  EXPECT_GE(rain.rows(), 1u);
  uint32_t lit = 0;
  for (int i = 0; i < 300; ++i) {
    rain.Step();
    lit = std::max(lit, rain.LitCells());
  }
  if (!c.lights) {
    EXPECT_EQ(lit, 0u) << c.name;
  } else {
    EXPECT_GT(lit, 0u) << c.name;
  }
}

GlyphRainConfig Sized(GlyphRainConfig c, unsigned cell) {
  c.cellSize = cell;
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Lights, GlyphRainEdges,
    testing::Values(
        // A cell larger than the picture: one column and one row; glitches and drops of every mode.
        DegenerateRain{"one_cell_drops", 50, 40, Sized(RainConfig(1, 100, 5, 1), 400), true},
        DegenerateRain{"one_cell_both", 50, 40, Sized(RainConfig(2, 100, 5, 1), 400), true},
        DegenerateRain{"one_column", 50, 400, Sized(RainConfig(2, 100, 5, 1), 400), true},
        DegenerateRain{"no_glyphs", 320, 240, RainConfig(2, 100, 20, 1, 0), false},
        DegenerateRain{"cell_size_zero", 32, 24, Sized(RainConfig(2, 100, 20, 1), 0), true},
        DegenerateRain{"no_picture", 0, 0, RainConfig(2, 100, 20, 1), true},
        // More spinners than placements could ever matter: placed a few times the cells, not 2^32.
        DegenerateRain{"spinners_beyond_count", 320, 240, RainConfig(2, 100, 0xFFFFFFFFu, 1), true}),
    [](const auto& info) { return std::string(info.param.name); });

// A one-pixel cell over a large picture keeps the grid to about what a screen shows.
TEST(GlyphRainSteps, TinyCellsOverALargePictureAreHeldToTheMostCells) {
  struct Case {
    unsigned cell;
    float width, height;
    uint32_t columns, rows;
  };
  const Case cases[] = {
      {1, 1024, 768, 257, 193},    // a cell of 4: 256 x 192 cells and the edges
      {0, 4096, 4096, 257, 257},   // 16
      {1, 256, 256, 257, 257},     // as asked
      {12, 1024, 768, 86, 65},     // as asked
  };
  for (const Case& c : cases) {
    GlyphRain rain;
    testing::internal::CaptureStderr();
    rain.Rebuild(Sized(RainConfig(2), c.cell), c.width, c.height);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rain.columns(), c.columns) << c.cell << " " << c.width;
    EXPECT_EQ(rain.rows(), c.rows) << c.cell << " " << c.width;
    rain.Step();
  }
}

// A strip of three glyphs (8 / 8 + 2), each a white bar down the middle of its cell, so the

}  // namespace
}  // namespace saverloom
