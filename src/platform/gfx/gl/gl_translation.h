// Translation tables from Direct3D 9 values to GL, one row per source value.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>

#include "platform/gfx/device_types.h"

namespace saverloom::gfx::gl {

// Turns Direct3D 9 state values and primitive types into the enums that GL calls expect, and
// primitive counts into vertex counts. Most inputs arrive as raw integers and are cast to the enum
// here, so a number outside the enum is possible; it drops out of the switch and gets the fallback
// after it. The functions keep no state and make no GL calls, so they can run in any order and
// without a current context.
inline GLenum BlendFactor(uint32_t b) {
  switch (static_cast<Blend>(b)) {
    case Blend::Zero: return GL_ZERO;
    case Blend::One: return GL_ONE;
    case Blend::SrcColor: return GL_SRC_COLOR;
    case Blend::InvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case Blend::SrcAlpha: return GL_SRC_ALPHA;
    case Blend::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case Blend::DestAlpha: return GL_DST_ALPHA;
    case Blend::InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case Blend::DestColor: return GL_DST_COLOR;
    case Blend::InvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case Blend::SrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
  }
  return GL_ONE;  // unknown factors: Direct3D's default source factor
}

inline GLenum BlendEquation(uint32_t op) {
  switch (static_cast<BlendOp>(op)) {
    case BlendOp::Add: return GL_FUNC_ADD;
    case BlendOp::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOp::RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::Min: return GL_MIN;
    case BlendOp::Max: return GL_MAX;
  }
  return GL_FUNC_ADD;
}

inline GLenum CompareFunc(uint32_t c) {
  switch (static_cast<Compare>(c)) {
    case Compare::Never: return GL_NEVER;
    case Compare::Less: return GL_LESS;
    case Compare::Equal: return GL_EQUAL;
    case Compare::LessEqual: return GL_LEQUAL;
    case Compare::Greater: return GL_GREATER;
    case Compare::NotEqual: return GL_NOTEQUAL;
    case Compare::GreaterEqual: return GL_GEQUAL;
    case Compare::Always: return GL_ALWAYS;
  }
  // Other values get Direct3D's default for the depth test.
  return GL_LEQUAL;
}

inline GLint AddressMode(uint32_t a) {
  switch (static_cast<Address>(a)) {
    case Address::Wrap: return GL_REPEAT;
    case Address::Mirror: return GL_MIRRORED_REPEAT;
    case Address::Clamp: return GL_CLAMP_TO_EDGE;
    case Address::Border: return GL_CLAMP_TO_BORDER;
    case Address::MirrorOnce: return GL_MIRRORED_REPEAT;  // no core equivalent before GL 4.4
  }
  return GL_REPEAT;
}

// Direct3D splits minification and mip filters; GL folds them into one value.
inline GLint MinFilter(uint32_t min, uint32_t mip) {
  // GL has no anisotropic filter enum; the degree is a separate texture parameter, so here
  // anisotropic counts as linear.
  bool linear = min == static_cast<uint32_t>(Filter::Linear) || min == static_cast<uint32_t>(Filter::Anisotropic);
  // Without mip filtering the result must be a plain filter: GL treats a texture with an
  // incomplete mip chain as incomplete under the MIPMAP ones.
  if (mip == static_cast<uint32_t>(Filter::None)) return linear ? GL_LINEAR : GL_NEAREST;
  if (mip == static_cast<uint32_t>(Filter::Point)) return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  // Any other mip value blends two levels: a Point min filter with a Linear mip filter gives
  // GL_NEAREST_MIPMAP_LINEAR.
  return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
}

// Magnification reads a single level, so there is no mip argument.
inline GLint MagFilter(uint32_t mag) {
  return (mag == static_cast<uint32_t>(Filter::Linear) || mag == static_cast<uint32_t>(Filter::Anisotropic)) ? GL_LINEAR
                                                                                                            : GL_NEAREST;
}

inline GLenum PrimitiveMode(PrimitiveType t) {
  switch (t) {
    case PrimitiveType::PointList: return GL_POINTS;
    case PrimitiveType::LineList: return GL_LINES;
    case PrimitiveType::LineStrip: return GL_LINE_STRIP;
    case PrimitiveType::TriangleList: return GL_TRIANGLES;
    case PrimitiveType::TriangleStrip: return GL_TRIANGLE_STRIP;
    case PrimitiveType::TriangleFan: return GL_TRIANGLE_FAN;
  }
  return GL_TRIANGLES;
}

// Vertices used by a primitive count.
inline uint32_t VertexCount(PrimitiveType t, uint32_t primitives) {
  // Strips and fans share vertices between neighbours: 4 triangles take 12 vertices as a list but
  // 6 as a strip or fan.
  switch (t) {
    case PrimitiveType::PointList: return primitives;
    case PrimitiveType::LineList: return primitives * 2;
    case PrimitiveType::LineStrip: return primitives + 1;
    case PrimitiveType::TriangleList: return primitives * 3;
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::TriangleFan: return primitives + 2;
  }
  // An unknown type yields no vertices, although PrimitiveMode maps it to triangles.
  return 0;
}

}  // namespace saverloom::gfx::gl
