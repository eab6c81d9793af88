/*
 * Draws text as a sprite: the string is rendered into a texture, and an effect then draws that
 * texture on a quad the size of the text box. The description classes hold the stored settings and
 * compute the quad, while the runtime classes own the font, the target size and the scroll state.
 * Acquire must come first, since it creates the font and fixes the target size that RenderText
 * needs. After that, updates place the quad and advance the scroll, and PrepareDraw renders the
 * text again before handing it to the effect. Scrolling text measures its string to enlarge the
 * target, then shows a box-sized part of it.
 */
#include "particles/text_effects.h"

#include <algorithm>
#include <cmath>

#include "document/class_registry.h"
#include "media/resource_table.h"
#include "drawing/image_layer.h"
#include "drawing/layer_globals.h"
#include "params/param_fields.h"
#include "particles/sprite_runtime.h"
#include "platform/gfx/effect.h"
#include "effect/work_limits.h"
#include "platform/gfx/font.h"

namespace saverloom {

namespace {

// A side of 0 stays 0, and RenderText then declines to draw.
uint32_t TargetSide(uint32_t side) { return std::min(side, kMaxTextTarget); }

// The scroll position of an accumulator: 3f - 1 for a positive fraction f, 3f + 1 otherwise.
float ScrollShift(float accumulator) {
  // Dropping the whole part makes the motion repeat. An accumulator of 2.25 gives f = 0.25 and a
  // shift of -0.25, and growing fractions run from -1 towards 2. Negative ones mirror this: -0.25
  // gives 0.25, running from 1 towards -2. An exact whole number, 0 included, gives 1.
  const float f = accumulator - std::trunc(accumulator);
  return f > 0.0f ? 3.0f * f - 1.0f : 3.0f * f + 1.0f;
}

}  // namespace

std::unique_ptr<DS_ABObj> DS_StatBaseFXCtrl::CreateInstance(UnitContext& unit) {
  return StartSpriteRuntime<DS_FXObj>(*this, unit);
}

void DS_BaseFXCtrl::VisitFields(Archive& archive, uint32_t) {
  VisitBase<DS_FXParticleSystemCtrl>(archive, *this);
}

DS_StatBaseFXCtrl::DS_StatBaseFXCtrl() {
  const LayerGlobals& view = View();
  centre.Ref() = {view.width / 2.0f, view.height / 2.0f, 0.0f};
}

void DS_StatBaseFXCtrl::VisitFields(Archive& archive, uint32_t version) {
  Direct(archive, "centre", centre);
  // Version 1 data has no box size, so the defaults stay in place.
  if (version > 1) {
    Direct(archive, "boxHeight", boxHeight);
    Direct(archive, "boxWidth", boxWidth);
  }
  VisitBase<DS_BaseFXCtrl>(archive, *this);
}

// The values pass through local copies, and the font is assigned only when loading, so saving
// leaves it unchanged.
void VisitFont(Archive& archive, const char* name, FontMediaParam& font) {
  archive.BeginRecord(name);
  int32_t height = font.height;
  auto weight = static_cast<uint32_t>(font.weight);
  int32_t italic = font.italic;
  // Read into a fresh string: an empty stored face is an empty face.
  ds_string face = archive.Loading() ? ds_string() : font.faceName;
  archive.Value("height", height);
  archive.Ranged("height", height, kFontHeightRange);
  archive.Value("weight", weight);
  archive.Value("italic", italic);
  archive.Value("faceName", face);
  if (archive.Loading()) {
    font.height = height;
    font.weight = static_cast<int>(weight);
    font.italic = italic;
    font.faceName = std::move(face);
  }
  archive.EndRecord();
}

// The old milliseconds become hundredths of a second: 2500 ms is stored as 250, and anything below
// 10 ms becomes 0. Giving minimum and maximum the same value makes the duration fixed instead of a
// range.
void ApplyLegacyTiming(DS_TimeLineControl& timeLine, unsigned int pauseMs, unsigned int visibleMs,
                       unsigned int fadeInMs, unsigned int fadeOutMs) {
  timeLine.invisibleDuration.minimum.SetValue(pauseMs / 10);
  timeLine.invisibleDuration.maximum.SetValue(pauseMs / 10);
  timeLine.visibleDuration.minimum.SetValue(visibleMs / 10);
  timeLine.visibleDuration.maximum.SetValue(visibleMs / 10);
  timeLine.fadeInDuration.SetValue(fadeInMs / 10);
  timeLine.fadeOutDuration.SetValue(fadeOutMs / 10);
}

DS_StaticTextConstructor::DS_StaticTextConstructor() {
  tint.SetValue(0x0000FF);
  // Text fades in and out over a second when its time line cycles.
  timeLine.fadeInDuration.SetValue(100);
  timeLine.fadeOutDuration.SetValue(100);
  timeLine.fadeStyle.SetValue(1);
}

// Left and top are what the text drawing does without flags, so start alignment adds nothing.
uint32_t DS_StaticTextConstructor::FormatFlags() const {
  namespace tf = gfx::text_format;
  uint32_t flags = 0;
  if (horizontalAlignment.Get() == kCentre) flags |= tf::kCenter;
  if (horizontalAlignment.Get() == kEnd) flags |= tf::kRight;
  if (verticalAlignment.Get() == kCentre) flags |= tf::kVCenter;
  if (verticalAlignment.Get() == kEnd) flags |= tf::kBottom;
  return flags;
}

std::unique_ptr<DS_ABObj> DS_StaticTextConstructor::CreateInstance(UnitContext& unit) {
  return StartSpriteRuntime<DS_TextObj>(*this, unit);
}

// Runs once the runtime is constructed. The random key gives this object a font entry of its own
// in the table. The height limit is applied to a copy, so the description keeps the height it was
// given.
void DS_TextObj::Acquire(DS_DocResManager& table) {
  DS_FXObj::Acquire(table);
  renderTargetKey_ = NewRandomGuid();
  // A glyph taller than the largest text picture shows nothing more.
  FontMediaParam font = text().font;
  const auto height = static_cast<float>(font.height);
  font.height = static_cast<int>(LimitSize(text().Tag(), "font height", height, static_cast<float>(kFontHeightRange.lo),
                                           static_cast<float>(kFontHeightRange.hi)));
  font_ = table.CreateFont(renderTargetKey_, font);
  targetWidth_ = TargetSide(text().boxWidth.Get());
  targetHeight_ = TargetSide(text().boxHeight.Get());
  formatFlags_ = text().FormatFlags();
}

void DS_StaticTextConstructor::UpdateParticle(SpriteParticle& p, const SpriteRun&) const {
  p.position = centre.Get();
  p.halfWidth = static_cast<float>(boxWidth.Get()) * 0.5f;
  p.halfHeight = static_cast<float>(boxHeight.Get()) * 0.5f;
  ColourParticle(p);
}

// Renders the text into target 0, where PrepareDraw picks it up with Peek. The background is
// transparent white and the glyphs opaque white, so only alpha tells them apart and filtered edges
// gain no dark fringe. False means there is no picture to use, whether for lack of a device, font,
// size or target.
bool DS_TextObj::RenderText(DS_2D_Light& layer) {
  gfx::Device* device = layer.device();
  if (!device || !font_ || targetWidth_ == 0 || targetHeight_ == 0) return false;
  std::shared_ptr<gfx::Texture> texture = targets_.Get(*device, 0, targetWidth_, targetHeight_);
  if (!texture) return false;
  const std::u16string& shown = ShownText();
  return DrawIntoTarget(*device, *texture, 0x00FFFFFF, [&] {
    gfx::IntRect rect{0, 0, static_cast<int32_t>(targetWidth_), static_cast<int32_t>(targetHeight_)};
    font_->DrawText(shown, &rect, formatFlags_, 0xFFFFFFFF);
  });
}

// Returns a reference either to the description's own string or to shortened_, which the next
// shortening overwrites, so callers should use it at once. Measuring and drawing both go through
// here and therefore agree on the text.
const std::u16string& DS_TextObj::ShownText() {
  const std::u16string& whole = text().text.Get();
  // Capped before the cast, because a size above 32 bits would otherwise wrap round to a small
  // number.
  const auto size = static_cast<uint32_t>(std::min<size_t>(whole.size(), UINT32_MAX));
  const uint32_t length = LimitCount(text().Tag(), "text length", size, kMaxTextLength);
  if (length == whole.size()) return whole;
  shortened_.assign(whole, 0, length);
  return shortened_;
}

// When no text could be rendered, the effect keeps its previous technique and texture.
void DS_TextObj::PrepareDraw(DS_2D_Light& layer) {
  gfx::Effect* fx = effect();
  if (!fx || !RenderText(layer)) return;
  fx->SetTechnique("Common");
  fx->SetTexture("Texture1", targets_.Peek(0));
}

void DS_StaticTextConstructor::VisitFields(Archive& archive, uint32_t version) {
  Direct(archive, "verticalAlignment", verticalAlignment);
  Direct(archive, "horizontalAlignment", horizontalAlignment);
  if (archive.Loading()) {
    ds_string read;  // a fresh destination, as for every stored string
    archive.Value("text", read);
    text.Ref() = std::move(read);
  } else {
    Direct(archive, "text", text);
  }
  VisitFont(archive, "font", font);
  std::array<uint32_t, 4> legacy{};  // milliseconds: fade-in, fade-out, visible, pause
  if (version < 2) {
    archive.Value("legacyFadeIn", legacy[0]);
    archive.Value("legacyFadeOut", legacy[1]);
    archive.Value("legacyVisible", legacy[2]);
    archive.Value("legacyPause", legacy[3]);
  }
  VisitBase<DS_StatBaseFXCtrl>(archive, *this);
  // Converted after the base class has been visited, so that reading the base fields cannot
  // overwrite the result. A visible time of 0 sets the time line's mode to 0 and ignores the other
  // three values.
  if (archive.Loading() && version < 2) {
    if (legacy[2] != 0) {
      ApplyLegacyTiming(timeLine, legacy[3], legacy[2], legacy[0], legacy[1]);
    } else {
      timeLine.mode.SetValue(0);
    }
  }
}

std::unique_ptr<DS_ABObj> DS_ScrollingTextConstructor::CreateInstance(UnitContext& unit) {
  return StartSpriteRuntime<DS_ScrollingTextObj>(*this, unit);
}

// The base call supplies the font and the box-sized target needed here. With kCalcRect, DrawText
// only measures and writes the extent into rect. The target then takes the larger of box and text,
// within the limit: a 200 pixel box with 800 pixels of text gets a target 800 wide, provided the
// limit allows it.
void DS_ScrollingTextObj::Acquire(DS_DocResManager& table) {
  DS_TextObj::Acquire(table);
  if (!font_) return;
  const DS_ScrollingTextConstructor& d = scrolling();
  gfx::IntRect rect{0, 0, static_cast<int32_t>(targetWidth_), static_cast<int32_t>(targetHeight_)};
  font_->DrawText(ShownText(), &rect, formatFlags_ | gfx::text_format::kCalcRect, 0xFFFFFFFF);
  // A negative extent is raised to 0 first, since as an unsigned value it would become huge.
  const auto measuredWidth = static_cast<uint32_t>(std::max(0, rect.right - rect.left));
  const auto measuredHeight = static_cast<uint32_t>(std::max(0, rect.bottom - rect.top));
  targetWidth_ = TargetSide(std::max(d.boxWidth.Get(), measuredWidth));
  targetHeight_ = TargetSide(std::max(d.boxHeight.Get(), measuredHeight));
  formatFlags_ = d.FormatFlags();
}

void DS_ScrollingTextObj::UpdateParticle(SpriteParticle& p) {
  const DS_ScrollingTextConstructor& d = scrolling();
  d.DS_StaticTextConstructor::UpdateParticle(p, run());
  const int direction = d.scrollDirection.Get();
  const unsigned int period = d.scrollPeriod.Get();
  // Clearing both accumulators while hidden makes the text start from the same position at its
  // next appearance.
  if (Phase() == kPhaseInvisible) {
    accumulatorA_ = accumulatorB_ = 0.0f;
  } else if (period > 0) {
    // An accumulator changes by 1 over one full period, which is one complete pass of ScrollShift.
    // Directions 0 and 1 move vertically with opposite signs, 2 and 3 horizontally.
    const float step = run().TimeStep() / static_cast<float>(period);
    switch (direction) {
      case 0: accumulatorA_ += step; break;
      case 1: accumulatorA_ -= step; break;
      case 2: accumulatorB_ += step; break;
      case 3: accumulatorB_ -= step; break;
      default: break;
    }
  }
  if (period == 0) {
    shift_ = {0.0f, 0.0f};  // no period: the text rests in its box
  } else if (direction == 0 || direction == 1) {
    shift_ = {0.0f, ScrollShift(accumulatorA_)};
  } else {
    shift_ = {ScrollShift(accumulatorB_), 0.0f};
  }
  // The lower bound of 1 prevents division by zero. The ranges cover one box of the target: a 200
  // pixel box on an 800 pixel target spans u from 0 to 0.25.
  const float w = static_cast<float>(std::max(targetWidth_, 1u)), h = static_cast<float>(std::max(targetHeight_, 1u));
  p.uRange = {0.0f, static_cast<float>(d.boxWidth.Get()) / w};
  p.vRange = {0.0f, static_cast<float>(d.boxHeight.Get()) / h};
  d.ColourParticle(p);
}

void DS_ScrollingTextObj::PrepareDraw(DS_2D_Light& layer) {
  gfx::Effect* fx = effect();
  if (!fx) return;
  // Set before rendering, so a failed RenderText leaves the sprite with this technique instead of
  // ScrollText with outdated parameters.
  fx->SetTechnique("SimpleText");
  if (!RenderText(layer)) return;
  const DS_ScrollingTextConstructor& d = scrolling();
  fx->SetTechnique("ScrollText");
  fx->SetFloatArray("Shift", shift_.data(), 2);
  // Our shader scrolls in box units: the fraction of the target one box covers.
  const float w = static_cast<float>(std::max(targetWidth_, 1u)), h = static_cast<float>(std::max(targetHeight_, 1u));
  // These are the same fractions UpdateParticle puts in the texture ranges; the two must match for
  // the shift to count in whole boxes.
  const float box[2] = {static_cast<float>(d.boxWidth.Get()) / w, static_cast<float>(d.boxHeight.Get()) / h};
  fx->SetFloatArray("BoxScale", box, 2);
  fx->SetTexture("Texture1", targets_.Peek(0));
}

void DS_ScrollingTextConstructor::VisitFields(Archive& archive, uint32_t) {
  Direct(archive, "scrollPeriod", scrollPeriod);
  Direct(archive, "scrollDirection", scrollDirection);
  VisitBase<DS_StaticTextConstructor>(archive, *this);
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_StaticTextConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_ScrollingTextConstructor)

}  // namespace saverloom
