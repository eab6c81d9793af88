#include "lights/water_surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace saverloom {
namespace {

TEST(WaterSurfaceGrid, SpiralStripOfAFourByFourGrid) {
  const std::vector<uint16_t> expected = {0, 4, 1, 5, 2, 6, 3, 7, 7, 6, 11, 10, 15, 14, 14, 10,
                                          13, 9, 12, 8, 8, 9, 4, 5, 5, 9, 6, 10, 10, 9, 9, 5};
  EXPECT_EQ(WaterSurface::SpiralIndices(4, 4), expected);
}

TEST(WaterSurfaceGrid, SpiralIndicesStayInsideTheGrid) {
  for (auto [c, r] : {std::pair{128u, 96u}, {170u, 384u}, {4u, 40u}, {40u, 4u}}) {
    const auto strip = WaterSurface::SpiralIndices(c, r);
    ASSERT_EQ(strip.size(), 2u * c * r);
    for (uint16_t i : strip) ASSERT_LT(i, c * r);
  }
}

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

TEST(WaterSurfaceRings, VerticesStayFiniteWhereTheRefractedRayMissesTheSphere) {
  // A wide picture puts the corners outside the refraction sphere.
  WaterSurface s;
  s.Configure(0.4f, 0, 0);
  s.refraction = 1.0f;
  s.dropStrength = 2.0f;
  LocalRandom random;
  for (int i = 0; i < 20; ++i) {
    s.Drop(random);
    for (int k = 0; k < 8; ++k) s.Iterate();
  }
  std::vector<float> vertices(s.cellCount() * 9);
  s.WriteVertices(vertices.data());
  for (size_t i = 0; i < vertices.size(); ++i) {
    if (i % 9 == 6) continue;  // the colour word
    ASSERT_TRUE(std::isfinite(vertices[i])) << "element " << i;
  }
}

}  // namespace
}  // namespace saverloom
