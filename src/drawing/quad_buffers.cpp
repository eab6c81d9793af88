/*
 * Hands out a locked vertex buffer with room for the quads asked for and remakes both buffers only
 * when they are too small. Lock also sets the draw counts in the geometry, so it comes before the
 * draw, with Unlock in between.
 */
#include "drawing/quad_buffers.h"

#include <algorithm>
#include <vector>

namespace saverloom {

SpriteVertex* QuadBuffers::Lock(gfx::Device& device, uint32_t quads) {
  using namespace gfx;
  // Zero quads still get a one-quad buffer, so a null result means failure and not emptiness.
  const uint32_t room = std::max(quads, 1u);
  if (room > capacity_ || !geometry_.vertices) {
    // Grow by half again so a slowly rising count does not remake the buffers every frame.
    const uint64_t wanted = std::max<uint64_t>(room, static_cast<uint64_t>(capacity_) * 3 / 2);
    if (wanted * 4 * sizeof(SpriteVertex) > UINT32_MAX) return nullptr;
    const auto grown = static_cast<uint32_t>(wanted);
    auto vertices = device.CreateVertexBuffer(grown * 4 * sizeof(SpriteVertex), usage::kWriteOnly,
                                              fvf::kPositionColorTex, Pool::Managed);
    const uint32_t indexed = std::min(grown, kSpritesPerRun);
    auto indices = device.CreateIndexBuffer(indexed * 6 * sizeof(uint16_t), usage::kWriteOnly, Pool::Managed);
    if (!vertices || !indices) return nullptr;
    auto* pattern = static_cast<uint16_t*>(indices->Lock());
    if (!pattern) return nullptr;
    WriteQuadIndices(pattern, indexed);
    indices->Unlock();
    // Replaced only once both new buffers exist and the indices are written; an earlier failure
    // leaves the old pair and its capacity usable.
    geometry_.vertices = std::move(vertices);
    geometry_.indices = std::move(indices);
    capacity_ = grown;
  }
  auto* data = static_cast<SpriteVertex*>(geometry_.vertices->Lock());
  if (!data) return nullptr;
  quads_ = quads;
  geometry_.type = PrimitiveType::TriangleList;
  // The vertex count covers one indexed run at most, while the primitive count covers all quads.
  geometry_.vertexCount = 4 * std::min(quads, kSpritesPerRun);
  geometry_.primitiveCount = 2 * quads;
  return data;
}

void QuadBuffers::Unlock() {
  if (geometry_.vertices) geometry_.vertices->Unlock();
}

}  // namespace saverloom
