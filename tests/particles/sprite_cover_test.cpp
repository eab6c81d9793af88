// The covered parts of sprite pictures and the quads cut down to them: every texel with alpha
// stays inside the cover with what filtering reads about it, clear stretches are left out, and
// the pieces land where the whole quad put those texture coordinates.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "particles/sprite_cover.h"

namespace saverloom {
namespace {

using Texels = std::set<std::pair<uint32_t, uint32_t>>;

std::vector<CoverRect> CoverOf(uint32_t w, uint32_t h, uint32_t bands, const Texels& lit) {
  return AlphaCover(w, h, bands, [&](uint32_t x, uint32_t y) { return lit.count({x, y}) ? uint8_t{200} : uint8_t{0}; });
}

bool Covered(const std::vector<CoverRect>& cover, float u, float v) {
  for (const CoverRect& r : cover)
    if (u >= r.u0 && u <= r.u1 && v >= r.v0 && v <= r.v1) return true;
  return false;
}

struct CoverCase {
  const char* name;
  Texels lit;
  size_t rects;
};

TEST(AlphaCover, EveryLitTexelAndItsFilterReachIsCoveredAndLittleElse) {
  const std::vector<CoverCase> cases = {
      {"clear", {}, 0},
      {"one texel", {{10, 10}}, 1},
      {"two far columns", {{2, 5}, {30, 5}}, 2},
      {"a narrow gap joins", {{10, 5}, {17, 5}}, 1},
      {"two bands", {{4, 1}, {4, 30}}, 2},
  };
  for (const CoverCase& c : cases) {
    const auto cover = CoverOf(32, 32, 4, c.lit);
    EXPECT_EQ(cover.size(), c.rects) << c.name;
    for (const auto& [x, y] : c.lit) {
      // Linear filtering reads texels up to one away; a sample 1.5 texels off still reads it.
      for (float dx : {-1.4f, 0.0f, 1.4f})
        for (float dy : {-1.4f, 0.0f, 1.4f})
          EXPECT_TRUE(Covered(cover, (static_cast<float>(x) + 0.5f + dx) / 32.0f, (static_cast<float>(y) + 0.5f + dy) / 32.0f))
              << c.name << " at " << x << "," << y;
    }
    float area = 0.0f;
    for (const CoverRect& r : cover) area += (r.u1 - r.u0) * (r.v1 - r.v0);
    EXPECT_LE(area, 0.2f * static_cast<float>(c.lit.size()) + 1e-6f) << c.name << ": the clear picture is left out";
  }
}

// One quad as WriteParticleQuad writes it: q[1] the corner at (U0, V0), q[3] along the width,
// q[0] along the height; here 100 x 50 pixels at (10, 20), its u running right to left (mirrored).
std::vector<SpriteVertex> MirroredQuad(uint32_t colour) {
  return {{10, 70, 0, colour, 1, 1}, {10, 20, 0, colour, 1, 0}, {110, 70, 0, colour, 0, 1}, {110, 20, 0, colour, 0, 0}};
}

TEST(CoveredPieces, APieceLandsWhereTheWholeQuadShowsItsTexels) {
  std::vector<SpriteVertex> pieces;
  CoveredPieces(MirroredQuad(0xFF102030).data(), 1, {{0.25f, 0.5f, 0.5f, 1.0f}}, pieces);
  ASSERT_EQ(pieces.size(), 4u);
  for (const SpriteVertex& v : pieces) {
    // Mirrored: u = 1 at x = 10, u = 0 at x = 110; v = 0 at y = 20, v = 1 at y = 70.
    EXPECT_NEAR(v.x, 10.0f + (1.0f - v.u) * 100.0f, 1e-4f);
    EXPECT_NEAR(v.y, 20.0f + v.v * 50.0f, 1e-4f);
    EXPECT_EQ(v.color, 0xFF102030u);
  }
  EXPECT_FLOAT_EQ(std::min({pieces[0].u, pieces[1].u, pieces[2].u, pieces[3].u}), 0.25f);
  EXPECT_FLOAT_EQ(std::max({pieces[0].v, pieces[1].v, pieces[2].v, pieces[3].v}), 1.0f);
}

TEST(CoveredPieces, ClearSpritesAndCoverOutsideTheQuadGiveNoPieces) {
  std::vector<SpriteVertex> pieces;
  CoveredPieces(MirroredQuad(0x00FFFFFF).data(), 1, {{0.0f, 0.0f, 1.0f, 1.0f}}, pieces);
  EXPECT_TRUE(pieces.empty()) << "no alpha in the sprite's colour";
  // A quad showing only part of the picture (one strip frame) keeps only the cover within it.
  std::vector<SpriteVertex> frame = MirroredQuad(0xFFFFFFFF);
  for (SpriteVertex& v : frame) v.u *= 0.5f;
  CoveredPieces(frame.data(), 1, {{0.6f, 0.0f, 0.9f, 1.0f}}, pieces);
  EXPECT_TRUE(pieces.empty());
}

}  // namespace
}  // namespace saverloom
