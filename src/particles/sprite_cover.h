// Where a sprite picture has alpha: the covered parts of a picture as rectangles of texture
// coordinates, and sprite quads cut down to those parts. Thin or round sprites (blades of grass,
// fog banks) leave much of their quad clear; drawing only the covered pieces changes no pixel
// and shades a fraction of them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "drawing/drawables.h"
#include "platform/gfx/device_types.h"

namespace saverloom {

namespace gfx {
class Texture;
}  // namespace gfx
class DS_2D_Light;

// Texture coordinates u0..u1 x v0..v1.
struct CoverRect {
  float u0, v0, u1, v1;
};

// The covered parts of a `width` x `height` picture with `alpha(x, y)`: at most `bands`
// horizontal bands, each cut into runs of the columns that hold alpha there, widened by what
// linear filtering (of the picture and of its next smaller level) reads around them.
std::vector<CoverRect> AlphaCover(uint32_t width, uint32_t height, uint32_t bands,
                                  const std::function<uint8_t(uint32_t, uint32_t)>& alpha);

// The cover of a texture's first level; the whole picture when its pixels cannot be read.
std::vector<CoverRect> TextureCover(gfx::Texture& texture, uint32_t bands);

// Appends the pieces of `count` sprite quads (4 vertices each, as WriteParticleQuad writes them)
// that `cover` covers, as quads of the same form; quads with no alpha in their colour are left out.
void CoveredPieces(const SpriteVertex* quads, size_t count, const std::vector<CoverRect>& cover,
                   std::vector<SpriteVertex>& out);

// Where `pieces` (quads of sprite vertices) drawn with `world` land on the layer's current
// target: the tiles of `tile` pixels that the pieces' boxes, widened by `margin`, reach,
// joined into rectangles along each row of tiles and down rows of the same span; empty when
// nothing of them is on it.
std::vector<gfx::IntRect> CoverTiles(const DS_2D_Light& layer, const gfx::Matrix& world,
                                     const std::vector<SpriteVertex>& pieces, float margin, int32_t tile);

}  // namespace saverloom
