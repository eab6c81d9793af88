// The gfx test fixture.
#include "gfx_test_support.h"
#include "platform/gfx/gl/gl_backend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace saverloom::gfx::testing {

::testing::AssertionResult ColorNear(uint32_t actual, uint32_t expected, int tolerance, bool with_alpha) {
  // The parameters are int so that the difference can go negative; in unsigned arithmetic 0x10 -
  // 0x12 would wrap to a huge value.
  auto near = [&](int a, int b) { return std::abs(a - b) <= tolerance; };
  bool ok = near(R(actual), R(expected)) && near(G(actual), G(expected)) && near(B(actual), B(expected)) &&
            (!with_alpha || near(A(actual), A(expected)));
  char text[96];
  std::snprintf(text, sizeof text, "0x%08X vs expected 0x%08X", actual, expected);
  // The text goes with success as well, so a failing EXPECT_FALSE also shows both colours.
  return ok ? ::testing::AssertionSuccess() << text : ::testing::AssertionFailure() << text;
}

void GfxTest::SetUp() {
  std::string error;
  PresentParams params;
  params.back_buffer_width = kWidth;
  params.back_buffer_height = kHeight;
  device_ = CreateHeadlessDevice(params, &error);
  // No silent skip: a machine without EGL surfaceless cannot pass the gfx tests.
  ASSERT_NE(device_, nullptr) << "headless EGL device could not be created: " << error;
}

std::vector<uint32_t> GfxTest::Read(Surface* surface) {
  std::vector<uint32_t> pixels;
  auto bb = device_->GetBackBuffer();
  EXPECT_EQ(device_->ReadSurface(surface ? *surface : *bb, &pixels), Result::Ok);
  return pixels;
}

// Reads the whole surface back for each call. Rows are packed from the top, so (5, 60) at width 64
// is index 60 * 64 + 5 = 3845; at() throws when that lies past the end.
uint32_t GfxTest::Pixel(int x, int y, Surface* surface) {
  auto pixels = Read(surface);
  uint32_t w = surface ? surface->Desc().width : kWidth;
  return pixels.at(static_cast<size_t>(y) * w + x);
}

void GfxTest::DrawScreenQuad(uint32_t color, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                             float v1) {
  // Pixel centres lie on whole coordinates as in Direct3D 9, so 10 to 30 becomes 9.5 to 29.5 and
  // covers 10 to 29. The strip starts clockwise, which the default culling keeps.
  ScreenColorTexVertex q[4] = {
      {x0 - 0.5f, y1 - 0.5f, 0, 1, color, u0, v1},
      {x0 - 0.5f, y0 - 0.5f, 0, 1, color, u0, v0},
      {x1 - 0.5f, y1 - 0.5f, 0, 1, color, u1, v1},
      {x1 - 0.5f, y0 - 0.5f, 0, 1, color, u1, v0},
  };
  // The format must match the vertex struct, whose size is the stride below. It stays set after
  // the draw.
  device_->SetFvf(fvf::kScreenColorTex);
  ASSERT_EQ(device_->DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, q, sizeof(ScreenColorTexVertex)), Result::Ok);
}

std::shared_ptr<Texture> GfxTest::MakeTexture(uint32_t w, uint32_t h, const std::vector<uint32_t>& argb) {
  auto t = device_->CreateTexture(w, h, 1, 0, Format::A8R8G8B8, Pool::Managed);
  EXPECT_NE(t, nullptr);
  if (!t) return nullptr;
  LockedRect r;
  EXPECT_EQ(t->LockRect(0, &r), Result::Ok);
  // Copies row by row because the pitch may be larger than w * 4. argb must hold at least w * h
  // values.
  for (uint32_t y = 0; y < h; ++y)
    std::memcpy(static_cast<uint8_t*>(r.bits) + y * r.pitch, argb.data() + y * w, w * 4);
  t->UnlockRect(0);
  return t;
}

}  // namespace saverloom::gfx::testing
