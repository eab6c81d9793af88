// Two image layers that change how the slide reaches the screen: the slide seen
// through a glass ball in front of a moving background, and falling columns of
// glyphs over (or lit by) the picture.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "lights/light_layer.h"

namespace saverloom {

class DS_GlassBallLight final : public DS_2D_Light {
  SL_DOCUMENT_CLASS(DS_GlassBallLight, 1);

  bool MayChangeScreen() const override { return true; }

  DS_GlassBallLight() = default;

  enum BackgroundMode { kStill = 0, kScrollLeft = 1, kScrollRight = 2, kRoll = 3 };

  // The lens: a hemisphere of radius 128 as V16U16 slopes (U across, V down), 256 x 256.
  static std::vector<int16_t> BumpTexels();
  // The mask: 1024 x 1024 alpha, opaque outside the circle of radius 508.
  static std::vector<uint8_t> MaskTexels();

  void AcquireResources() override;
  void PrepareDevice() override;
  void DrawPicture(bool keepTarget) override;
  void DrawBorders(bool keepTarget) override;
  void AdvanceCamera(float t) override;
  void SetTargetSize(int width, int height) override;
  void SetPlacement(int mode) override;
  void PushTarget(int width, int height) override;
  void PopTarget() override;
  bool NeedsOwnSceneCopy() const override { return true; }

  DS_ImageFileLink overlayImage1{u"common_res.dll", 58};
  DS_ImageFileLink overlayImage2{u"common_res.dll", 59};
  DS_ImageFileLink highlightImage{u"common_res.dll", 60};
  DS_ImageFileLink backgroundImage{u"common_res.dll", 5};
  UINTSclaleTo<float> scrollSpeed{0, 0.02f, 1.0f};
  MediaParamTB<Point> ballPosition;  // ±250 moves the ball by about half the screen height
  MediaParamT<unsigned int> ballSize{100};  // percent
  MediaParamT<unsigned int> lensStrength{0};
  MediaParamT<int> overlay1On{1};
  MediaParamT<int> overlay2On{1};
  MediaParamT<int> highlightOn{0};
  MediaParamT<int> backgroundImageOn{0};
  MediaParamT<int> backgroundMode{kRoll};
  MediaColor gradientTop{0};
  MediaColor gradientBottom{0};

  // Run state, not stored.
  int backgroundPlacement = 1;  // the saver's picture position until set
  int savedBackgroundPlacement = 1;
  bool pushActive = false;
  float rollOffset = 0.0f;  // -1..1
  float scroll = 0.0f;      // the background's scroll position
  // Layout of the background (back-buffer pixels) and the ball.
  float backgroundZoomX = 1, backgroundZoomY = 1, backgroundOffsetX = 0, backgroundOffsetY = 0;
  float backgroundCoverX = 1, backgroundCoverY = 1;
  float eyeDistance = -600, sceneScale = 1, rollAmplitude = 0.125f;

 private:
  struct BallVertex {
    float x, y, z, u, v, u1, v1;
  };
  void BuildGradient();
  void BallGeometry();
  // World, view and projection of the ball and stage 1's texture transform, for the scene
  // seen through the lens or for the background repainted around it.
  void SetBallTransforms(bool forScene);
  void DrawBall(const std::shared_ptr<gfx::Texture>& texture);
  void DrawScreenQuad(const std::array<ScreenTexVertex, 4>& quad, const std::shared_ptr<gfx::Texture>& texture);

  std::shared_ptr<gfx::Texture> overlay1_, overlay2_, highlight_, bump_, gradient_, mask_;
  std::shared_ptr<gfx::Texture> backgroundPicture_, background_;
  uint32_t backgroundWidth_ = 0, backgroundHeight_ = 0;
  std::array<BallVertex, 4> ballQuad_{};
  std::array<BallVertex, 4> highlightQuad_{};
  std::array<ScreenTexVertex, 4> backgroundQuad_{}, scrollQuadA_{}, scrollQuadB_{};
  std::array<std::array<ScreenTexVertex, 4>, 4> bars_{};
  float backgroundRect_[4] = {0, 0, 1, 1};  // left, top, right, bottom
  float lastAdvance_ = -1.0f;
  int savedTargetWidth_ = 0, savedTargetHeight_ = 0;
};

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

class DS_MatrixCodeLight final : public DS_2D_Light {
  SL_DOCUMENT_CLASS(DS_MatrixCodeLight, 2);

  bool MayChangeScreen() const override { return true; }

  DS_MatrixCodeLight() = default;

  // Seconds of show time per rain step: the frame loop's pace, whatever the frame rate.
  static constexpr float kStepSeconds = 0.03f;

  void AcquireResources() override;
  void PrepareDevice() override;
  void DrawPicture(bool keepTarget) override;
  void AdvanceCamera(float t) override { storedTime = t; }
  void SetPlacement(int mode) override;
  void PushTarget(int width, int height) override;
  void PopTarget() override;
  void DrawUnitOverlay(const UnitOverlay& overlay) override;
  void OnPictureChanged() override;

  const GlyphRain& rain() const { return rain_; }

  MediaParamT<unsigned int> cellSize{16};      // picture pixels; 0 counts as 1
  MediaParamT<unsigned int> density{20};       // 1..100
  MediaParamT<unsigned int> spinnerCount{50};  // one more than the spinning cells
  MediaParamT<int> glitchOn{0};
  MediaParamT<int> pictureMode{0};  // 0 over the picture, 1 lit by the picture, else glyphs only
  MediaParamT<int> dropMode{2};     // 0 scroll, 1 drops, else both
  MediaColor trailColour{0};
  MediaColor headColour{0};
  UINTSclaleTo<float> transparency{0, -0.01f, 1.0f};  // mapped: glyph opacity
  DS_ImageFileLink glyphImage{u"common_res.dll", 40};

  // Run state, not stored.
  float targetScaleX = 1.0f;
  float targetScaleY = 1.0f;
  float storedTime = 0.0f;

 private:
  void RebuildRain();
  void BuildLuminance();
  // Runs the steps due at storedTime (a time before the last restarts the rain).
  void CatchUp();
  uint32_t EmitSprites();

  GlyphRain rain_;
  std::shared_ptr<gfx::Texture> glyphTexture_;
  unsigned int glyphCount_ = 0;
  std::vector<float> luminance_;  // 256 x 256, picture mode 1 only
  std::shared_ptr<gfx::VertexBuffer> vertices_;
  std::shared_ptr<gfx::IndexBuffer> indices_;
  uint32_t capacity_ = 0;
  int64_t stepsDone_ = 0;
  float lastTime_ = 0.0f;
};

}  // namespace saverloom
