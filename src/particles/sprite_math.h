// Small helpers the sprite systems share: turning by a row-major 4 x 4 matrix (D3DX order),
// rotations about z, a bounded cotangent for shears and coin-flip draws.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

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
inline bool OddDraw(Random& random) { return (random.Next() & 1) != 0; }

}  // namespace saverloom::sprite_math
