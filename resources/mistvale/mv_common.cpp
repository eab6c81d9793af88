/*
 * Computes gradient noise in one and two dimensions, sums it into fractal and ridged variants, and
 * turns finished float images into 8-bit files. The noise keeps no state: each lattice value is
 * hashed from coordinates and seed, so threads may call it in any order. Float pixels leave
 * through to_srgb8, which applies tone curve, encoding and dither in one pass and feeds
 * write_jpeg. write_png takes bytes that are already encoded and bypasses that path.
 */
#include "mv_common.h"

#include <cstdio>
#include <jpeglib.h>
#include <png.h>

namespace mv {

namespace {

// Quintic ease whose first and second derivatives are zero at 0 and 1, so neighbouring noise cells
// join without a crease.
inline float fade(float t) { return t * t * t * (t * (t * 6.f - 15.f) + 10.f); }

inline float grad2(uint32_t h, float dx, float dy) {
  // 16 evenly spread unit gradients.
  static const float gx[16] = {1.f, 0.9239f, 0.7071f, 0.3827f, 0.f, -0.3827f, -0.7071f, -0.9239f,
                               -1.f, -0.9239f, -0.7071f, -0.3827f, 0.f, 0.3827f, 0.7071f, 0.9239f};
  static const float gy[16] = {0.f, 0.3827f, 0.7071f, 0.9239f, 1.f, 0.9239f, 0.7071f, 0.3827f,
                               0.f, -0.3827f, -0.7071f, -0.9239f, -1.f, -0.9239f, -0.7071f, -0.3827f};
  uint32_t i = (h >> 4) & 15u;
  return gx[i] * dx + gy[i] * dy;
}

inline int wrap(int v, int period) {
  if (period <= 0) return v;
  // The remainder keeps the sign of v, so negatives are shifted up: with period 8, -1 becomes 7
  // and 8 becomes 0.
  int m = v % period;
  return m < 0 ? m + period : m;
}

}  // namespace

float perlin2(float x, float y, uint32_t seed, int period) {
  float fx = std::floor(x), fy = std::floor(y);
  int ix = int(fx), iy = int(fy);
  float dx = x - fx, dy = y - fy;
  int x0 = wrap(ix, period), x1 = wrap(ix + 1, period);
  int y0 = wrap(iy, period), y1 = wrap(iy + 1, period);
  float n00 = grad2(hash2(x0, y0, seed), dx, dy);
  float n10 = grad2(hash2(x1, y0, seed), dx - 1.f, dy);
  float n01 = grad2(hash2(x0, y1, seed), dx, dy - 1.f);
  float n11 = grad2(hash2(x1, y1, seed), dx - 1.f, dy - 1.f);
  float u = fade(dx), v = fade(dy);
  // Each corner's term is zero at its own lattice point, so the noise is 0 at integer coordinates.
  // With unit gradients the blend peaks near 0.707 in the cell centre, and 1.41 brings that close
  // to 1.
  return 1.41f * mixf(mixf(n00, n10, u), mixf(n01, n11, u), v);
}

float perlin1(float x, uint32_t seed) {
  float fx = std::floor(x);
  int ix = int(fx);
  float d = x - fx;
  float g0 = hashf(hash2(ix, 0x51, seed)) * 2.f - 1.f;
  float g1 = hashf(hash2(ix + 1, 0x51, seed)) * 2.f - 1.f;
  return 2.f * mixf(g0 * d, g1 * (d - 1.f), fade(d));
}

float fbm2(float x, float y, int octaves, uint32_t seed, float gain, int period) {
  float sum = 0.f, amp = 1.f, norm = 0.f;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * perlin2(x, y, seed + uint32_t(o) * 1013u, period);
    norm += amp;
    amp *= gain;
    x = x * 2.f + 17.31f * (period ? 0.f : 1.f);
    y = y * 2.f + 9.17f * (period ? 0.f : 1.f);
    // The period doubles with the coordinates, 8 to 16 to 32, so that a finer octave does not
    // repeat several times inside one tile.
    if (period) period *= 2;
  }
  // Three octaves at gain 0.5 weigh 1 + 0.5 + 0.25 = 1.75. octaves must be at least 1, or this
  // divides zero by zero.
  return sum / norm;
}

float fbm1(float x, int octaves, uint32_t seed, float gain) {
  float sum = 0.f, amp = 1.f, norm = 0.f;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * perlin1(x, seed + uint32_t(o) * 7919u);
    norm += amp;
    amp *= gain;
    x = x * 2.f + 3.7f;
  }
  return sum / norm;
}

float ridged1(float x, int octaves, uint32_t seed) {
  float sum = 0.f, amp = 1.f, norm = 0.f;
  for (int o = 0; o < octaves; ++o) {
    float n = 1.f - std::fabs(perlin1(x, seed + uint32_t(o) * 7919u));
    // The crest lies where the noise crosses zero: n is 1 there, while noise of 0.5 squares down
    // to 0.25.
    sum += amp * n * n;
    norm += amp;
    amp *= 0.5f;
    x = x * 2.f + 1.3f;
  }
  return sum / norm;
}

float ridged2(float x, float y, int octaves, uint32_t seed) {
  float sum = 0.f, amp = 1.f, norm = 0.f;
  for (int o = 0; o < octaves; ++o) {
    float n = 1.f - std::fabs(perlin2(x, y, seed + uint32_t(o) * 131u));
    sum += amp * n * n;
    norm += amp;
    amp *= 0.5f;
    x = x * 2.f + 5.1f;
    y = y * 2.f + 2.3f;
  }
  return sum / norm;
}

std::vector<uint8_t> to_srgb8(const Image& img, uint32_t dither_seed) {
  std::vector<uint8_t> out(size_t(img.w) * size_t(img.h) * 3);
  parallel_rows(img.h, [&](int y) {
    for (int x = 0; x < img.w; ++x) {
      const Col& c = img.at(x, y);
      float ch[3] = {c.r, c.g, c.b};
      for (int k = 0; k < 3; ++k) {
        // Hashing the pixel and channel, rather than drawing from a shared generator, keeps the
        // dither independent of which thread takes the row.
        uint32_t h = hash3(x, y, k, dither_seed);
        float t = (hashf(h) + hashf(hash32(h ^ 0x9e3779b9U)) - 1.f);  // triangular, [-1, 1]
        float s = linear_to_srgb(shoulder(std::max(0.f, ch[k]))) * 255.f + t;
        // Dither can leave the byte range: s = -1 on black rounds to -1, so the clamp has to come
        // before the cast.
        int v = int(std::floor(s + 0.5f));
        out[(size_t(y) * size_t(img.w) + size_t(x)) * 3 + size_t(k)] = uint8_t(std::clamp(v, 0, 255));
      }
    }
  });
  return out;
}

void vignette(Image& img, float strength) {
  float cx = img.w * 0.5f, cy = img.h * 0.5f;
  float norm = 1.f / std::sqrt(cx * cx + cy * cy);
  parallel_rows(img.h, [&](int y) {
    for (int x = 0; x < img.w; ++x) {
      float dx = (x + 0.5f - cx) * norm, dy = (y + 0.5f - cy) * norm * 1.15f;
      float r2 = dx * dx + dy * dy;
      // r2 is a squared distance in half-diagonals, with height stretched by 1.15. Below 0.15
      // nothing changes; a square image's corners reach about 1.16, so strength 0.3 leaves 0.7 of
      // their light.
      float f = 1.f - strength * smooth(0.15f, 1.1f, r2);
      img.at(x, y) = img.at(x, y) * f;
    }
  });
}

bool write_jpeg(const std::string& path, const Image& img, int quality, uint32_t dither_seed) {
  std::vector<uint8_t> rgb = to_srgb8(img, dither_seed);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = JDIMENSION(img.w);
  cinfo.image_height = JDIMENSION(img.h);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.optimize_coding = TRUE;
  // 4:4:4 keeps soft colour gradients clean.
  for (int i = 0; i < 3; ++i) {
    // jpeg_set_defaults picks 2 by 2 factors for luma, which halves the chroma resolution, so this
    // override has to follow it.
    cinfo.comp_info[i].h_samp_factor = 1;
    cinfo.comp_info[i].v_samp_factor = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = rgb.data() + size_t(cinfo.next_scanline) * size_t(img.w) * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(f) == 0;
}

bool write_png(const std::string& path, int w, int h, int channels, const std::vector<uint8_t>& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by jumping back to this setjmp, so a failure in any later png call lands
  // in the cleanup below. The null tests come first because png_jmpbuf needs a valid png.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  int type = channels == 1 ? PNG_COLOR_TYPE_GRAY : channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA;
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) {
    png_write_row(png, const_cast<png_bytep>(data.data() + size_t(y) * size_t(w) * size_t(channels)));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

}  // namespace mv
