// A window's device draws straight into the window's framebuffer; these frames must come out
// the same, pixel for pixel, as on the headless device's off-screen back buffer. Needs an X
// display (ctest runs this file under xvfb-run); skipped without one.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "gfx_test_support.h"
#include "platform/gfx/gl/gl_backend.h"

namespace saverloom::gfx::testing {
namespace {

constexpr uint32_t kW = 96, kH = 64;

class WindowBackBuffer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no X display";
    PrepareWindowGlAttributes();
    window_ = SDL_CreateWindow("saverloom window test", 0, 0, kW, kH, SDL_WINDOW_OPENGL);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    PresentParams params;
    params.back_buffer_width = kW;
    params.back_buffer_height = kH;
    std::string error;
    window_device_ = CreateWindowDevice(window_, params, &error);
    ASSERT_NE(window_device_, nullptr) << error;
  }
  void TearDown() override {
    window_device_.reset();
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  static void DrawAndRead(Device& device, const std::function<void(Device&)>& draw, std::vector<uint32_t>* frame) {
    device.BeginScene();
    draw(device);
    device.EndScene();
    EXPECT_EQ(device.ReadSurface(*device.GetBackBuffer(), frame), Result::Ok);
    device.Present();
  }

  // Draws the same frame on both devices and compares the colour of every pixel (the window
  // has no alpha channel, as the X8R8G8B8 back buffer of a desktop mode has none). The
  // headless device lives on a thread of its own: a thread holds a GLX or an EGL context
  // current, not both.
  void ExpectSameFrame(const std::function<void(Device&)>& draw) {
    std::vector<uint32_t> frames[2];
    std::string error;
    std::thread headless([&] {
      PresentParams params;
      params.back_buffer_width = kW;
      params.back_buffer_height = kH;
      auto device = CreateHeadlessDevice(params, &error);
      if (device) DrawAndRead(*device, draw, &frames[0]);
    });
    headless.join();
    ASSERT_FALSE(frames[0].empty()) << error;
    DrawAndRead(*window_device_, draw, &frames[1]);
    ASSERT_EQ(frames[0].size(), frames[1].size());
    int different = 0;
    for (size_t p = 0; p < frames[0].size(); ++p) {
      if ((frames[0][p] & 0xFFFFFF) != (frames[1][p] & 0xFFFFFF) && different++ < 5)
        ADD_FAILURE() << "pixel (" << p % kW << ", " << p / kW << "): off-screen 0x" << std::hex << frames[0][p]
                      << ", window 0x" << frames[1][p];
    }
    EXPECT_EQ(different, 0);
  }

  SDL_Window* window_ = nullptr;
  std::unique_ptr<Device> window_device_;
};

void DrawTriangle(Device& d, float x0, float y0, float x1, float y1, float x2, float y2, float z, uint32_t color) {
  const ScreenColorVertex v[3] = {{x0, y0, z, 1, color}, {x1, y1, z, 1, color}, {x2, y2, z, 1, color}};
  d.SetFvf(fvf::kScreenColor);
  d.DrawPrimitiveUp(PrimitiveType::TriangleList, 1, v, sizeof v[0]);
}

std::shared_ptr<Texture> Checker(Device& d) {
  auto t = d.CreateTexture(8, 8, 1, 0, Format::A8R8G8B8, Pool::Managed);
  LockedRect r;
  if (!t || t->LockRect(0, &r) != Result::Ok) return t;
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      static_cast<uint32_t*>(r.bits)[y * 8 + x] = ((x + y) & 1) ? 0xFF20A0F0u : 0xFFF08020u + x * 0x10 + y * 0x1000;
  t->UnlockRect(0);
  return t;
}

TEST_F(WindowBackBuffer, ClearsInViewportsLandOnTheSameRows) {
  ExpectSameFrame([](Device& d) {
    d.Clear(clear::kTarget | clear::kZBuffer, 0xFF102030);
    d.SetViewport({5, 7, 40, 20, 0, 1});
    d.Clear(clear::kTarget, 0xFFE0C040);
    d.SetViewport({0, 0, kW, kH, 0, 1});
  });
}

TEST_F(WindowBackBuffer, ScissoredDrawsAndClearsLandOnTheSameRows) {
  ExpectSameFrame([](Device& d) {
    d.Clear(clear::kTarget | clear::kZBuffer, 0xFF102030);
    d.SetRenderState(RenderState::ZEnable, 0);
    d.SetRenderState(RenderState::ScissorTestEnable, 1);
    d.SetScissorRect({6, 3, 50, 21});
    DrawTriangle(d, 0, 0, 90, 0, 0, 60, 0, 0xFF00FF00);
    d.SetScissorRect({20, 30, 70, 41});
    d.Clear(clear::kTarget, 0xFFE0C040);
    d.SetRenderState(RenderState::ScissorTestEnable, 0);
  });
}

TEST_F(WindowBackBuffer, TexturedSlantedAndCulledTrianglesMatch) {
  ExpectSameFrame([](Device& d) {
    d.Clear(clear::kTarget | clear::kZBuffer, 0xFF000000);
    auto texture = Checker(d);
    d.SetTexture(0, texture);
    const ScreenColorTexVertex quad[4] = {{3.3f, 60.1f, 0.5f, 1, 0xFFFFFFFF, 0, 1},
                                          {10.7f, 2.2f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                          {70.2f, 55.9f, 0.5f, 1, 0xFFFFFFFF, 1, 1},
                                          {88.6f, 9.4f, 0.5f, 1, 0xFFFFFFFF, 1, 0}};
    d.SetFvf(fvf::kScreenColorTex);
    d.DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]);
    d.SetTexture(0, nullptr);
    // Clockwise on screen faces the viewer: drawn with counter-clockwise culling, the other
    // winding is culled; both windings are tried with both cull modes.
    d.SetRenderState(RenderState::ZEnable, 0);
    DrawTriangle(d, 10, 10, 30, 12, 12, 40, 0, 0xFF00FF00);
    DrawTriangle(d, 40, 10, 42, 40, 60, 12, 0, 0xFFFF0000);
    d.SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::Clockwise));
    DrawTriangle(d, 62, 30, 90, 33, 64, 60, 0, 0xFF0000FF);
    DrawTriangle(d, 62, 30, 64, 60, 90, 33, 0, 0xFFFFFF00);
  });
}

TEST_F(WindowBackBuffer, DepthTestAndRenderTargetsMatch) {
  ExpectSameFrame([](Device& d) {
    d.Clear(clear::kTarget | clear::kZBuffer, 0xFF000000, 1.0f);
    d.SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::None));
    DrawTriangle(d, 0, 0, 90, 5, 10, 60, 0.3f, 0xFF3060FF);
    DrawTriangle(d, 5, 60, 95, 0, 95, 63, 0.6f, 0xFFFF6030);  // behind: hidden where they overlap
    // Into a texture with no depth surface (the test passes everywhere), then onto the back
    // buffer with the depth surface restored.
    auto target = d.CreateTexture(32, 32, 1, usage::kRenderTarget, Format::A8R8G8B8, Pool::Default);
    auto back = d.GetRenderTarget(0);
    auto depth = d.GetDepthStencilSurface();
    d.SetRenderTarget(0, target->SurfaceLevel(0));
    d.SetDepthStencilSurface(nullptr);
    d.Clear(clear::kTarget, 0xFF808080);
    DrawTriangle(d, 0, 0, 32, 0, 0, 32, 0.9f, 0xFF00C000);
    d.SetRenderTarget(0, back);
    d.SetDepthStencilSurface(depth);
    d.SetTexture(0, target);
    const ScreenColorTexVertex quad[4] = {{49.5f, 59.5f, 0.1f, 1, 0xFFFFFFFF, 0, 1},
                                          {49.5f, 27.5f, 0.1f, 1, 0xFFFFFFFF, 0, 0},
                                          {81.5f, 59.5f, 0.1f, 1, 0xFFFFFFFF, 1, 1},
                                          {81.5f, 27.5f, 0.1f, 1, 0xFFFFFFFF, 1, 0}};
    d.SetFvf(fvf::kScreenColorTex);
    d.DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]);
    d.SetTexture(0, nullptr);
  });
}

TEST_F(WindowBackBuffer, CopiesIntoTheBackBufferMatch) {
  ExpectSameFrame([](Device& d) {
    auto texture = Checker(d);
    d.CopySurface(*d.GetBackBuffer(), *texture->SurfaceLevel(0));
  });
}

}  // namespace
}  // namespace saverloom::gfx::testing
