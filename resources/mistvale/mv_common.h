// Shared pieces of the Mistvale art generator: a seeded PRNG, hash-based
// gradient noise, linear-light colour helpers, float images and the
// JPEG / PNG writers.  Everything here is deterministic.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace mv {

// SplitMix64: small, fast and fully deterministic.
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed) {}
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
  double range(double a, double b) { return a + (b - a) * uniform(); }
  int below(int n) { return int(next() % uint64_t(n)); }
};

inline uint32_t hash32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}
inline uint32_t hash2(int x, int y, uint32_t seed) {
  return hash32(uint32_t(x) * 0x8da6b343U ^ hash32(uint32_t(y) * 0xd8163841U ^ seed));
}
inline uint32_t hash3(int x, int y, int z, uint32_t seed) {
  return hash32(hash2(x, y, seed) ^ (uint32_t(z) * 0xcb1ab31fU));
}
inline float hashf(uint32_t h) { return float(h >> 8) * (1.0f / 16777216.0f); }

inline float clamp01(float v) { return v < 0.f ? 0.f : (v > 1.f ? 1.f : v); }
inline float mixf(float a, float b, float t) { return a + (b - a) * t; }
inline float smooth(float e0, float e1, float x) {
  float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3.f - 2.f * t);
}

// 2D gradient noise (Perlin style) in roughly [-1, 1].  With period > 0 the
// lattice wraps, which makes tileable textures.
float perlin2(float x, float y, uint32_t seed, int period = 0);
float perlin1(float x, uint32_t seed);
float fbm2(float x, float y, int octaves, uint32_t seed, float gain = 0.5f, int period = 0);
float fbm1(float x, int octaves, uint32_t seed, float gain = 0.5f);
// Ridged 1D noise in [0, 1]: sharp crests, for jagged mountain lines.
float ridged1(float x, int octaves, uint32_t seed);
float ridged2(float x, float y, int octaves, uint32_t seed);

struct Col {
  float r = 0, g = 0, b = 0;
  Col() = default;
  constexpr Col(float r_, float g_, float b_) : r(r_), g(g_), b(b_) {}
};
inline Col operator+(Col a, Col b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Col operator-(Col a, Col b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
inline Col operator*(Col a, Col b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
inline Col operator*(Col a, float s) { return {a.r * s, a.g * s, a.b * s}; }
inline Col operator*(float s, Col a) { return {a.r * s, a.g * s, a.b * s}; }
inline Col& operator+=(Col& a, Col b) { a.r += b.r; a.g += b.g; a.b += b.b; return a; }
inline Col mix(Col a, Col b, float t) { return a + (b - a) * t; }
inline float luma(Col c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

inline float srgb_to_linear(float s) {
  return s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
}
inline float linear_to_srgb(float l) {
  l = clamp01(l);
  return l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.f / 2.4f) - 0.055f;
}
// A colour written as 0xRRGGBB in sRGB, returned in linear light.
inline Col hex(uint32_t rgb) {
  return {srgb_to_linear(float((rgb >> 16) & 255) / 255.f),
          srgb_to_linear(float((rgb >> 8) & 255) / 255.f),
          srgb_to_linear(float(rgb & 255) / 255.f)};
}
// Soft shoulder so that glows above 1.0 roll off instead of clipping hard.
inline float shoulder(float v) {
  if (v <= 0.8f) return v;
  return 0.8f + 0.2f * std::tanh((v - 0.8f) / 0.2f);
}

struct Image {
  int w = 0, h = 0;
  std::vector<Col> px;
  Image() = default;
  Image(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * size_t(h_)) {}
  Col& at(int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
  const Col& at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

// Linear light -> 8-bit sRGB with triangular dither (no banding).
std::vector<uint8_t> to_srgb8(const Image& img, uint32_t dither_seed);
// Soft vignette, multiplied in linear light.
void vignette(Image& img, float strength);

bool write_jpeg(const std::string& path, const Image& img, int quality, uint32_t dither_seed);
// channels: 1 (grey), 3 (RGB) or 4 (RGBA), 8 bits each, already encoded.
bool write_png(const std::string& path, int w, int h, int channels, const std::vector<uint8_t>& data);

// Runs fn(y) for every row, spread over a few threads (each row is computed
// independently, so the result does not depend on the split).
template <class F>
void parallel_rows(int h, F&& fn) {
  unsigned n = std::thread::hardware_concurrency();
  n = std::max(1u, std::min(n, 8u));
  std::atomic<int> next{0};
  auto work = [&]() {
    for (int y = next++; y < h; y = next++) fn(y);
  };
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < n; ++i) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
}

}  // namespace mv
