// The text effects and the bases they share with the explosion: one sprite
// centred in a box, drawn through a compiled effect.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "document/stream.h"
#include "particles/particle_bases.h"
#include "particles/sprite_runtime.h"

namespace saverloom {

namespace gfx {
class Font;
}  // namespace gfx

class DS_BaseFXCtrl : public DS_FXParticleSystemCtrl {
  SL_DOCUMENT_CLASS("DS_BaseFXCtrl", 1);

  DS_BaseFXCtrl() = default;
  DS_BaseFXCtrl(const DS_BaseFXCtrl&) = default;

  // Every pixel of every sprite runs the compiled effect.
  uint32_t MostParticles() const override { return 32; }
};

class DS_StatBaseFXCtrl : public DS_BaseFXCtrl {
  SL_DOCUMENT_CLASS("DS_StatBaseFXCtrl", 2);

  // The centre starts at the middle of the current view.
  DS_StatBaseFXCtrl();
  DS_StatBaseFXCtrl(const DS_StatBaseFXCtrl&) = default;

  // A DS_FXObj around a clone.
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;

  MediaParamT<Vector3> centre;  // pixels
  MediaParamT<unsigned int> boxHeight{0};
  MediaParamT<unsigned int> boxWidth{0};
};

// The largest text target side; a larger box is drawn at this size.
inline constexpr uint32_t kMaxTextTarget = 4096;
// Font heights (negative: the glyphs' own height) up to the largest text picture.
inline constexpr FieldRange kFontHeightRange{-static_cast<double>(kMaxTextTarget), kMaxTextTarget};
inline constexpr uint32_t kMaxTextLength = 16384;

// The font's stored form: height, weight, italic flag, face name.
void VisitFont(Archive& archive, const char* name, FontMediaParam& font);

// Older text and explosion streams kept their timing in milliseconds beside
// their own fields; these become the time line's ranges and fades (hundredths).
void ApplyLegacyTiming(DS_TimeLineControl& timeLine, unsigned int pauseMs, unsigned int visibleMs,
                       unsigned int fadeInMs, unsigned int fadeOutMs);

class DS_StaticTextConstructor : public DS_StatBaseFXCtrl {
  SL_DOCUMENT_CLASS("DS_StaticTextConstructor", 2);
  SL_CLONEABLE(DS_StaticTextConstructor)

  DS_StaticTextConstructor();
  DS_StaticTextConstructor(const DS_StaticTextConstructor&) = default;

  enum Alignment { kStart = 0, kCentre = 1, kEnd = 2 };

  FileLinkValue BuiltInEffect() const override { return FileLinkValue{u"common_res.dll", 140}; }
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;
  void UpdateParticle(SpriteParticle& p, const SpriteRun& run) const override;
  // The format flags of the alignments.
  uint32_t FormatFlags() const;

  MediaParamT<int> verticalAlignment{kStart};    // top, centre, bottom
  MediaParamT<int> horizontalAlignment{kStart};  // left, centre, right
  MediaParamT<ds_string> text;
  FontMediaParam font;
};

class DS_ScrollingTextConstructor : public DS_StaticTextConstructor {
  SL_DOCUMENT_CLASS("DS_ScrollingTextConstructor", 1);
  SL_CLONEABLE(DS_ScrollingTextConstructor)

  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;

  MediaParamT<unsigned int> scrollPeriod{0};  // units of scaled time per cycle
  MediaParamT<int> scrollDirection{0};        // 0-3
};

// A text at play: drawn into a target of its own, shown through the effect.
class DS_TextObj : public DS_FXObj {
 public:
  using DS_FXObj::DS_FXObj;
  // The text target's size (the box, or what the scrolling text measured).
  uint32_t TargetWidth() const { return targetWidth_; }
  uint32_t TargetHeight() const { return targetHeight_; }

 protected:
  const DS_StaticTextConstructor& text() const { return static_cast<const DS_StaticTextConstructor&>(desc()); }
  // The effect, the font, the text target at the box's size and the format flags.
  void Acquire(DS_DocResManager& table) override;
  // The text drawn into its target, then technique "Common" with the target as "Texture1".
  void PrepareDraw(DS_2D_Light& layer) override;
  // Draws the text into the target; false when there is no target or font.
  bool RenderText(DS_2D_Light& layer);
  // The text as drawn: at most kMaxTextLength characters, more than the largest target holds.
  const std::u16string& ShownText();

  Guid renderTargetKey_;
  uint32_t formatFlags_ = 0;
  std::shared_ptr<gfx::Font> font_;
  uint32_t targetWidth_ = 0, targetHeight_ = 0;
  std::u16string shortened_;  // a longer text's first kMaxTextLength characters
};

// A scrolling text at play: the static text's, with the scroll's accumulators and shift.
class DS_ScrollingTextObj final : public DS_TextObj {
 public:
  using DS_TextObj::DS_TextObj;
  const std::array<float, 2>& shift() const { return shift_; }
  float accumulatorA() const { return accumulatorA_; }
  float accumulatorB() const { return accumulatorB_; }

 private:
  const DS_ScrollingTextConstructor& scrolling() const {
    return static_cast<const DS_ScrollingTextConstructor&>(desc());
  }
  // The static text's steps, then the target grows to the measured text.
  void Acquire(DS_DocResManager& table) override;
  void UpdateParticle(SpriteParticle& p) override;
  // "SimpleText" for the text pass, then "ScrollText" with "Shift".
  void PrepareDraw(DS_2D_Light& layer) override;

  std::array<float, 2> shift_{0.0f, 0.0f};
  float accumulatorA_ = 0.0f;
  float accumulatorB_ = 1.0f / 3.0f;
};

}  // namespace saverloom
