#include "lights/water_surface.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/d3dx_math.h"

namespace saverloom {

using gfx::Matrix;
using gfx::MatrixIdentity;
using gfx::Vec3;
using gfx::Vec3Dot;
using gfx::Vec3LengthSq;
using gfx::Vec3Normalize;

namespace {

constexpr uint32_t kMostCells = 65536;  // 16-bit indices

uint32_t EvenAtLeast4(int64_t n) { return static_cast<uint32_t>(std::max<int64_t>(4, n & ~int64_t{1})); }

}  // namespace

const std::vector<WaterSurface::RefractionEntry>& WaterSurface::RefractionTable() {
  static const std::vector<RefractionEntry> table = [] {
    std::vector<RefractionEntry> t(256);
    for (int i = 0; i < 256; ++i) {
      const float cosIn = static_cast<float>(i) / 256.0f;
      const float sinIn = std::sin(std::acos(cosIn));
      const float sinOut = sinIn / 1.333f;
      const float cosOut = std::cos(std::asin(sinOut));
      const uint32_t a = static_cast<uint32_t>(((255 - i) * (255 - i) * (255 - i)) >> 16) & 0xFF;
      t[i] = {(sinIn / sinOut) * cosOut - cosIn, -sinOut / sinIn, a << 24};
    }
    return t;
  }();
  return table;
}

std::vector<uint16_t> WaterSurface::SpiralIndices(uint32_t columns, uint32_t rows) {
  const size_t cells = static_cast<size_t>(columns) * rows;
  std::vector<uint16_t> out;
  out.reserve(2 * cells);
  int64_t c = 0, r = 0, n = columns, m = rows;
  auto put = [&](int64_t row, int64_t column) {
    const int64_t index = row * columns + column;
    out.push_back(index >= 0 && static_cast<size_t>(index) < cells ? static_cast<uint16_t>(index) : 0);
  };
  while (out.size() < 2 * cells) {
    const size_t before = out.size();
    if (n > 0) {
      for (int64_t i = 0; i < n; ++i, ++c) put(r, c), put(r + 1, c);
      c -= 1, r += 1;
    }
    if (m > 1) {
      for (int64_t i = 0; i < m - 1; ++i, ++r) put(r, c), put(r, c - 1);
      r -= 1, c -= 1;
    }
    if (n > 1) {
      for (int64_t i = 0; i < n - 1; ++i, --c) put(r, c), put(r - 1, c);
      c += 1, r -= 1;
    }
    if (m > 2) {
      for (int64_t i = 0; i < m - 2; ++i, --r) put(r, c), put(r, c + 1);
    }
    m -= 2, n -= 2, r += 1, c += 1;
    if (out.size() == before) break;  // the spiral has closed; nothing more to wind
  }
  out.resize(2 * cells, out.empty() ? 0 : out.back());
  return out;
}

void WaterSurface::GridSize(float aspect, unsigned int gridDepthScale, unsigned int gridResolution, uint32_t* columns,
                            uint32_t* rows) {
  const float width = 30.0f / aspect, depth = 30.0f;
  const float cf = 1.0f + 0.01f * static_cast<float>(gridDepthScale);
  const float rf = 1.0f + 0.01f * static_cast<float>(gridResolution);
  const auto e = static_cast<int64_t>(std::min(rf * 128.0f, 65536.0f));
  const double wanted = static_cast<double>(e) * (depth / width) * cf;
  *columns = EvenAtLeast4(e);
  *rows = EvenAtLeast4(static_cast<int64_t>(std::min(wanted, 16384.0)));
  if (static_cast<uint64_t>(*columns) * *rows > kMostCells) *columns = EvenAtLeast4(kMostCells / *rows);
}

void WaterSurface::Configure(float aspect, unsigned int gridDepthScale, unsigned int gridResolution) {
  columns_ = rows_ = 0;
  heights_.clear();
  velocities_.clear();
  if (!(aspect > 0.0f) || !std::isfinite(aspect) || !std::isfinite(30.0f / aspect)) return;  // no picture proportions
  width_ = 30.0f / aspect;
  depth_ = 30.0f;
  GridSize(aspect, gridDepthScale, gridResolution, &columns_, &rows_);
  heights_.assign(cellCount(), 0.0f);
  velocities_.assign(cellCount(), 0.0f);
}

void WaterSurface::Drop(LocalRandom& random) {
  if (columns_ < 3 || rows_ < 3) return;
  const uint32_t x = static_cast<uint32_t>(random.Next()) % (columns_ - 2) + 1;
  const uint32_t y = static_cast<uint32_t>(random.Next()) % (rows_ - 2) + 1;
  Drop(y, x);
}

void WaterSurface::Drop(uint32_t y, uint32_t x) {
  if (y < 1 || x < 1 || y + 1 >= rows_ || x + 1 >= columns_) return;
  auto v = [&](uint32_t r, uint32_t c) -> float& { return velocities_[r * columns_ + c]; };
  v(y, x) -= dropStrength * 0.25f;
  for (auto [dy, dx] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) v(y + dy, x + dx) -= dropStrength * 0.125f;
  for (auto [dy, dx] : {std::pair{-1, -1}, {-1, 1}, {1, -1}, {1, 1}}) v(y + dy, x + dx) -= dropStrength * 0.0625f;
}

void WaterSurface::Iterate() {
  if (cellCount() == 0) return;
  double sum = 0.0;
  const uint32_t n = columns_;
  for (uint32_t r = 0; r < rows_; ++r) {
    for (uint32_t c = 0; c < n; ++c) {
      const size_t i = static_cast<size_t>(r) * n + c;
      float a = 0.0f;
      if (r == 0 || c == 0 || r + 1 == rows_ || c + 1 == n) {
        heights_[i] = velocities_[i] = 0.0f;
      } else {
        const float* h = heights_.data();
        a = (h[i - n - 1] + h[i - n + 1] + h[i + n - 1] + h[i + n + 1]) * 0.083333336f +
            (h[i - n] + h[i + n] + h[i - 1] + h[i + 1]) * 0.16666667f;
      }
      velocities_[i] = (a - heights_[i]) * 0.25f + velocities_[i] * damping;
      sum += heights_[i] + velocities_[i];
    }
  }
  const float mean = static_cast<float>(sum / cellCount());
  for (size_t i = 0; i < heights_.size(); ++i) heights_[i] += velocities_[i] * speed - mean;
}

void WaterSurface::WriteVertices(void* out) const {
  const auto& table = RefractionTable();
  auto* v = static_cast<WaterVertex*>(out);
  const Vec3 light{0.0f, 120.0f, 0.0f};
  const float shrink = 1.0f - 0.05f * refraction;
  const float dz = depth_ / static_cast<float>(rows_ - 1), dx = width_ / static_cast<float>(columns_ - 1);
  auto h = [&](int64_t r, int64_t c) {
    r = (r + rows_) % rows_;
    c = (c + columns_) % columns_;
    return heights_[static_cast<size_t>(r) * columns_ + static_cast<size_t>(c)];
  };
  for (uint32_t r = 0; r < rows_; ++r) {
    const float z = -depth_ * 0.5f + static_cast<float>(r) * dz;
    for (uint32_t c = 0; c < columns_; ++c) {
      const float x = -width_ * 0.5f + static_cast<float>(c) * dx;
      const float y = h(r, c);
      const int64_t ri = r, ci = c;
      const float left = h(ri - 1, ci - 1) + h(ri, ci - 1) + h(ri + 1, ci - 1);
      const float right = h(ri - 1, ci + 1) + h(ri, ci + 1) + h(ri + 1, ci + 1);
      const float up = h(ri - 1, ci - 1) + h(ri - 1, ci) + h(ri - 1, ci + 1);
      const float down = h(ri + 1, ci - 1) + h(ri + 1, ci) + h(ri + 1, ci + 1);
      const Vec3 n = Vec3Normalize({left - right, 1.0f, up - down});
      const Vec3 l = Vec3Normalize(light - Vec3{x, y, z});
      const auto k = static_cast<size_t>(std::clamp(std::lround(255.0f * Vec3Dot(n, l)), 0L, 255L));
      const RefractionEntry& e = table[k];
      const Vec3 d = (n * e.f0 + l) * e.f1;
      const Vec3 p{x, y - 20.0f, z};
      const float b = 2.0f * Vec3Dot(d, p);
      const float disc = b * b - 4.0f * (Vec3LengthSq(p) - 1225.0f);
      // A vertex whose ray misses the sphere (wide pictures' corners) is not bent.
      const float s = disc >= 0.0f ? (std::sqrt(disc) - b) * 0.5f * refraction : 0.0f;
      WaterVertex& out = v[static_cast<size_t>(r) * columns_ + c];
      out = {x, y, z, n.x, n.y, n.z, e.color,
             shrink * ((x + d.x * s) / width_) + 0.5f, shrink * ((z + d.z * s) / depth_) + 0.5f};
    }
  }
}

}  // namespace saverloom
