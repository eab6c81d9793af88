// Where each element of a flexible-vertex-format vertex lies, in Direct3D's element order:
// position, normal, diffuse, specular, then the texture coordinate sets.
#pragma once

#include <cstdint>

namespace saverloom::gfx {

constexpr uint32_t kMaxTexCoordSets = 4;  // the drawing code uses at most 3 (0x302)

struct VertexElement {
  int32_t offset = -1;  // -1: absent
  int32_t floats = 0;   // component count (diffuse / specular: 4 bytes as BGRA)
  bool present() const { return offset >= 0; }
};

struct VertexLayout {
  VertexElement position, normal, diffuse, specular;
  VertexElement tex[kMaxTexCoordSets];
  uint32_t tex_count = 0;
  bool pretransformed = false;  // D3DFVF_XYZRHW
  uint32_t size = 0;            // bytes of one vertex
};

VertexLayout LayoutOf(uint32_t fvf);

}  // namespace saverloom::gfx
