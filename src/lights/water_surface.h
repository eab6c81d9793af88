// The water ring's rippling height field and the slopes written from it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "lights/local_random.h"

namespace saverloom {

// The water ring's height field: one cell a texel, drops pushing cells down, four relaxation
// iterations a step, and the slopes the surface is drawn from.
class WaterSurface {
 public:
  // Grid size for a picture of `aspect` (height / width): 128 x (1 + resolution / 100) columns
  // and as many rows as keep the proportions, both even, at least 4, at most 65536 cells.
  static void GridSize(float aspect, unsigned int gridDepthScale, unsigned int gridResolution, uint32_t* columns,
                       uint32_t* rows);

  // A flat surface for a picture of `aspect`; no cells when the aspect is not a usable number.
  void Configure(float aspect, unsigned int gridDepthScale, unsigned int gridResolution);
  // A drop at a random inner cell.
  void Drop(LocalRandom& random);
  void Drop(uint32_t row, uint32_t column);
  // One relaxation iteration.
  void Iterate();
  // The surface's slopes as A8R8G8B8 texels, rows `pitch` bytes apart, twice the grid across
  // and down (cell (r, c) at texel (2r, 2c), smoothed between): red the slope across (left
  // minus right), green the slope down (above minus below), each the difference of three-cell
  // sums with the grid wrapping at its edges. A level is 128 + 127 sqrt(|slope| / kSlopeRange)
  // with the slope's sign, held at 1 and 255.
  static constexpr float kSlopeRange = 2.0f;
  void WriteSlopes(uint8_t* out, int32_t pitch) const;

  uint32_t columns() const { return columns_; }
  uint32_t rows() const { return rows_; }
  uint32_t cellCount() const { return columns_ * rows_; }
  float width() const { return width_; }
  float depth() const { return depth_; }
  float height(uint32_t row, uint32_t column) const { return heights_[row * columns_ + column]; }

  float speed = 1.0f;
  float dropStrength = 0.5f;
  float damping = 0.99f;
  float refraction = 0.2f;  // how far the slopes shift the picture

 private:
  uint32_t columns_ = 0, rows_ = 0;
  float width_ = 0.0f, depth_ = 30.0f;
  std::vector<float> heights_, velocities_;
  mutable std::array<std::vector<float>, 5> scratch_;  // WriteSlopes' slopes and their doublings
};

}  // namespace saverloom
