// Conversions between the texture formats' memory layouts and 0xAARRGGBB pixels, the DXT1/3/5
// block decoder, and the triangle-filter resampler behind surface-to-surface copies.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gfx/device_types.h"

namespace saverloom::gfx {

// One level's memory (FormatPitch rows) to width x height 0xAARRGGBB pixels. Signed formats
// map -1..1 to 0..255 in red (U) and green (V), blue 255, alpha 255.
std::vector<uint32_t> ToArgb(Format format, const uint8_t* data, uint32_t width, uint32_t height);
// 0xAARRGGBB pixels to one level's memory; compressed formats are not written (empty result).
std::vector<uint8_t> FromArgb(Format format, const std::vector<uint32_t>& argb, uint32_t width, uint32_t height);
// Decodes DXT1/3/5 blocks to 0xAARRGGBB (the fallback when GL lacks S3TC, and for copies).
std::vector<uint32_t> DecodeDxt(Format format, const uint8_t* data, uint32_t width, uint32_t height);
// Resamples with a triangle (area) filter: exact copy at equal size, area average when
// shrinking, bilinear when enlarging.
std::vector<uint32_t> ResampleTriangle(const std::vector<uint32_t>& source, uint32_t sw, uint32_t sh, uint32_t dw,
                                       uint32_t dh);

}  // namespace saverloom::gfx
