/*
 * Simulates a rippling sheet of water on a grid of heights and velocities, and turns its slopes
 * into texels for drawing. Configure sizes the grid and flattens it. Drops then push velocities
 * down, Iterate spreads them into the heights, and WriteSlopes reads the heights alone, so a drop
 * shows only after the next Iterate. A grid without cells is a valid state: drops and iterations
 * return at once and no texel is written.
 */
#include "lights/water_surface.h"

#include <algorithm>
#include <cmath>


namespace saverloom {

namespace {

constexpr uint32_t kMostCells = 65536;  // 16-bit indices

// Clears the lowest bit, then applies the floor: 227 becomes 226 and 3 becomes 4.
uint32_t EvenAtLeast4(int64_t n) { return static_cast<uint32_t>(std::max<int64_t>(4, n & ~int64_t{1})); }

}  // namespace

void WaterSurface::GridSize(float aspect, unsigned int gridDepthScale, unsigned int gridResolution, uint32_t* columns,
                            uint32_t* rows) {
  // Width over depth mirrors the picture, so the row count comes to columns * aspect * cf. Aspect
  // 0.75 with both settings at 0 gives 128 columns and 96 rows.
  const float width = 30.0f / aspect, depth = 30.0f;
  const float cf = 1.0f + 0.01f * static_cast<float>(gridDepthScale);
  const float rf = 1.0f + 0.01f * static_cast<float>(gridResolution);
  const auto e = static_cast<int64_t>(std::min(rf * 128.0f, 65536.0f));
  const double wanted = static_cast<double>(e) * (depth / width) * cf;
  *columns = EvenAtLeast4(e);
  *rows = EvenAtLeast4(static_cast<int64_t>(std::min(wanted, 16384.0)));
  // Over the limit, the rows stay and the columns give way: aspect 0.75 at resolution 200 wants
  // 384 x 288, so 65536 / 288 = 227 leaves 226 columns. Rows were capped at 16384, so this
  // quotient cannot fall below 4 and the floor cannot break the limit.
  if (static_cast<uint64_t>(*columns) * *rows > kMostCells) *columns = EvenAtLeast4(kMostCells / *rows);
}

void WaterSurface::Configure(float aspect, unsigned int gridDepthScale, unsigned int gridResolution) {
  columns_ = rows_ = 0;
  heights_.clear();
  velocities_.clear();
  // Written as a negated comparison so that NaN is turned away too. The grid is already emptied
  // here, which leaves no cells behind a bad aspect.
  if (!(aspect > 0.0f) || !std::isfinite(aspect) || !std::isfinite(30.0f / aspect)) return;  // no picture proportions
  width_ = 30.0f / aspect;
  depth_ = 30.0f;
  GridSize(aspect, gridDepthScale, gridResolution, &columns_, &rows_);
  heights_.assign(cellCount(), 0.0f);
  velocities_.assign(cellCount(), 0.0f);
}

void WaterSurface::Drop(LocalRandom& random) {
  // Keeps columns_ - 2 and rows_ - 2 above zero, as they are unsigned divisors below. With 128
  // columns x falls in 1 to 126, inside the border.
  if (columns_ < 3 || rows_ < 3) return;
  const uint32_t x = static_cast<uint32_t>(random.Next()) % (columns_ - 2) + 1;
  const uint32_t y = static_cast<uint32_t>(random.Next()) % (rows_ - 2) + 1;
  Drop(y, x);
}

void WaterSurface::Drop(uint32_t y, uint32_t x) {
  if (y < 1 || x < 1 || y + 1 >= rows_ || x + 1 >= columns_) return;
  auto v = [&](uint32_t r, uint32_t c) -> float& { return velocities_[r * columns_ + c]; };
  // The nine weights add up to 1 (0.25 + 4 * 0.125 + 4 * 0.0625), so a drop takes dropStrength in
  // total from the velocities.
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
        // The border is pinned flat before its neighbours' pull is worked out, and the inner cells
        // can read all eight neighbours without a bounds check.
        heights_[i] = velocities_[i] = 0.0f;
      } else {
        const float* h = heights_.data();
        a = (h[i - n - 1] + h[i - n + 1] + h[i + n - 1] + h[i + n + 1]) * 0.083333336f +
            (h[i - n] + h[i + n] + h[i - 1] + h[i + 1]) * 0.16666667f;
      }
      // The neighbour weights sum to 1, so a is an average and a flat area gets no push. Inner
      // heights wait for the second loop; moving them here would let later cells read half-updated
      // neighbours.
      velocities_[i] = (a - heights_[i]) * 0.25f + velocities_[i] * damping;
      sum += heights_[i] + velocities_[i];
    }
  }
  // Taking the mean off every cell stops drops from sinking the whole surface; at speed 1 the
  // average height returns to zero.
  const float mean = static_cast<float>(sum / cellCount());
  for (size_t i = 0; i < heights_.size(); ++i) heights_[i] += velocities_[i] * speed - mean;
}

namespace {

// Doubles a grid of values across and down by cubic B-spline subdivision (a smooth surface
// through the cells, wrapping at the edges as the slopes do): cell i becomes texel 2i. `across`
// is scratch room; `out` receives the result.
void Subdivide(const std::vector<float>& cells, uint32_t columns, uint32_t rows, std::vector<float>& across,
               std::vector<float>& out) {
  const uint32_t wide = 2 * columns;
  across.resize(static_cast<size_t>(wide) * rows);
  out.resize(static_cast<size_t>(wide) * 2 * rows);
  for (uint32_t r = 0; r < rows; ++r) {
    const float* in = &cells[static_cast<size_t>(r) * columns];
    float* o = &across[static_cast<size_t>(r) * wide];
    for (uint32_t c = 0; c < columns; ++c) {
      // Adding columns - 1 instead of subtracting 1 keeps the unsigned index from going below
      // zero. A lone 8 among zeros becomes 1, 4, 6, 4, 1 across.
      const float left = in[(c + columns - 1) % columns], here = in[c], right = in[(c + 1) % columns];
      o[2 * c] = (left + 6.0f * here + right) * 0.125f;
      o[2 * c + 1] = (here + right) * 0.5f;
    }
  }
  for (uint32_t r = 0; r < rows; ++r) {
    const float* up = &across[static_cast<size_t>((r + rows - 1) % rows) * wide];
    const float* here = &across[static_cast<size_t>(r) * wide];
    const float* down = &across[static_cast<size_t>((r + 1) % rows) * wide];
    float* even = &out[static_cast<size_t>(2 * r) * wide];
    float* odd = even + wide;
    for (uint32_t c = 0; c < wide; ++c) {
      even[c] = (up[c] + 6.0f * here[c] + down[c]) * 0.125f;
      odd[c] = (here[c] + down[c]) * 0.5f;
    }
  }
}

}  // namespace

void WaterSurface::WriteSlopes(uint8_t* out, int32_t pitch) const {
  auto h = [&](int64_t r, int64_t c) {
    r = (r + rows_) % rows_;
    c = (c + columns_) % columns_;
    return heights_[static_cast<size_t>(r) * columns_ + static_cast<size_t>(c)];
  };
  // Scratch kept between frames: these run every step.
  std::vector<float>& across = scratch_[0];
  // Being shared members, the scratch vectors make this const method unfit for two simultaneous
  // calls on one surface.
  std::vector<float>& down = scratch_[1];
  across.resize(cellCount());
  down.resize(cellCount());
  for (uint32_t r = 0; r < rows_; ++r) {
    const int64_t ri = r;
    for (uint32_t c = 0; c < columns_; ++c) {
      const int64_t ci = c;
      const size_t i = static_cast<size_t>(r) * columns_ + c;
      across[i] = (h(ri - 1, ci - 1) + h(ri, ci - 1) + h(ri + 1, ci - 1)) - (h(ri - 1, ci + 1) + h(ri, ci + 1) + h(ri + 1, ci + 1));
      down[i] = (h(ri - 1, ci - 1) + h(ri - 1, ci) + h(ri - 1, ci + 1)) - (h(ri + 1, ci - 1) + h(ri + 1, ci) + h(ri + 1, ci + 1));
    }
  }
  std::vector<float>& fineAcross = scratch_[2];
  std::vector<float>& fineDown = scratch_[3];
  Subdivide(across, columns_, rows_, scratch_[4], fineAcross);
  Subdivide(down, columns_, rows_, scratch_[4], fineDown);
  // Square-root levels: gentle slopes, where highlights begin, get the finer steps.
  auto level = [](float slope) {
    // A slope of 0.02 gives sqrt(0.01) = 0.1 and level 141, where a linear scale would reach only
    // 129. Flat water is 128.
    const float e = std::copysign(std::sqrt(std::min(std::fabs(slope) / kSlopeRange, 1.0f)), slope);
    return static_cast<uint8_t>(std::clamp(std::lround(128.0f + e * 127.0f), 1L, 255L));
  };
  const uint32_t wide = 2 * columns_;
  for (uint32_t r = 0; r < 2 * rows_; ++r) {
    uint8_t* row = out + static_cast<size_t>(r) * pitch;
    for (uint32_t c = 0; c < wide; ++c) {
      const size_t i = static_cast<size_t>(r) * wide + c;
      uint8_t* texel = row + 4 * static_cast<size_t>(c);  // bytes B, G, R, A
      texel[0] = 128;
      texel[1] = level(fineDown[i]);
      texel[2] = level(fineAcross[i]);
      texel[3] = 255;
    }
  }
}

}  // namespace saverloom
