// Buffers with whole-buffer lock / unlock and growth, indexed draws, texture formats and mip
// chains, surface copies, device loss and reset.
#include <cstring>

#include "gfx_test_support.h"
#include "platform/gfx/gl/pixel_formats.h"
#include "platform/gfx/gl/gl_backend.h"

namespace saverloom::gfx::testing {
namespace {

class Resources : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so this check keeps
    // the lines below from using a device that failed to come up.
    if (HasFatalFailure()) return;
    device().SetRenderState(RenderState::ZEnable, 0);
  }
};

// Puts two quads in one buffer and draws them separately. The indexed draw adds base vertex 4 to
// indices 0 to 3, so it reads vertices 4 to 7 and must leave the left half black; the plain strip
// then starts at vertex 0 and paints the left half red.
TEST_F(Resources, IndexedDrawFromLockedBuffersWithBaseVertex) {
  auto vb = device().CreateVertexBuffer(8 * sizeof(ScreenColorVertex), usage::kWriteOnly, fvf::kScreenColor, Pool::Managed);
  auto ib = device().CreateIndexBuffer(6 * 2, usage::kWriteOnly, Pool::Managed);
  ASSERT_TRUE(vb && ib);
  auto* v = static_cast<ScreenColorVertex*>(vb->Lock());
  ASSERT_NE(v, nullptr);
  // Vertices 0-3: a red quad on the left; 4-7: a green quad on the right.
  for (int q = 0; q < 2; ++q) {
    // Direct3D 9 puts pixel centres at whole coordinates, so the half-pixel shift lays the quad's
    // edges on pixel edges: q = 0 spans -0.5 to 31.5, which is columns 0 to 31, and q = 1 covers
    // columns 32 to 63.
    float x0 = q * 32.0f - 0.5f, x1 = x0 + 32;
    uint32_t c = q ? 0xFF00FF00 : 0xFFFF0000;
    // The corners go bottom left, top left, bottom right, top right, since y grows downwards. This
    // order serves both the triangle strip and the index pattern below.
    v[q * 4 + 0] = {x0, 63.5f, 0, 1, c};
    v[q * 4 + 1] = {x0, -0.5f, 0, 1, c};
    v[q * 4 + 2] = {x1, 63.5f, 0, 1, c};
    v[q * 4 + 3] = {x1, -0.5f, 0, 1, c};
  }
  EXPECT_EQ(vb->Lock(), nullptr) << "a locked buffer cannot be locked again";
  ASSERT_EQ(vb->Unlock(), Result::Ok);
  auto* idx = static_cast<uint16_t*>(ib->Lock());
  // Both triangles run clockwise on screen, as the strip's do, so the default counter-clockwise
  // culling keeps them.
  const uint16_t pattern[6] = {0, 1, 2, 2, 1, 3};
  std::memcpy(idx, pattern, sizeof pattern);
  ib->Unlock();
  device().SetFvf(fvf::kScreenColor);
  device().SetStreamSource(vb, 0, sizeof(ScreenColorVertex));
  device().SetIndices(ib);
  device().Clear(clear::kTarget, 0xFF000000);
  // The arguments after the type are base vertex 4, lowest index 0, four vertices, first index 0
  // and two triangles.
  ASSERT_EQ(device().DrawIndexedPrimitive(PrimitiveType::TriangleList, 4, 0, 4, 0, 2), Result::Ok);
  EXPECT_TRUE(ColorNear(Pixel(5, 5), 0xFF000000));
  EXPECT_TRUE(ColorNear(Pixel(40, 5), 0xFF00FF00));
  ASSERT_EQ(device().DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2), Result::Ok);
  EXPECT_TRUE(ColorNear(Pixel(5, 5), 0xFFFF0000));
}

// Fills a buffer of four vertices, grows it from 80 to 1280 bytes and draws without locking it
// again, so the blue quad can come from nothing but the contents carried over by Grow.
TEST_F(Resources, BuffersGrowKeepingTheirContents) {
  auto vb = device().CreateVertexBuffer(4 * sizeof(ScreenColorVertex), 0, fvf::kScreenColor, Pool::Managed);
  auto* v = static_cast<ScreenColorVertex*>(vb->Lock());
  v[0] = {-0.5f, 63.5f, 0, 1, 0xFF0000FF};
  v[1] = {-0.5f, -0.5f, 0, 1, 0xFF0000FF};
  v[2] = {63.5f, 63.5f, 0, 1, 0xFF0000FF};
  v[3] = {63.5f, -0.5f, 0, 1, 0xFF0000FF};
  vb->Unlock();
  ASSERT_EQ(vb->Grow(64 * sizeof(ScreenColorVertex)), Result::Ok);
  EXPECT_EQ(vb->Size(), 64 * sizeof(ScreenColorVertex));
  device().SetFvf(fvf::kScreenColor);
  device().SetStreamSource(vb, 0, sizeof(ScreenColorVertex));
  device().Clear(clear::kTarget, 0xFF000000);
  device().DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2);
  EXPECT_TRUE(ColorNear(Pixel(30, 30), 0xFF0000FF));
}

// Each size is the sum of its parts: 12 bytes for a position or 16 for a screen position with its
// fourth coordinate, 12 for a normal, 4 for a colour and 8 for each coordinate set. For example,
// position, normal, colour and one set give 12 + 12 + 4 + 8 = 36.
TEST_F(Resources, VertexSizesOfTheFormatsTheyUse) {
  EXPECT_EQ(FvfVertexSize(fvf::kPositionTex), 20u);
  EXPECT_EQ(FvfVertexSize(fvf::kPositionColorTex), 24u);
  EXPECT_EQ(FvfVertexSize(fvf::kScreenColorTex), 28u);
  EXPECT_EQ(FvfVertexSize(fvf::kScreenColor), 20u);
  EXPECT_EQ(FvfVertexSize(fvf::kPositionColor), 16u);
  EXPECT_EQ(FvfVertexSize(fvf::kPositionTex2), 28u);
  EXPECT_EQ(FvfVertexSize(fvf::kPositionNormalTex), 32u);
  EXPECT_EQ(FvfVertexSize(fvf::kPositionNormalColorTex), 36u);
}

TEST_F(Resources, TextureFormatsSampleAsDirect3DDoes) {
  struct Case {
    Format format;
    std::vector<uint8_t> texel;
    uint32_t expected;
  };
  // Texels are given as bytes in memory, lowest first: blue, green, red, alpha. So 20 40 80 FF
  // reads back as 0xFF804020.
  const Case cases[] = {
      {Format::A8R8G8B8, {0x20, 0x40, 0x80, 0xFF}, 0xFF804020},
      {Format::X8R8G8B8, {0x20, 0x40, 0x80, 0x00}, 0xFF804020},  // alpha reads 1
      {Format::A8, {0x80}, 0x80000000},                           // colour reads 0
  };
  // Takes the colour from the texture alone, so the vertex colour has no part in the result.
  device().SetTextureStageState(0, StageState::ColorOp, static_cast<uint32_t>(TextureOp::SelectArg1));
  for (const auto& c : cases) {
    auto t = device().CreateTexture(1, 1, 1, 0, c.format, Pool::Managed);
    ASSERT_NE(t, nullptr);
    LockedRect r;
    ASSERT_EQ(t->LockRect(0, &r), Result::Ok);
    std::memcpy(r.bits, c.texel.data(), c.texel.size());
    t->UnlockRect(0);
    device().SetTexture(0, t);
    // Write colour and alpha straight into the target so alpha can be read back.
    device().Clear(clear::kTarget, 0x00000000);
    DrawScreenQuad(0xFFFFFFFF);
    EXPECT_TRUE(ColorNear(Pixel(3, 3), c.expected, 1, true)) << static_cast<int>(c.format);
  }
}

TEST_F(Resources, DxtTexturesUploadAndReadBack) {
  // One DXT1 block: colour 0 pure red, colour 1 pure blue, every texel index 0.
  auto t = device().CreateTexture(4, 4, 1, 0, Format::Dxt1, Pool::Managed);
  ASSERT_NE(t, nullptr);
  LockedRect r;
  ASSERT_EQ(t->LockRect(0, &r), Result::Ok);
  // For block formats the pitch counts a row of blocks, not of texels: four texels are one block,
  // which is 8 bytes in DXT1.
  EXPECT_EQ(r.pitch, 8);
  // The two end colours are little-endian 5-6-5 values: 00 F8 is 0xF800, full red, and 1F 00 is
  // 0x001F, full blue. The four zero bytes are the 2-bit indices.
  const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
  std::memcpy(r.bits, block, 8);
  t->UnlockRect(0);
  device().SetTexture(0, t);
  device().Clear(clear::kTarget, 0xFF000000);
  DrawScreenQuad(0xFFFFFFFF);
  EXPECT_TRUE(ColorNear(Pixel(3, 3), 0xFFFF0000));
  // Runs the same block through the processor-side decoder, which has to agree with what the draw
  // gave.
  auto decoded = DecodeDxt(Format::Dxt1, block, 4, 4);
  EXPECT_EQ(decoded[0], 0xFFFF0000u);
}

TEST_F(Resources, FullMipChainAndLinearMipFilter) {
  // A level count of 0 asks for the full chain. Each side halves down to a minimum of 1, so the
  // height stays at 1 from level 2 while the width still goes from 2 to 1.
  auto t = device().CreateTexture(8, 4, 0, 0, Format::A8R8G8B8, Pool::Managed);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->LevelCount(), 4u);  // 8x4, 4x2, 2x1, 1x1
  EXPECT_EQ(t->LevelDesc(2).width, 2u);
  EXPECT_EQ(t->LevelDesc(2).height, 1u);
  EXPECT_EQ(t->LevelDesc(3).width, 1u);
  // Level 0 red, the rest green: a quad of 1 x 1 pixel per 8 texels samples the small levels.
  for (uint32_t level = 0; level < t->LevelCount(); ++level) {
    LockedRect r;
    ASSERT_EQ(t->LockRect(level, &r), Result::Ok);
    SurfaceDesc d = t->LevelDesc(level);
    // Rows are reached through the pitch in bytes, which may be larger than width times four, so
    // the pointer is advanced as bytes before it is used as pixels.
    for (uint32_t y = 0; y < d.height; ++y)
      for (uint32_t x = 0; x < d.width; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(r.bits) + y * r.pitch)[x] = level ? 0xFF00FF00 : 0xFFFF0000;
    t->UnlockRect(level);
  }
  device().SetTexture(0, t);
  device().SetSamplerState(0, SamplerState::MinFilter, static_cast<uint32_t>(Filter::Linear));
  device().Clear(clear::kTarget, 0xFF000000);
  DrawScreenQuad(0xFFFFFFFF, 0, 0, 1, 1);
  EXPECT_TRUE(ColorNear(Pixel(0, 0), 0xFFFF0000)) << "no mip filter: level 0 only";
  device().SetSamplerState(0, SamplerState::MipFilter, static_cast<uint32_t>(Filter::Linear));
  // The quad squeezes 8 texels into one pixel, which asks for level log2(8) = 3, one of the green
  // ones.
  DrawScreenQuad(0xFFFFFFFF, 0, 0, 1, 1);
  EXPECT_TRUE(ColorNear(Pixel(0, 0), 0xFF00FF00)) << "linear mip filter uses the small levels";
}

TEST_F(Resources, SurfaceCopyWithTriangleFilter) {
  // 4 x 2: left half white, right half black; copied into 2 x 1: one white, one black texel.
  auto src = MakeTexture(4, 2, {0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000});
  auto dst = device().CreateTexture(2, 1, 1, 0, Format::A8R8G8B8, Pool::Managed);
  // Each target texel covers a 2 x 2 block of one colour, so filtering gives exact values and the
  // checks need no tolerance.
  ASSERT_EQ(device().CopySurface(*dst->SurfaceLevel(0), *src->SurfaceLevel(0)), Result::Ok);
  LockedRect r;
  ASSERT_EQ(dst->LockRect(0, &r, lock::kReadOnly), Result::Ok);
  auto* p = static_cast<uint32_t*>(r.bits);
  EXPECT_EQ(p[0], 0xFFFFFFFFu);
  EXPECT_EQ(p[1], 0xFF000000u);
  dst->UnlockRect(0);
  // 2 x 1 into 1 x 1 averages.
  auto one = device().CreateTexture(1, 1, 1, 0, Format::A8R8G8B8, Pool::Managed);
  ASSERT_EQ(device().CopySurface(*one->SurfaceLevel(0), *dst->SurfaceLevel(0)), Result::Ok);
  std::vector<uint32_t> px;
  device().ReadSurface(*one->SurfaceLevel(0), &px);
  // The mean of 255 and 0 is 127.5, so a tolerance of 1 accepts rounding either way.
  EXPECT_TRUE(ColorNear(px[0], 0xFF808080, 1));
  // A render target can be the source (GPU read-back) and the destination.
  auto rt = device().CreateTexture(8, 8, 1, usage::kRenderTarget, Format::A8R8G8B8, Pool::Default);
  device().SetRenderTarget(0, rt->SurfaceLevel(0));
  device().Clear(clear::kTarget, 0xFF123456);
  ASSERT_EQ(device().CopySurface(*one->SurfaceLevel(0), *rt->SurfaceLevel(0)), Result::Ok);
  device().ReadSurface(*one->SurfaceLevel(0), &px);
  EXPECT_EQ(px[0], 0xFF123456u);
}

// Walks the device through its states in order: working, lost, regained but not reset, and working
// again after Reset. While lost, both Present and Reset report DeviceLost; once regained, Reset is
// refused until the default-pool render target is gone.
TEST_F(Resources, DeviceLossAndReset) {
  EXPECT_EQ(device().TestCooperativeLevel(), Result::Ok);
  // Set away from its default so that the check after Reset can tell a restored state from one
  // that was left alone.
  device().SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::None));
  auto managed = MakeTexture(1, 1, {0xFF00FF00});
  auto target = device().CreateTexture(8, 8, 1, usage::kRenderTarget, Format::A8R8G8B8, Pool::Default);
  // Counts the render target alone; the managed texture is not a default-pool object and does not
  // hold up Reset.
  EXPECT_EQ(device().DefaultPoolObjects(), 1u);
  device().SimulateDeviceLoss(false);
  EXPECT_EQ(device().TestCooperativeLevel(), Result::DeviceLost);
  EXPECT_EQ(device().Present(), Result::DeviceLost);
  EXPECT_EQ(device().Reset(device().Params()), Result::DeviceLost);
  device().SimulateDeviceRegained();
  EXPECT_EQ(device().TestCooperativeLevel(), Result::DeviceNotReset);
  EXPECT_EQ(device().Reset(device().Params()), Result::InvalidCall) << "default-pool objects still alive";
  // Drops the test's last reference to the render target, which Reset needs before it can succeed.
  target.reset();
  PresentParams bigger = device().Params();
  bigger.back_buffer_width = 32;
  ASSERT_EQ(device().Reset(bigger), Result::Ok);
  EXPECT_EQ(device().TestCooperativeLevel(), Result::Ok);
  EXPECT_EQ(device().GetBackBuffer()->Desc().width, 32u);
  EXPECT_EQ(device().GetViewport().width, 32u);
  EXPECT_EQ(device().GetRenderState(RenderState::CullMode), static_cast<uint32_t>(Cull::CounterClockwise))
      << "Reset restores the default states";
  // Managed textures survive.
  device().SetRenderState(RenderState::ZEnable, 0);
  device().SetTexture(0, managed);
  device().Clear(clear::kTarget, 0xFF000000);
  DrawScreenQuad(0xFFFFFFFF, 0, 0, 32, 64);
  std::vector<uint32_t> px;
  // The back buffer is now 32 pixels wide, so pixel (5, 5) is at index 5 * 32 + 5.
  device().ReadSurface(*device().GetBackBuffer(), &px);
  EXPECT_TRUE(ColorNear(px[5 * 32 + 5], 0xFF00FF00));
}

// Clears two devices to different colours and reads them in turn, so a call that worked on the
// wrong device's objects would return the other's colour. The first device is read again after the
// second is destroyed, to show that its contents outlive the other.
TEST_F(Resources, TwoDevicesKeepTheirOwnObjects) {
  std::string error;
  PresentParams p;
  p.back_buffer_width = p.back_buffer_height = 16;
  auto other = CreateHeadlessDevice(p, &error);
  ASSERT_NE(other, nullptr) << error;
  auto t = other->CreateTexture(1, 1, 1, 0, Format::A8R8G8B8, Pool::Managed);
  other->Clear(clear::kTarget, 0xFF00FF00);
  // Creating and clearing the other device may have left it current, so the first is made current
  // before it is used again.
  device().MakeCurrent();
  device().Clear(clear::kTarget, 0xFFFF0000);
  std::vector<uint32_t> px;
  other->ReadSurface(*other->GetBackBuffer(), &px);
  EXPECT_EQ(px[0], 0xFF00FF00u);
  EXPECT_TRUE(ColorNear(Pixel(0, 0), 0xFFFF0000));
  other.reset();
  t.reset();  // a texture outliving its device is released harmlessly
  EXPECT_TRUE(ColorNear(Pixel(0, 0), 0xFFFF0000));
}

}  // namespace
}  // namespace saverloom::gfx::testing
