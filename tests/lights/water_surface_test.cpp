#include "lights/water_surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace saverloom {
namespace {

struct GridCase {
  const char* name;
  float aspect;
  unsigned depthScale, resolution;
  uint32_t columns, rows;
};

class WaterSurfaceSizes : public testing::TestWithParam<GridCase> {};

TEST_P(WaterSurfaceSizes, GridOfThePicturesProportions) {
  const GridCase& c = GetParam();
  WaterSurface s;
  s.Configure(c.aspect, c.depthScale, c.resolution);
  EXPECT_EQ(s.columns(), c.columns);
  EXPECT_EQ(s.rows(), c.rows);
  EXPECT_LE(s.cellCount(), 65536u);
}

INSTANTIATE_TEST_SUITE_P(
    Lights, WaterSurfaceSizes,
    testing::Values(GridCase{"four_by_three", 0.75f, 0, 0, 128, 96},
                    // 256 x 384 would pass the 16-bit limit: the columns give way.
                    GridCase{"over_the_limit", 0.75f, 100, 100, 170, 384},
                    // So wide a picture would have no rows; the grid keeps at least four.
                    GridCase{"panorama", 0.01f, 0, 0, 128, 4},
                    GridCase{"tower", 32.0f, 0, 0, 16, 4096},
                    // No picture proportions: no surface at all.
                    GridCase{"no_height", 0.0f, 0, 0, 0, 0},
                    GridCase{"no_width", std::numeric_limits<float>::infinity(), 0, 0, 0, 0},
                    GridCase{"nan", std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The largest height's distance from the centre and the largest height.
std::pair<float, float> RingOf(const WaterSurface& s, uint32_t cy, uint32_t cx) {
  float best = 0.0f, radius = 0.0f;
  for (uint32_t r = 1; r + 1 < s.rows(); ++r)
    for (uint32_t c = 1; c + 1 < s.columns(); ++c) {
      const float h = std::fabs(s.height(r, c));
      if (h > best) best = h, radius = std::hypot(float(r) - float(cy), float(c) - float(cx));
    }
  return {radius, best};
}

TEST(WaterSurfaceRings, ADropMakesARingThatSpreadsAndFades) {
  WaterSurface s;
  s.Configure(0.75f, 0, 0);
  s.dropStrength = 0.45f;
  s.Drop(48, 64);
  std::vector<std::pair<float, float>> rings;
  // Five looks before the ring reaches the nearest edge, 48 cells away.
  for (int step = 0; step < 5; ++step) {
    for (int i = 0; i < 25; ++i) s.Iterate();
    rings.push_back(RingOf(s, 48, 64));
  }
  for (size_t i = 1; i < rings.size(); ++i) {
    EXPECT_GT(rings[i].first, rings[i - 1].first) << "the ring does not spread at step " << i;
    EXPECT_LT(rings[i].second, rings[i - 1].second) << "the ring does not fade at step " << i;
  }
  EXPECT_GT(rings.back().first, 20.0f);
}

// A pit: the texels beside it slope towards it, the flat water reads 128, and a slope past the
// range is held at its end instead of wrapping round.
TEST(WaterSurfaceSlopes, TexelsHoldTheSlopesAcrossAndDown) {
  WaterSurface s;
  s.Configure(0.75f, 0, 0);
  s.dropStrength = 4.0f * 40.0f;  // velocity -40 at the centre
  s.speed = 1.0f;
  s.damping = 1.0f;
  s.Drop(48, 64);
  s.Iterate();  // heights follow the velocities: a deep pit at (48, 64)
  const int32_t pitch = 8 * static_cast<int32_t>(s.columns()) + 8;
  std::vector<uint8_t> texels(static_cast<size_t>(pitch) * 2 * s.rows(), 0);
  s.WriteSlopes(texels.data(), pitch);
  // The texel of cell (r, c); the texels between cells lie between their neighbours.
  auto texel = [&](uint32_t r, uint32_t c) { return &texels[static_cast<size_t>(2 * r) * pitch + 8 * c]; };
  // Far from the pit the water is flat (apart from the mean the step takes off everywhere).
  EXPECT_EQ(texel(10, 10)[2], 128);
  EXPECT_EQ(texel(10, 10)[1], 128);
  EXPECT_EQ(texel(10, 10)[3], 255);
  // Left of the pit the surface falls to the right: left minus right is positive, past the range.
  EXPECT_EQ(texel(48, 62)[2], 255);
  EXPECT_EQ(texel(48, 66)[2], 1);
  EXPECT_EQ(texel(48, 62)[1], 128);
  // Above the pit the surface falls downwards.
  EXPECT_EQ(texel(46, 64)[1], 255);
  EXPECT_EQ(texel(50, 64)[1], 1);
  // A shallow slope inside the range is kept in proportion.
  WaterSurface gentle;
  gentle.Configure(0.75f, 0, 0);
  gentle.dropStrength = 4.0f * 0.5f;
  gentle.speed = 1.0f;
  gentle.damping = 1.0f;
  gentle.Drop(48, 64);
  gentle.Iterate();
  gentle.WriteSlopes(texels.data(), pitch);
  // Square-root levels: a quarter of the range reads half way up.
  const int across = texel(48, 62)[2] - 128;
  EXPECT_GT(across, 20);
  EXPECT_LT(across, 110);
  EXPECT_GT(texel(48, 66)[2], 128 - 110);
  EXPECT_LT(texel(48, 66)[2], 128 - 20);
}

}  // namespace
}  // namespace saverloom
