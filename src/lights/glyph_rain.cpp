/*
 * Simulates columns of falling glyphs on a grid of packed cells. Rebuild sizes and clears the grid
 * and must come before the first useful Step, which ages the cells left by the step before, lets
 * each column write or scroll, then starts new runs. The changed bit ties these together: writers
 * set it, and Age counts down only cells that carry it. Ageing waits for the next Step, so a
 * reader in between sees fresh heads at their full counter.
 */
#include "lights/glyph_rain.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "effect/work_limits.h"

namespace saverloom {

// The first bound above the density wins, so density 20 gives 25 and 100 gives 1. The result is
// never 0, which SpawnRuns needs because it divides by it.
int GlyphRain::SpawnOdds(unsigned int d) {
  if (d < 10) return 85;
  if (d < 15) return 60;
  if (d < 20) return 45;
  if (d < 25) return 25;
  if (d < 30) return 20;
  if (d < 35) return 15;
  if (d < 45) return 10;
  if (d < 50) return 8;
  if (d < 55) return 7;
  if (d <= 64) return 5;
  if (d < 80) return 3;
  if (d < 90) return 2;
  return 1;
}

void GlyphRain::Rebuild(const GlyphRainConfig& config, float layerWidth, float layerHeight) {
  config_ = config;
  // No more cells than a screen shows glyphs: a smaller cell is drawn at the least that fits.
  const double area = static_cast<double>(std::max(0.0f, layerWidth)) * std::max(0.0f, layerHeight);
  // At least 1, so a cell size of 0 also takes the branch below, ahead of the division in cells.
  const double least = std::max(1.0, std::ceil(std::sqrt(area / kMostCells)));
  if (config_.cellSize < least) {
    config_.cellSize = static_cast<unsigned int>(LimitSize("DS_MatrixCodeLight", "cell size", static_cast<float>(config_.cellSize),
                                                           static_cast<float>(least), std::numeric_limits<float>::max()));
  }
  config_.density = std::clamp(config_.density, 1u, 100u);
  config_.glyphCount = std::min(config_.glyphCount, kGlyphMask);  // the cell holds 8 bits of glyph
  const auto cells = [&](float extent) {
    const float n = std::max(0.0f, extent) / static_cast<float>(config_.cellSize);
    // The extra cell covers a partial one at the edge and keeps both dimensions at 1 or more: 1920
    // pixels at size 16 give 121.
    return static_cast<uint32_t>(std::min(n, 4096.0f)) + 1;
  };
  columns_ = cells(layerWidth);
  rows_ = cells(layerHeight);
  cells_.assign(static_cast<size_t>(columns_) * rows_, 0);
  columnState_.assign(columns_, ColumnState{});
  random_ = LocalRandom{};
  aged_ = true;
  lastLit_ = 0;
  PlaceSpinners();
}

uint32_t GlyphRain::LitCells() const {
  uint32_t lit = 0;
  for (uint32_t c : cells_) lit += Glyph(c) != 0;
  return lit;
}

void GlyphRain::Step() {
  if (!aged_) Age();
  // A grid with a glyph in every cell at the end of the last step gets only blanks this step,
  // which opens gaps again.
  AdvanceColumns(lastLit_ >= cells_.size());
  SpawnRuns();
  lastLit_ = LitCells();
  aged_ = false;
}

void GlyphRain::AdvanceColumns(bool full) {
  for (uint32_t c = 0; c < columns_; ++c) {
    ColumnState& s = columnState_[c];
    if (s.delay > 0) {
      --s.delay;
    } else {
      uint32_t glyph = 0;
      if (s.remaining > 0 && !full && config_.glyphCount > 0) {
        // The 1 keeps written glyphs clear of 0, which means blank.
        glyph = static_cast<uint32_t>(Random()) % config_.glyphCount + 1;
      }
      WriteGlyph(s.dropRow, glyph, c);
      if (s.remaining > 0) --s.remaining;
      // Keeps counting past the last row, where WriteGlyph ignores it, until SpawnRuns sets a new
      // row.
      if (s.dropRow >= 0) ++s.dropRow;
    }
    if (Random() % 10 == 0) s.delay = Random() % 5 + Random() % 5;
  }
}

void GlyphRain::WriteGlyph(int row, uint32_t glyph, uint32_t column) {
  if (row >= static_cast<int>(rows_)) return;
  auto at = [&](uint32_t r) -> uint32_t& { return cells_[static_cast<size_t>(r) * columns_ + column]; };
  const bool scroll = row < 0;
  if (scroll) {
    // Bottom up, so each cell copies its neighbour before that one is overwritten. Spinner bits
    // stay with their grid position.
    for (uint32_t r = rows_ - 1; r >= 1; --r) {
      uint32_t& cell = at(r);
      const uint32_t above = at(r - 1);
      if (Glyph(cell) != 0 && Glyph(above) == 0) {
        // Age turns -1 into 0 and blanks the glyph before the next scroll, so the run's top moves
        // down one row.
        cell = WithCounter(cell, -1);  // the run's top has passed: a fading tail
      } else {
        cell = (cell & kSpinner) | (above & ~(kSpinner | kChanged));
      }
      cell |= kChanged;
    }
  }
  uint32_t& target = at(scroll ? 0 : static_cast<uint32_t>(row));
  target = (target & ~kGlyphMask) | glyph | kChanged;
  // A dropped glyph is a head for one or two steps; a scrolled one starts in the trail colour.
  if (glyph != 0) target = WithCounter(target, scroll ? 0 : (Random() & 1) + 1);
}

void GlyphRain::SpawnRuns() {
  if (config_.glitchOn && columns_ >= 2 && rows_ >= 2) {
    // With 81 columns this is 0..399, then 0..39, then -1..38; below 1 nothing glitches.
    const int n = Random() % static_cast<int>((columns_ / 2) * 10) / 10 - 1;
    for (int i = 0; i < n; ++i) {
      const uint32_t c = static_cast<uint32_t>(Random()) % columns_;
      const uint32_t r = static_cast<uint32_t>(Random()) % rows_;
      uint32_t& cell = cells_[static_cast<size_t>(r) * columns_ + c];
      if (Glyph(cell) != 0 && Counter(cell) == 0) cell = WithCounter(cell, Random() % 20) | kChanged;
    }
  }
  const int odds = SpawnOdds(config_.density);
  const int halfRows = static_cast<int>(rows_ / 2);
  for (ColumnState& s : columnState_) {
    if (s.remaining > 0 || Random() % odds != 0) continue;
    s.remaining = Random() % static_cast<int>(rows_) + 3;
    s.delay = Random() % 5 + Random() % 5;
    // Three starts in four: the column then writes blanks from its new row down, or scrolls them
    // in.
    if ((Random() & 3) != 0) s.remaining = 0;  // an eraser run
    // A grid of one row has nowhere to drop from but the top.
    auto dropRow = [&] { return halfRows > 0 ? Random() % halfRows : 0; };
    if (config_.dropMode == 1) {
      s.dropRow = dropRow();
    } else if (config_.dropMode == 0) {
      s.dropRow = -1;
    } else {
      s.dropRow = (Random() & 1) ? dropRow() : -1;
    }
  }
  if (Random() % 500 == 0) PlaceSpinners();
}

void GlyphRain::PlaceSpinners() {
  for (uint32_t& cell : cells_) cell &= ~kSpinner;
  if (cells_.empty()) return;
  // Beyond a few placements a cell every cell is a spinner already: a larger count only costs.
  const uint64_t count = std::min<uint64_t>(config_.spinnerCount, 4 * static_cast<uint64_t>(cells_.size()) + 1);
  // Starts at 1, so 50 makes 49 placements, fewer spinners where two hit one cell.
  for (uint64_t i = 1; i < count; ++i) {
    const uint32_t c = static_cast<uint32_t>(Random()) % columns_;
    const uint32_t r = static_cast<uint32_t>(Random()) % rows_;
    cells_[static_cast<size_t>(r) * columns_ + c] |= kSpinner;
  }
}

void GlyphRain::Age() {
  for (uint32_t& cell : cells_) {
    if (cell & kChanged) {
      cell &= ~kChanged;
      const int counter = Counter(cell);
      if (counter > 0) {
        // Keeps the changed bit so the countdown goes on; a cell at 0 loses it and rests.
        cell = WithCounter(cell, counter - 1) | kChanged;
      } else if (counter < 0) {
        cell = WithCounter(cell, counter + 1) | kChanged;
        if (counter == -1) cell &= ~kGlyphMask;
      }
    }
    if ((cell & kSpinner) && Glyph(cell) != 0 && config_.glyphCount > 0) {
      cell = (cell & ~kGlyphMask) | (static_cast<uint32_t>(Random()) % config_.glyphCount) | kChanged;
    }
  }
  aged_ = true;
}

}  // namespace saverloom
