// An image layer of falling columns of glyphs over (or lit by) the picture.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "lights/glyph_rain.h"
#include "lights/light_layer.h"

namespace saverloom {

// The stored values a document may give.
inline constexpr FieldRange kMatrixPictureModeRange{0, 2};
inline constexpr FieldRange kSpinnerCountRange{0, 1u << 16};  // more cells than a screen has

class DS_MatrixCodeLight;

// Picture mode 1's brightness levels (0..1) spread over the whole range: the darkest and
// brightest fiftieth go to 0.04 and 1, those between follow x^1.5; a flat picture is kept.
void StretchContrast(std::vector<float>& levels);

// The rain's run state: the glyph rain and its steps, the glyph texture, the sprite buffers,
// the picture's luminance and the scale of a pushed target; it draws the glyphs.
class MatrixCodeRuntime {
 public:
  explicit MatrixCodeRuntime(DS_MatrixCodeLight& light) : light_(light) {}
  void AcquireResources();
  void PrepareDevice();
  void OnPictureChanged();
  void RebuildRain();
  void PushTarget(int width, int height);
  void PopTarget();
  void DrawUnitOverlay();
  void Advance(float t) { storedTime_ = t; }
  void Draw(bool keepTarget);

  const GlyphRain& rain() const { return rain_; }
  float targetScaleX() const { return targetScaleX_; }
  float targetScaleY() const { return targetScaleY_; }

 private:
  void BuildLuminance();
  // Runs the steps due at storedTime_ (a time before the last restarts the rain).
  void CatchUp();
  uint32_t EmitSprites();

  DS_MatrixCodeLight& light_;
  float targetScaleX_ = 1.0f;
  float targetScaleY_ = 1.0f;
  float storedTime_ = 0.0f;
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

class DS_MatrixCodeLight final : public LightLayer<DS_MatrixCodeLight, MatrixCodeRuntime> {
  SL_DOCUMENT_CLASS("DS_MatrixCodeLight", 2);

  bool MayChangeScreen() const override { return true; }

  DS_MatrixCodeLight() = default;

  // Seconds of show time per rain step: the frame loop's pace, whatever the frame rate.
  static constexpr float kStepSeconds = 0.03f;

  void AcquireResources() override;
  void PrepareDevice() override;
  void DrawPicture(bool keepTarget) override;
  void AdvanceCamera(float t) override { runtime().Advance(t); }
  void SetPlacement(int mode) override;
  void PushTarget(int width, int height) override;
  void PopTarget() override;
  void DrawUnitOverlay(const UnitOverlay& overlay) override;
  void OnPictureChanged() override;

  MediaParamT<unsigned int> cellSize{16};      // picture pixels; 0 counts as 1
  MediaParamT<unsigned int> density{20};       // 1..100
  MediaParamT<unsigned int> spinnerCount{50};  // one more than the spinning cells
  MediaParamT<int> glitchOn{0};
  MediaParamT<int> pictureMode{0};  // 0 over the picture, 1 lit by the picture, 2 glyphs only
  MediaParamT<int> dropMode{2};     // 0 scroll, 1 drops, else both
  MediaColor trailColour{0};
  MediaColor headColour{0};
  UINTSclaleTo<float> transparency{0, -0.01f, 1.0f};  // mapped: glyph opacity
  DS_ImageFileLink glyphImage{u"common_res.dll", 40};
};

}  // namespace saverloom
