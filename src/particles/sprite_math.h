// Small helpers the sprite systems share: turning by a row-major 4 x 4 matrix (D3DX order),
// rotations about z, a bounded cotangent for shears and coin-flip draws.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "params/media_param.h"
#include "params/random.h"

namespace saverloom::sprite_math {

inline constexpr float kPi = 3.1415927f;

// Row vector times the upper 3 x 3 of a row-major 4 x 4 matrix.
inline Vector3 Turn(const Vector3& v, const std::array<float, 16>& m) {
  return {v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
          v.x * m[2] + v.y * m[6] + v.z * m[10]};
}

inline std::array<float, 16> RotationZ(float radians) {
  const float c = std::cos(radians), s = std::sin(radians);
  return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

inline Vector3 Normalized(const Vector3& v, const Vector3& fallback) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (!(length > 1e-12f) || !std::isfinite(length)) return fallback;
  return {v.x / length, v.y / length, v.z / length};
}

// 1 / tan(degrees), kept finite: a tangent of 0 (a ray or a blade lying flat) shears by at most
// this much instead of without bound.
inline constexpr float kMaxShear = 16.0f;
inline float Cotangent(float degrees) {
  const float k = 1.0f / std::tan(degrees * kPi / 180.0f);
  if (!std::isfinite(k)) return kMaxShear;
  return std::clamp(k, -kMaxShear, kMaxShear);
}

inline float Sign(float v) { return v < 0.0f ? -1.0f : 1.0f; }

// A fixed value in [0, 1) for a particle's index and a salt: per-sprite variety (phases,
// rates) that draws nothing from the unit's generator.
inline float IndexHash(uint32_t index, uint32_t salt) {
  uint32_t h = index * 0x9E3779B1u + salt * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return static_cast<float>(h >> 8) / 16777216.0f;
}

// A device ARGB colour with its colour bytes times (r, g, b) and its alpha times a, each
// clamped to a byte.
inline uint32_t ScaleColour(uint32_t argb, float r, float g, float b, float a) {
  auto byte = [](uint32_t v, float f) {
    return static_cast<uint32_t>(std::clamp(static_cast<float>(v) * f, 0.0f, 255.0f));
  };
  return (byte(argb >> 24, a) << 24) | (byte((argb >> 16) & 0xFF, r) << 16) | (byte((argb >> 8) & 0xFF, g) << 8) |
         byte(argb & 0xFF, b);
}
inline bool OddDraw(Random& random) { return (random.Next() & 1) != 0; }

}  // namespace saverloom::sprite_math
