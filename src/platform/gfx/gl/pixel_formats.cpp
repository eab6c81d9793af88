// Pixel layout conversions for copies, read-backs and the DXT fallback.
#include "platform/gfx/gl/pixel_formats.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace saverloom::gfx {

namespace {

// Converts one texture level at a time between stored bytes and 0xAARRGGBB words, and rescales
// such words. ToArgb hands compressed formats to DecodeDxt, which gets colours from
// DecodeColorBlock and works out alpha per format; FromArgb is the reverse for uncompressed
// formats. ResampleTriangle works on the words alone, so it can sit between the two. Input must
// cover the whole level, since sizes are derived from format, width and height.
uint32_t Rgb565ToArgb(uint16_t c) {
  uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  // The top bits are repeated in the low ones so that full intensity stays full: 31 becomes 248 |
  // 7 = 255.
  r = (r << 3) | (r >> 2);
  g = (g << 2) | (g >> 4);
  b = (b << 3) | (b >> 2);
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// Blends each 8-bit channel separately. d must equal wa + wb, or a channel could overflow into its
// neighbour. Division truncates: 255 and 0 with weights 2, 1 and d = 3 give 170.
uint32_t Lerp(uint32_t a, uint32_t b, int wa, int wb, int d) {
  uint32_t r = 0;
  for (int s = 0; s < 32; s += 8) {
    uint32_t ca = (a >> s) & 255, cb = (b >> s) & 255;
    r |= ((ca * wa + cb * wb) / d) << s;
  }
  return r;
}

// Colour part of a DXT block: 4 palette entries; DXT1 with c0 <= c1 has a transparent black.
void DecodeColorBlock(const uint8_t* b, bool dxt1, uint32_t out[16]) {
  uint16_t c0 = static_cast<uint16_t>(b[0] | (b[1] << 8)), c1 = static_cast<uint16_t>(b[2] | (b[3] << 8));
  uint32_t p[4];
  p[0] = Rgb565ToArgb(c0);
  p[1] = Rgb565ToArgb(c1);
  // The order of the raw 565 values selects the palette mode, but only in DXT1; the other formats
  // always use four colours.
  if (!dxt1 || c0 > c1) {
    p[2] = Lerp(p[0], p[1], 2, 1, 3);
    p[3] = Lerp(p[0], p[1], 1, 2, 3);
  } else {
    p[2] = Lerp(p[0], p[1], 1, 1, 2);
    p[3] = 0;
  }
  uint32_t bits = b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<uint32_t>(b[7]) << 24);
  // Pixel 0 has the lowest two bits, and pixels run row by row: pixel 5 (column 1, row 1) uses
  // bits 10 and 11.
  for (int i = 0; i < 16; ++i) out[i] = p[(bits >> (2 * i)) & 3];
}

}  // namespace

std::vector<uint32_t> DecodeDxt(Format format, const uint8_t* data, uint32_t width, uint32_t height) {
  std::vector<uint32_t> out(static_cast<size_t>(width) * height);
  // Partial blocks count as whole ones: width 5 takes 2 blocks, and a 1x1 level still takes one.
  uint32_t bw = (width + 3) / 4, bh = (height + 3) / 4, block = FormatBytes(format);
  for (uint32_t by = 0; by < bh; ++by) {
    for (uint32_t bx = 0; bx < bw; ++bx) {
      const uint8_t* b = data + (static_cast<size_t>(by) * bw + bx) * block;
      uint32_t px[16];
      uint8_t alpha[16];
      if (format == Format::Dxt1) {
        DecodeColorBlock(b, true, px);
        for (int i = 0; i < 16; ++i) alpha[i] = static_cast<uint8_t>(px[i] >> 24);
      } else {
        // The first 8 bytes hold alpha, the next 8 colour.
        DecodeColorBlock(b + 8, false, px);
        if (format == Format::Dxt3) {
          for (int i = 0; i < 16; ++i) {
            // The even pixel is in the low nibble. Multiplying by 17 spreads 0..15 over 0..255: 8
            // becomes 136.
            uint8_t nib = (b[i / 2] >> ((i & 1) * 4)) & 15;
            alpha[i] = static_cast<uint8_t>(nib * 17);
          }
        } else {
          uint32_t a0 = b[0], a1 = b[1];
          uint32_t pal[8] = {a0, a1};
          // Endpoint order picks the mode: six values in between, or four plus fixed 0 and 255.
          // With a0 = 10 and a1 = 200, pal[2] is (4 * 10 + 200) / 5 = 48.
          if (a0 > a1) {
            for (int i = 1; i < 7; ++i) pal[i + 1] = ((7 - i) * a0 + i * a1) / 7;
          } else {
            for (int i = 1; i < 5; ++i) pal[i + 1] = ((5 - i) * a0 + i * a1) / 5;
            pal[6] = 0;
            pal[7] = 255;
          }
          // The sixteen 3-bit indices cross byte borders (pixel 2 uses bits 6 to 8), so all 48
          // bits are gathered first.
          uint64_t bits = 0;
          for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(b[2 + i]) << (8 * i);
          for (int i = 0; i < 16; ++i) alpha[i] = static_cast<uint8_t>(pal[(bits >> (3 * i)) & 7]);
        }
      }
      for (int i = 0; i < 16; ++i) {
        uint32_t x = bx * 4 + (i & 3), y = by * 4 + (i >> 2);
        // Edge blocks can reach past the image; those pixels are dropped.
        if (x < width && y < height) out[static_cast<size_t>(y) * width + x] = (px[i] & 0x00FFFFFFu) | (static_cast<uint32_t>(alpha[i]) << 24);
      }
    }
  }
  return out;
}

std::vector<uint32_t> ToArgb(Format format, const uint8_t* data, uint32_t width, uint32_t height) {
  if (IsCompressed(format)) return DecodeDxt(format, data, width, height);
  std::vector<uint32_t> out(static_cast<size_t>(width) * height);
  uint32_t pitch = FormatPitch(format, width);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = data + static_cast<size_t>(y) * pitch;
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t v = 0;
      switch (format) {
        case Format::A8R8G8B8: std::memcpy(&v, row + 4 * x, 4); break;
        case Format::X8R8G8B8: std::memcpy(&v, row + 4 * x, 4); v |= 0xFF000000u; break;
        case Format::A8: v = static_cast<uint32_t>(row[x]) << 24; break;
        case Format::V8U8: {
          // The offset moves -128..127 to 0..255, so a stored 0 becomes 128.
          int u = static_cast<int8_t>(row[2 * x]), w = static_cast<int8_t>(row[2 * x + 1]);
          v = 0xFF0000FFu | (static_cast<uint32_t>(u + 128) << 16) | (static_cast<uint32_t>(w + 128) << 8);
          break;
        }
        case Format::V16U16: {
          int16_t u, w;
          std::memcpy(&u, row + 4 * x, 2);
          std::memcpy(&w, row + 4 * x + 2, 2);
          // Only the high byte survives, so a round trip through FromArgb loses the low 8 bits.
          v = 0xFF0000FFu | (static_cast<uint32_t>((u >> 8) + 128) << 16) | (static_cast<uint32_t>((w >> 8) + 128) << 8);
          break;
        }
        // Formats without a case leave the pixel 0.
        default: break;
      }
      out[static_cast<size_t>(y) * width + x] = v;
    }
  }
  return out;
}

std::vector<uint8_t> FromArgb(Format format, const std::vector<uint32_t>& argb, uint32_t width, uint32_t height) {
  if (IsCompressed(format)) return {};
  uint32_t pitch = FormatPitch(format, width);
  std::vector<uint8_t> out(static_cast<size_t>(pitch) * height);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = out.data() + static_cast<size_t>(y) * pitch;
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t v = argb[static_cast<size_t>(y) * width + x];
      switch (format) {
        case Format::A8R8G8B8:
        case Format::X8R8G8B8: std::memcpy(row + 4 * x, &v, 4); break;
        case Format::A8: row[x] = static_cast<uint8_t>(v >> 24); break;
        case Format::V8U8:
          // Undoes the offset from ToArgb: 255 is stored as 127 and 0 as -128. Blue and alpha are
          // dropped.
          row[2 * x] = static_cast<uint8_t>(static_cast<int>((v >> 16) & 255) - 128);
          row[2 * x + 1] = static_cast<uint8_t>(static_cast<int>((v >> 8) & 255) - 128);
          break;
        case Format::V16U16: {
          int16_t u = static_cast<int16_t>((static_cast<int>((v >> 16) & 255) - 128) * 256);
          int16_t w = static_cast<int16_t>((static_cast<int>((v >> 8) & 255) - 128) * 256);
          std::memcpy(row + 4 * x, &u, 2);
          std::memcpy(row + 4 * x + 2, &w, 2);
          break;
        }
        default: break;
      }
    }
  }
  return out;
}

std::vector<uint32_t> ResampleTriangle(const std::vector<uint32_t>& src, uint32_t sw, uint32_t sh, uint32_t dw,
                                       uint32_t dh) {
  std::vector<uint32_t> out(static_cast<size_t>(dw) * dh);
  // An empty source gives zeroed pixels; returning here also avoids dividing by zero.
  if (sw == 0 || sh == 0 || dw == 0 || dh == 0) return out;
  if (sw == dw && sh == dh) return src;
  // Source pixels per output pixel. Each axis is judged separately, so one can shrink while the
  // other grows.
  const double sx = static_cast<double>(sw) / dw, sy = static_cast<double>(sh) / dh;
  // Clamping repeats the border pixel, which enlarging needs because its samples can fall one
  // pixel outside.
  auto px = [&](int x, int y, int c) {
    x = std::clamp(x, 0, static_cast<int>(sw) - 1);
    y = std::clamp(y, 0, static_cast<int>(sh) - 1);
    return static_cast<double>((src[static_cast<size_t>(y) * sw + x] >> (8 * c)) & 255);
  };
  for (uint32_t y = 0; y < dh; ++y) {
    for (uint32_t x = 0; x < dw; ++x) {
      double acc[4] = {0, 0, 0, 0};
      double total = 0;
      // Per axis: the covered source span when shrinking, the two nearest samples when enlarging.
      auto weights = [](double start, double scale, uint32_t n, std::vector<std::pair<int, double>>* w) {
        w->clear();
        if (scale >= 1.0) {
          // Each source pixel weighs as much as the span covers of it. Going from 3 to 2 (scale
          // 1.5), output 0 spans 0 to 1.5 and takes weights 1 and 0.5.
          double a = start * scale, b = a + scale;
          for (int i = static_cast<int>(std::floor(a)); i < static_cast<int>(std::ceil(b)); ++i) {
            double cover = std::min<double>(b, i + 1) - std::max<double>(a, i);
            // Drops slivers caused by rounding and indices past the end.
            if (cover > 1e-9 && i < static_cast<int>(n)) w->push_back({i, cover});
          }
        } else {
          // Maps pixel centre to pixel centre. Going from 2 to 4, output 1 lands at 0.25 and takes
          // weights 0.75 and 0.25.
          double c = (start + 0.5) * scale - 0.5;
          int i0 = static_cast<int>(std::floor(c));
          double f = c - i0;
          w->push_back({i0, 1.0 - f});
          w->push_back({i0 + 1, f});
        }
      };
      // Kept between pixels to reuse their memory; weights clears them first.
      static thread_local std::vector<std::pair<int, double>> wx, wy;
      weights(x, sx, sw, &wx);
      weights(y, sy, sh, &wy);
      for (auto [yy, wyv] : wy)
        for (auto [xx, wxv] : wx) {
          double w = wxv * wyv;
          for (int c = 0; c < 4; ++c) acc[c] += w * px(xx, yy, c);
          total += w;
        }
      uint32_t v = 0;
      for (int c = 0; c < 4; ++c) {
        // Area weights add up to the covered area, not 1 (4 when both axes halve), so the sum is
        // divided by the total.
        double value = total > 0 ? acc[c] / total : 0;
        v |= static_cast<uint32_t>(std::clamp(static_cast<int>(value + 0.5), 0, 255)) << (8 * c);
      }
      out[static_cast<size_t>(y) * dw + x] = v;
    }
  }
  return out;
}

}  // namespace saverloom::gfx
