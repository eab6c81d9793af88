// The water ring's rippling height field and the lit, refracting mesh written from it.
#pragma once

#include <cstdint>
#include <vector>

#include "lights/local_random.h"

namespace saverloom {

// The water vertex: position, normal, diffuse colour, texture coordinate (format 0x152).
struct WaterVertex {
  float x, y, z;
  float nx, ny, nz;
  uint32_t color;
  float u, v;
};
static_assert(sizeof(WaterVertex) == 36);

// The water ring's height field: one cell a vertex, drops pushing cells down, four relaxation
// iterations a step, and the lit, refracting mesh written from it.
class WaterSurface {
 public:
  // Refraction into water at 256 cosines of the incidence angle (built once per process).
  struct RefractionEntry {
    float f0, f1;
    uint32_t color;  // alpha only: more opaque the flatter the view
  };
  static const std::vector<RefractionEntry>& RefractionTable();
  // The inward spiral strip over a columns x rows grid: 2 x columns x rows 16-bit indices.
  static std::vector<uint16_t> SpiralIndices(uint32_t columns, uint32_t rows);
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
  // The vertices (position, normal, colour, texture coordinate; 36 bytes each).
  void WriteVertices(void* out) const;

  uint32_t columns() const { return columns_; }
  uint32_t rows() const { return rows_; }
  uint32_t cellCount() const { return columns_ * rows_; }
  float width() const { return width_; }
  float depth() const { return depth_; }
  float height(uint32_t row, uint32_t column) const { return heights_[row * columns_ + column]; }

  float speed = 1.0f;
  float dropStrength = 0.5f;
  float damping = 0.99f;
  float refraction = 0.2f;

 private:
  uint32_t columns_ = 0, rows_ = 0;
  float width_ = 0.0f, depth_ = 30.0f;
  std::vector<float> heights_, velocities_;
};

}  // namespace saverloom
