// Light, fire and pattern brushes, and the shifted copy of the picture.
#pragma once

#include <vector>

#include "brushes/brush_base.h"

namespace saverloom {
// The light curve both light brushes share: steady (1), pulsing, blinking or flickering with
// the phase, before the visibility.
enum class LightCurve { Steady, Pulse, Blink, Flicker };
float LightLevel(LightCurve curve, float phase);
}  // namespace saverloom

namespace saverloom {

// Flames over the brush's own quad (also embedded by the flame light layer).
class DS_FireFX final : public DS_FX_Constructor {
  SL_DOCUMENT_CLASS("DS_FireFX", 3);

  DS_FireFX();
  DS_FireFX(const DS_FireFX&) = default;
  SL_CLONEABLE(DS_FireFX)
  std::unique_ptr<DS_BrushObj> MakeRuntime(UnitContext& unit) const override;


  MediaColor color1{0x00FFFF};  // yellow: the colour the flame runs to
  MediaColor color2{0x0000FF};  // red: the colour it starts from
  MediaParamT<int> reserved3;
  DS_ImageFileLink patternImage{u"common_res.dll", 93};
  DS_ImageFileLink noiseImage{u"common_res.dll", 8};
  UINTSclaleTo<float> density{100, 0.01f, -1.0f};
  UINTSclaleTo<float> brightness{15, 0.02f, 0.0f};
  UINTSclaleTo<float> height{100, 0.01f, 0.0f};  // the grid's texture extent is 1 / height
};

class FireRuntime final : public BrushRuntime<DS_FireFX> {
 public:
  using BrushRuntime::BrushRuntime;
  void AttachResources(DS_DocResManager& table, MaskSlot& mask) override;
  // Texture coordinates run 0 to 1 / height across the quad and 0 to 1 down it.
  void BuildGeometry() override;
  // Technique "Main" over the brush's own quad, whatever the scene-copy flag says.
  void Render(DS_2D_Light& layer) override;
  // What the brush and its "AsEffect" form share: the matrices for `world`, the textures and
  // the three scroll speeds.
  void SetSharedParameters(DS_2D_Light& layer, const gfx::Matrix& world);

  std::shared_ptr<gfx::Texture> patternTexture;
  std::shared_ptr<gfx::Texture> noiseTexture;
};

class DS_LightFX final : public DS_FX_Constructor {
  SL_DOCUMENT_CLASS("DS_LightFX", 1);

  DS_LightFX();
  DS_LightFX(const DS_LightFX&) = default;
  SL_CLONEABLE(DS_LightFX)
  std::unique_ptr<DS_BrushObj> MakeRuntime(UnitContext& unit) const override;

  UINTSclaleTo<float> intensity{40, 0.01f, 0.0f};
  MediaParamT<int> pulseMode;  // 0 pulse, 1 blink, 2 and above flicker
};

class LightRuntime final : public BrushRuntime<DS_LightFX> {
 public:
  using BrushRuntime::BrushRuntime;
  void Render(DS_2D_Light& layer) override;
};

class DS_LightFX_II final : public DS_FX_Constructor {
  SL_DOCUMENT_CLASS("DS_LightFX_II", 1);

  DS_LightFX_II();
  DS_LightFX_II(const DS_LightFX_II&) = default;
  SL_CLONEABLE(DS_LightFX_II)
  std::unique_ptr<DS_BrushObj> MakeRuntime(UnitContext& unit) const override;

  UINTSclaleTo<float> intensity{0, 0.01f, 0.0f};
  MediaParamT<int> pulseMode;  // 1 pulse, 2 blink, 3 flicker, others steady
  MediaParamT<int> blendMode;  // 0 normal, 1 screen, 2 colour dodge, 3 sum
  MediaColor color{0};
};

class SecondLightRuntime final : public BrushRuntime<DS_LightFX_II> {
 public:
  using BrushRuntime::BrushRuntime;
  void AttachResources(DS_DocResManager& table, MaskSlot& mask) override;
  // The light curve, colour and blend technique over the full-screen mesh.
  void Render(DS_2D_Light& layer) override;
};

class DS_PatternBrush : public DS_FX_Constructor {
  SL_DOCUMENT_CLASS("DS_PatternBrush", 1);

  DS_PatternBrush();
  DS_PatternBrush(const DS_PatternBrush&) = default;
  // Copies of either pattern class are plain pattern brushes.
  SL_CLONEABLE(DS_PatternBrush)
  std::unique_ptr<DS_BrushObj> MakeRuntime(UnitContext& unit) const override;

  DS_ImageFileLink patternImage;
  MediaParamT<int> flipVertical;
  MediaParamT<int> flipHorizontal;
  MediaParamT<unsigned int> rotation;  // degrees
  UINTSclaleTo<float> zoom{100, 0.01f, 0.0f};
  UINTSclaleTo<float> offsetX{0, -0.01f, 0.0f};
  UINTSclaleTo<float> offsetY{0, 0.01f, 0.0f};
};

class PatternRuntime final : public BrushRuntime<DS_PatternBrush> {
 public:
  using BrushRuntime::BrushRuntime;
  // The pattern image's frames and size from the resource table.
  void AttachResources(DS_DocResManager& table, MaskSlot& mask) override;
  // The phase, then the next frame of an animated pattern once the current one has run out.
  void AdvanceTime(float localTime) override;
  void Render(DS_2D_Light& layer) override;

  std::vector<std::shared_ptr<gfx::Texture>> frames;
  std::vector<float> frameDurations;  // in units of phase
  unsigned int patternWidth = 0;
  unsigned int patternHeight = 0;
  unsigned int frameIndex = 0;
  float lastChange = 0.0f;  // the phase at the last frame change
};

// Stored as its own empty level followed by a whole pattern brush level; plays
// exactly as a pattern brush.
class DS_PatternBrushC final : public DS_PatternBrush {
  SL_DOCUMENT_CLASS("DS_PatternBrushC", 1);

  DS_PatternBrushC() = default;
  DS_PatternBrushC(const DS_PatternBrushC&) = default;
};

// A copy of the picture shifted by the two further integers of `area`.
class DS_BackgroundCopy final : public DS_FX_Constructor {
  SL_DOCUMENT_CLASS("DS_BackgroundCopy", 1);

  DS_BackgroundCopy();
  DS_BackgroundCopy(const DS_BackgroundCopy&) = default;
  SL_CLONEABLE(DS_BackgroundCopy)
  std::unique_ptr<DS_BrushObj> MakeRuntime(UnitContext& unit) const override;

  int ShiftX() const { return area.extra1.Get(); }
  int ShiftY() const { return area.extra2.Get(); }

  MediaRectangle area;
  MediaParamT<int> wrapY;
  MediaParamT<int> wrapX;
};

class BackgroundCopyRuntime final : public BrushRuntime<DS_BackgroundCopy> {
 public:
  using BrushRuntime::BrushRuntime;
  // "offset": the shift as a fraction of the layer, plus one where the copy wraps.
  void Render(DS_2D_Light& layer) override;
};

}  // namespace saverloom
