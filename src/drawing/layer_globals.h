// What the current image layer publishes for the effects of its slide: the
// layer size, the back-buffer scale factors and the fitted picture quad.
#pragma once

#include <array>

namespace saverloom {

struct QuadVertex {
  float x = 0, y = 0, z = 0, u = 0, v = 0;
  bool operator==(const QuadVertex&) const = default;
};
// Strip order: left-bottom, left-top, right-bottom, right-top.
using Quad4 = std::array<QuadVertex, 4>;

struct LayerGlobals {
  float width = 0.0f;   // layer (picture) width in layer units
  float height = 0.0f;
  float scaleX = 1.0f;  // back-buffer width / target width
  float scaleY = 1.0f;
  Quad4 fittedQuad{};   // back-buffer pixels
};

}  // namespace saverloom
