// Shared fixture of the gfx tests: a headless device (a failure to create it fails the test,
// never skips it), vertex records of the formats the drawing code uses, and pixel read-back helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/device.h"

namespace saverloom::gfx::testing {

struct ScreenColorTexVertex {  // 0x144
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};
struct ScreenColorVertex {  // 0x044
  float x, y, z, rhw;
  uint32_t color;
};
struct PositionTexVertex {  // 0x102
  float x, y, z, u, v;
};
struct PositionColorTexVertex {  // 0x142
  float x, y, z;
  uint32_t color;
  float u, v;
};
struct PositionNormalTexVertex {  // 0x112
  float x, y, z, nx, ny, nz, u, v;
};

inline uint8_t R(uint32_t c) { return (c >> 16) & 255; }
inline uint8_t G(uint32_t c) { return (c >> 8) & 255; }
inline uint8_t B(uint32_t c) { return c & 255; }
inline uint8_t A(uint32_t c) { return c >> 24; }

// Colour channels within tolerance, alpha ignored unless with_alpha.
::testing::AssertionResult ColorNear(uint32_t actual, uint32_t expected, int tolerance = 2, bool with_alpha = false);

class GfxTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kWidth = 64, kHeight = 64;
  void SetUp() override;
  Device& device() { return *device_; }
  // Reads a surface (default: the back buffer).
  std::vector<uint32_t> Read(Surface* surface = nullptr);
  uint32_t Pixel(int x, int y, Surface* surface = nullptr);
  // A full-screen pre-transformed quad (texel-exact: corners at -0.5) with colour and uv 0..1.
  void DrawScreenQuad(uint32_t color, float x0 = 0, float y0 = 0, float x1 = kWidth, float y1 = kHeight,
                      float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1);
  // A managed A8R8G8B8 texture from 0xAARRGGBB rows (top first).
  std::shared_ptr<Texture> MakeTexture(uint32_t w, uint32_t h, const std::vector<uint32_t>& argb);

  std::unique_ptr<Device> device_;
};

}  // namespace saverloom::gfx::testing
