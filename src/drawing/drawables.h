// What effects hand to the image layer to draw: indexed geometry with its world matrix,
// sprite batches, 3D models as a list of nodes, glow sprites and pre-transformed overlays;
// and the one loop that runs a drawing through every pass of an effect. The layer sets the
// states each kind of drawing needs; effects only fill these and call the layer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx/d3dx_math.h"
#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"

namespace saverloom {

class DS_2D_Light;

// Indexed (or plain) geometry in a vertex and an index buffer, with its own world matrix.
struct Geometry {
  gfx::Matrix world = gfx::MatrixIdentity();
  std::shared_ptr<gfx::VertexBuffer> vertices;
  std::shared_ptr<gfx::IndexBuffer> indices;
  gfx::PrimitiveType type = gfx::PrimitiveType::TriangleList;
  uint32_t vertexCount = 0;
  uint32_t primitiveCount = 0;
};

// The sprite vertex: position, colour (0xAARRGGBB) and one texture coordinate (format 0x142).
struct SpriteVertex {
  float x, y, z;
  uint32_t color;
  float u, v;
};
static_assert(sizeof(SpriteVertex) == 24);

// Position and one texture coordinate (format 0x102): brush grids, the screen mesh.
struct TexVertex {
  float x, y, z, u, v;
};
static_assert(sizeof(TexVertex) == 20);

// Pre-transformed position with reciprocal w, colour and one texture coordinate (0x144).
struct ScreenTexVertex {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};
static_assert(sizeof(ScreenTexVertex) == 28);

// Quads of four sprite vertices each; geometry.primitiveCount is ignored (2 per sprite).
// More sprites than 16-bit indices reach are drawn in several runs over the same pattern.
struct SpriteBatch {
  Geometry geometry;
  std::shared_ptr<gfx::Texture> texture;  // the image's current frame
  std::shared_ptr<gfx::Texture> overlay;  // drawn again over the sprites when set
  bool additive = false;                   // the image adds light (destination factor one)
  uint32_t spriteCount = 0;
};

// The most sprites one run of 16-bit indices can address (4 vertices each).
inline constexpr uint32_t kSpritesPerRun = 65536 / 4;

// Writes the two-triangle index pattern of `sprites` quads (0 1 2, 2 1 3 per quad).
void WriteQuadIndices(uint16_t* indices, uint32_t sprites);

// A 3D model as the layer draws it: one set of buffers (position, normal, texture coordinate:
// 32 bytes a vertex) drawn once per node with the node's world matrix and winding.
struct ModelDrawList {
  struct Node {
    gfx::Matrix world = gfx::MatrixIdentity();
    bool counterClockwise = false;  // cull counter-clockwise faces (else clockwise)
  };
  Geometry geometry;  // its world matrix is not used
  std::shared_ptr<gfx::Texture> texture;
  std::vector<Node> nodes;
  bool translucent = false;  // drawn a second time with the winding swapped
  // A translucent model's first triangles that its picture covers opaquely: drawn unblended.
  uint32_t opaqueTriangles = 0;
  // Lit by this effect instead of the device's light when set: technique "Blended" (translucent
  // or two-sided models) or "Opaque", with "Texture" and, per node, "Normals" (the world's
  // inverse transpose).
  std::shared_ptr<gfx::Effect> effect;
};

// Something drawn through the glow path: it prepares its own states and matrices, then the
// layer draws its indexed quad with texture colour and texture × factor alpha.
class GlowSprite {
 public:
  virtual ~GlowSprite() = default;
  virtual void PrepareGlow(DS_2D_Light& layer, int argument) = 0;
  virtual const Geometry& GlowQuad() const = 0;
};

// A textured pre-transformed quad over the whole display unit (strip order).
struct UnitOverlay {
  std::array<ScreenTexVertex, 4> vertices{};
  std::shared_ptr<gfx::Texture> texture;
};

// Runs `draw` once inside every pass of the effect's current technique (Begin, BeginPass,
// draw, EndPass ..., End). Returns the number of passes drawn (0 when Begin fails).
template <class Draw>
uint32_t DrawEffectPasses(gfx::Effect& effect, Draw&& draw) {
  uint32_t passes = 0;
  if (effect.Begin(&passes) != gfx::Result::Ok) return 0;
  for (uint32_t pass = 0; pass < passes; ++pass) {
    if (effect.BeginPass(pass) != gfx::Result::Ok) continue;
    draw();
    effect.EndPass();
  }
  effect.End();
  return passes;
}

}  // namespace saverloom
