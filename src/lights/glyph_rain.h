// The digital rain's simulation, apart from how it is drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "lights/local_random.h"

namespace saverloom {

struct GlyphRainConfig {
  unsigned int cellSize = 16;  // picture pixels, at least 1
  unsigned int density = 20;   // 1..100
  unsigned int spinnerCount = 50;
  int glitchOn = 0;
  int dropMode = 2;
  unsigned int glyphCount = 0;  // 0: no glyph strip, nothing is written
};

// The digital rain's simulation: one 32-bit cell a grid cell (glyph, a signed counter, a
// changed and a spinner bit), one writing head a column.
class GlyphRain {
 public:
  static constexpr uint32_t kGlyphMask = 0xFF;
  static constexpr uint32_t kChanged = 1u << 16;
  static constexpr uint32_t kSpinner = 1u << 17;
  static constexpr double kMostCells = 1 << 16;
  static int Counter(uint32_t cell) { return static_cast<int8_t>((cell >> 8) & 0xFF); }
  static uint32_t Glyph(uint32_t cell) { return cell & kGlyphMask; }
  static uint32_t WithCounter(uint32_t cell, int counter) {
    return (cell & ~0xFF00u) | ((static_cast<uint32_t>(counter) & 0xFF) << 8);
  }
  // Idle columns start a run with a chance of 1 in this many per step.
  static int SpawnOdds(unsigned int density);

  // An empty grid of (width / cellSize + 1) x (height / cellSize + 1) cells, the generator
  // restarted and the spinners placed.
  void Rebuild(const GlyphRainConfig& config, float layerWidth, float layerHeight);
  // One step: the columns write, new runs start, then the cells age.
  void Step();
  // Cells holding a glyph.
  uint32_t LitCells() const;

  uint32_t columns() const { return columns_; }
  uint32_t rows() const { return rows_; }
  uint32_t cell(uint32_t row, uint32_t column) const { return cells_[row * columns_ + column]; }
  const GlyphRainConfig& config() const { return config_; }
  // Heads and spinners show in the head colour.
  static bool IsHead(uint32_t cell) { return Counter(cell) > 0 || (cell & kSpinner) != 0; }

 private:
  struct ColumnState {
    int remaining = 0;  // glyphs still to write; <= 0 writes blanks
    int delay = 0;      // steps to wait
    int dropRow = -1;   // row of the next write; -1 scrolls the column
  };
  int Random() { return random_.Next(); }
  void AdvanceColumns(bool full);
  void WriteGlyph(int row, uint32_t glyph, uint32_t column);
  void SpawnRuns();
  void PlaceSpinners();
  void Age();

  GlyphRainConfig config_;
  uint32_t columns_ = 0, rows_ = 0;
  std::vector<uint32_t> cells_;
  std::vector<ColumnState> columnState_;
  LocalRandom random_;
  bool aged_ = true;       // the last step's cells have aged
  uint32_t lastLit_ = 0;   // cells lit at the last step
};

}  // namespace saverloom
