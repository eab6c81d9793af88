// Vertex and index buffers for quads of sprite vertices that only grow: sprite particles,
// generator particles and text quads fill them every frame. The index pattern (two triangles
// a quad) is written once per growth; runs beyond 16-bit indices reuse it (see DrawSpriteArray).
#pragma once

#include <cstdint>

#include "drawing/drawables.h"

namespace saverloom {

class QuadBuffers {
 public:
  // Room for `quads` quads, locked for writing (4 vertices a quad); null when the buffers
  // cannot be made or locked (the caller skips the frame's write and draws nothing).
  SpriteVertex* Lock(gfx::Device& device, uint32_t quads);
  void Unlock();
  // The buffers as geometry (triangle list; primitive count = 2 x the quads last locked).
  const Geometry& geometry() const { return geometry_; }
  Geometry& geometry() { return geometry_; }
  uint32_t capacity() const { return capacity_; }
  uint32_t quads() const { return quads_; }

 private:
  Geometry geometry_;
  uint32_t capacity_ = 0;  // quads the vertex buffer holds
  uint32_t quads_ = 0;
};

}  // namespace saverloom
