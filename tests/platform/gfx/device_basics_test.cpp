// Clear, pre-transformed quads, default states and state persistence.
#include "gfx_test_support.h"

namespace saverloom::gfx::testing {
namespace {

// Checks the basic rules of the device by drawing into a 64 by 64 headless back buffer and reading
// pixels back. The fixture creates a new device for each test, so a test starts from the default
// states and sets what it needs itself. Edges are probed on both sides, because rectangles include
// their left and top edge and exclude the right and bottom one. Expected colours are written as
// 0xAARRGGBB, and alpha is compared only where a check asks for it.
class DeviceBasics : public GfxTest {};

TEST_F(DeviceBasics, ClearFillsTheBackBuffer) {
  ASSERT_EQ(device().Clear(clear::kTarget | clear::kZBuffer, 0xFF336699), Result::Ok);
  // Tolerance 0 with alpha included: a clear has to store the colour exactly. Opposite corners
  // stand for the whole surface.
  EXPECT_TRUE(ColorNear(Pixel(0, 0), 0xFF336699, 0, true));
  EXPECT_TRUE(ColorNear(Pixel(63, 63), 0xFF336699, 0, true));
}

TEST_F(DeviceBasics, ClearRespectsTheViewport) {
  device().Clear(clear::kTarget, 0xFF000000);
  // Origin and size: x 8 to 17 and y 16 to 25 are inside. The probes take the first and last pixel
  // inside and neighbours just outside.
  device().SetViewport({8, 16, 10, 10, 0, 1});
  device().Clear(clear::kTarget, 0xFFFFFFFF);
  EXPECT_TRUE(ColorNear(Pixel(8, 16), 0xFFFFFFFF));
  EXPECT_TRUE(ColorNear(Pixel(17, 25), 0xFFFFFFFF));
  EXPECT_TRUE(ColorNear(Pixel(7, 16), 0xFF000000));
  EXPECT_TRUE(ColorNear(Pixel(8, 15), 0xFF000000));
  EXPECT_TRUE(ColorNear(Pixel(18, 26), 0xFF000000));
}

TEST_F(DeviceBasics, ScissorRectangleLimitsDrawsAndClearsWhileEnabled) {
  // Only the colour target is cleared below, so the depth test is off to keep the draws
  // independent of what the depth buffer holds.
  device().SetRenderState(RenderState::ZEnable, 0);
  device().Clear(clear::kTarget, 0xFF000000);
  // Edges, not a size as in the viewport: x 10 to 29 and y 20 to 24 are inside.
  device().SetScissorRect({10, 20, 30, 25});
  DrawScreenQuad(0xFFFF0000);  // the test is off: the rectangle alone changes nothing
  EXPECT_TRUE(ColorNear(Pixel(0, 0), 0xFFFF0000));
  device().SetRenderState(RenderState::ScissorTestEnable, 1);
  DrawScreenQuad(0xFF00FF00);
  device().Clear(clear::kTarget, 0xFF0000FF);  // a clear keeps to the viewport within the rectangle
  device().SetScissorRect({40, 40, 44, 44});
  DrawScreenQuad(0xFFFFFFFF);
  struct Probe { int x, y; uint32_t color; };
  // Inside the first rectangle the blue clear has replaced the green quad; outside both rectangles
  // the first red quad must survive.
  for (const Probe& p : {Probe{10, 20, 0xFF0000FF}, Probe{29, 24, 0xFF0000FF}, Probe{9, 20, 0xFFFF0000},
                         Probe{30, 24, 0xFFFF0000}, Probe{10, 19, 0xFFFF0000}, Probe{10, 25, 0xFFFF0000},
                         Probe{40, 40, 0xFFFFFFFF}, Probe{43, 43, 0xFFFFFFFF}, Probe{44, 43, 0xFFFF0000}})
    EXPECT_TRUE(ColorNear(Pixel(p.x, p.y), p.color)) << p.x << "," << p.y;
  // An empty rectangle draws and clears nothing; a new render target resets it to the whole target.
  device().SetScissorRect({50, 50, 50, 60});
  device().Clear(clear::kTarget, 0xFF00FFFF);
  DrawScreenQuad(0xFF00FFFF);
  // Left equals right, so the rectangle has no width and the red from the first draw stays.
  EXPECT_TRUE(ColorNear(Pixel(50, 55), 0xFFFF0000));
  device().SetRenderTarget(0, device().GetBackBuffer());
  IntRect whole = device().GetScissorRect();
  EXPECT_EQ(whole.left, 0);
  EXPECT_EQ(whole.top, 0);
  EXPECT_EQ(whole.right, static_cast<int32_t>(kWidth));
  EXPECT_EQ(whole.bottom, static_cast<int32_t>(kHeight));
}

TEST_F(DeviceBasics, DefaultsAreDirect3D9s) {
  EXPECT_EQ(device().GetRenderState(RenderState::ZEnable), 1u);
  EXPECT_EQ(device().GetRenderState(RenderState::CullMode), static_cast<uint32_t>(Cull::CounterClockwise));
  EXPECT_EQ(device().GetRenderState(RenderState::Lighting), 1u);
  EXPECT_EQ(device().GetRenderState(RenderState::SrcBlend), static_cast<uint32_t>(Blend::One));
  EXPECT_EQ(device().GetRenderState(RenderState::DestBlend), static_cast<uint32_t>(Blend::Zero));
  EXPECT_EQ(device().GetRenderState(RenderState::ZFunc), static_cast<uint32_t>(Compare::LessEqual));
  EXPECT_EQ(device().GetRenderState(RenderState::TextureFactor), 0xFFFFFFFFu);
  EXPECT_EQ(device().GetSamplerState(0, SamplerState::AddressU), static_cast<uint32_t>(Address::Wrap));
  // Sampler 3 is asked to show that the defaults hold beyond stage 0.
  EXPECT_EQ(device().GetSamplerState(3, SamplerState::MinFilter), static_cast<uint32_t>(Filter::Point));
  EXPECT_EQ(device().GetTextureStageState(0, StageState::ColorOp), static_cast<uint32_t>(TextureOp::Modulate));
  // Stage 0 modulates while stage 1 is disabled, so texturing ends after one stage until a test
  // enables more. Stage 1's coordinate index defaults to its own number.
  EXPECT_EQ(device().GetTextureStageState(1, StageState::ColorOp), static_cast<uint32_t>(TextureOp::Disable));
  EXPECT_EQ(device().GetTextureStageState(1, StageState::TexCoordIndex), 1u);
  Viewport v = device().GetViewport();
  EXPECT_EQ(v.width, kWidth);
  EXPECT_EQ(v.height, kHeight);
  auto bb = device().GetBackBuffer()->Desc();
  EXPECT_EQ(bb.width, kWidth);
  EXPECT_EQ(bb.height, kHeight);
}

TEST_F(DeviceBasics, PretransformedQuadCoversExactPixels) {
  device().Clear(clear::kTarget, 0xFF000000);
  device().SetRenderState(RenderState::ZEnable, 0);
  // Untextured: the white default texture times diffuse gives the diffuse colour.
  DrawScreenQuad(0xFF00FF00, 10, 20, 30, 40);
  // The quad spans 10 to 30 by 20 to 40, so the last pixel covered is (29, 39).
  EXPECT_TRUE(ColorNear(Pixel(10, 20), 0xFF00FF00));
  EXPECT_TRUE(ColorNear(Pixel(29, 39), 0xFF00FF00));
  EXPECT_TRUE(ColorNear(Pixel(9, 20), 0xFF000000));
  EXPECT_TRUE(ColorNear(Pixel(30, 20), 0xFF000000));
  EXPECT_TRUE(ColorNear(Pixel(10, 19), 0xFF000000));
  EXPECT_TRUE(ColorNear(Pixel(10, 40), 0xFF000000));
}

TEST_F(DeviceBasics, TextureIsTheRightWayUpAndTexelExact) {
  device().Clear(clear::kTarget, 0xFF000000);
  // 2 x 2 texture: top row red, green; bottom row blue, white.
  auto t = MakeTexture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
  device().SetTexture(0, t);
  DrawScreenQuad(0xFFFFFFFF);
  EXPECT_TRUE(ColorNear(Pixel(5, 5), 0xFFFF0000));
  EXPECT_TRUE(ColorNear(Pixel(60, 5), 0xFF00FF00));
  EXPECT_TRUE(ColorNear(Pixel(5, 60), 0xFF0000FF));
  EXPECT_TRUE(ColorNear(Pixel(60, 60), 0xFFFFFFFF));
  // Each texel covers 32 pixels, so the change falls between 31 and 32. A shift of a single pixel
  // would show in one of these two probes.
  EXPECT_TRUE(ColorNear(Pixel(31, 31), 0xFFFF0000));
  EXPECT_TRUE(ColorNear(Pixel(32, 32), 0xFFFFFFFF));
}

TEST_F(DeviceBasics, StatesPersistAcrossDrawsAndScenes) {
  // Set once, outside the loop: the second frame gets the right colour only if the states survive
  // EndScene and Present.
  device().SetRenderState(RenderState::AlphaBlendEnable, 1);
  device().SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(Blend::SrcAlpha));
  device().SetRenderState(RenderState::DestBlend, static_cast<uint32_t>(Blend::InvSrcAlpha));
  // Stage 0's default alpha is the texture's (opaque white with none bound): take the diffuse one.
  device().SetTextureStageState(0, StageState::AlphaOp, static_cast<uint32_t>(TextureOp::SelectArg2));
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_EQ(device().BeginScene(), Result::Ok);
    device().Clear(clear::kTarget, 0xFF000000);
    DrawScreenQuad(0x80FFFFFF);
    ASSERT_EQ(device().EndScene(), Result::Ok);
    ASSERT_EQ(device().Present(), Result::Ok);
    // White at alpha 0x80 over black gives 255 * 128 / 255 = 128, which is 0x80 in each channel.
    EXPECT_TRUE(ColorNear(Pixel(5, 5), 0xFF808080, 2)) << "frame " << frame;
  }
  EXPECT_EQ(device().BeginScene(), Result::Ok);
  // A scene that is already open cannot be begun again; the second call must be refused.
  EXPECT_EQ(device().BeginScene(), Result::InvalidCall);
}

}  // namespace
}  // namespace saverloom::gfx::testing
