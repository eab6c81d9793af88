// Fonts (the ID3DXFont shape the text effects use): a face found by name through fontconfig (so
// "Arial" resolves to Liberation Sans), rendered with FreeType into a glyph atlas texture, and
// drawn as pre-transformed quads through the device. DrawText saves and restores every device
// state it changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/gfx/device.h"

namespace saverloom::gfx {

// Text format flags (the Windows DT_* values the callers use).
namespace text_format {
constexpr uint32_t kTop = 0x0;
constexpr uint32_t kLeft = 0x0;
constexpr uint32_t kCenter = 0x1;
constexpr uint32_t kRight = 0x2;
constexpr uint32_t kVCenter = 0x4;
constexpr uint32_t kBottom = 0x8;
constexpr uint32_t kWordBreak = 0x10;
constexpr uint32_t kSingleLine = 0x20;
constexpr uint32_t kNoClip = 0x100;
constexpr uint32_t kCalcRect = 0x400;
}  // namespace text_format

struct FontDesc {
  int32_t height = 32;  // > 0: cell height (ascent + descent) in pixels; < 0: character (em) height
  uint32_t weight = 400;  // 400 normal, 700 bold
  bool italic = false;
  std::string face = "Arial";
};

class Font {
 public:
  virtual ~Font() = default;
  // Draws text into rect with format flags and a 0xAARRGGBB colour; returns the text's height.
  // With text_format::kCalcRect nothing is drawn and rect's right and bottom become the
  // measured box (left and top kept). Lines break at '\n' (and at spaces with kWordBreak);
  // vertical centring and bottom alignment apply to the whole block; glyphs are clipped to
  // rect unless kNoClip.
  virtual int DrawText(std::u16string_view text, IntRect* rect, uint32_t format, uint32_t color) = 0;
  // The same for UTF-8 text (tools, tests).
  virtual int DrawTextUtf8(std::string_view text, IntRect* rect, uint32_t format, uint32_t color) = 0;
  // The face fontconfig chose (family and style), e.g. "Liberation Sans Bold".
  virtual const std::string& MatchedFace() const = 0;
  // Pixels from one line's top to the next's.
  virtual int LineHeight() const = 0;
  // Around a device reset; the glyph atlas is a managed texture and survives.
  virtual void OnLostDevice() = 0;
  virtual void OnResetDevice() = 0;
};

// D3DXCreateFont with the callers' arguments (width 0, one mip level, default character set,
// precision, quality, pitch and family). Null with *error when no face can be loaded.
std::shared_ptr<Font> CreateFont(Device& device, const FontDesc& desc, std::string* error = nullptr);

}  // namespace saverloom::gfx
