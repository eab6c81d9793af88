// The stage set-ups the 2D lights draw with, each against what Direct3D 9 does: signed bump
// formats as offsets of the next stage (with their sign), the luminance variant, bump offsets on
// coordinates generated from camera-space positions through a texture matrix (the glass ball's
// lens), an alpha-only mask under a colour from stage 1, and a vertex format wider than the
// stride it is drawn with (the lake's mesh).
#include <cstring>

#include "gfx_test_support.h"
#include "platform/gfx/d3dx_math.h"

namespace saverloom::gfx::testing {
namespace {

constexpr uint32_t U(TextureOp op) { return static_cast<uint32_t>(op); }
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

class LightStages : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    if (HasFatalFailure()) return;
    device().SetRenderState(RenderState::ZEnable, 0);
    device().SetRenderState(RenderState::Lighting, 0);
  }
  void Stage(uint32_t stage, TextureOp cop, uint32_t c1, uint32_t c2, TextureOp aop, uint32_t a1) {
    device().SetTextureStageState(stage, StageState::ColorOp, U(cop));
    device().SetTextureStageState(stage, StageState::ColorArg1, c1);
    device().SetTextureStageState(stage, StageState::ColorArg2, c2);
    device().SetTextureStageState(stage, StageState::AlphaOp, U(aop));
    device().SetTextureStageState(stage, StageState::AlphaArg1, a1);
  }
  // A 1 x 1 bump texture of one (du, dv) in the format's signed units.
  std::shared_ptr<Texture> Bump(Format format, int du, int dv) {
    auto t = device().CreateTexture(1, 1, 1, 0, format, Pool::Managed);
    EXPECT_NE(t, nullptr);
    LockedRect r;
    EXPECT_EQ(t->LockRect(0, &r), Result::Ok);
    if (format == Format::V8U8) {
      const int8_t texel[2] = {static_cast<int8_t>(du), static_cast<int8_t>(dv)};
      std::memcpy(r.bits, texel, 2);
    } else {
      const int16_t texel[2] = {static_cast<int16_t>(du), static_cast<int16_t>(dv)};
      std::memcpy(r.bits, texel, 4);
    }
    t->UnlockRect(0);
    return t;
  }
  // Stage 0 a bump map with an identity (or given) matrix, stage 1 the texture it moves.
  void BumpStages(std::shared_ptr<Texture> bump, std::shared_ptr<Texture> moved, TextureOp op = TextureOp::BumpEnvMap,
                  float m00 = 1, float m11 = 1) {
    device().SetTexture(0, std::move(bump));
    device().SetTexture(1, std::move(moved));
    Stage(0, op, arg::kTexture, arg::kCurrent, TextureOp::Disable, arg::kTexture);
    device().SetTextureStageState(0, StageState::BumpEnvMat00, FloatBits(m00));
    device().SetTextureStageState(0, StageState::BumpEnvMat01, FloatBits(0));
    device().SetTextureStageState(0, StageState::BumpEnvMat10, FloatBits(0));
    device().SetTextureStageState(0, StageState::BumpEnvMat11, FloatBits(m11));
    Stage(1, TextureOp::SelectArg1, arg::kTexture, arg::kCurrent, TextureOp::Disable, arg::kTexture);
    device().SetTextureStageState(1, StageState::TexCoordIndex, 0);
  }
  // 2 x 2 quadrants: red, green over blue, white.
  std::shared_ptr<Texture> Quadrants() { return MakeTexture(2, 2, {kRed, kGreen, kBlue, kWhite}); }
};

struct SignedCase {
  const char* name;
  Format format;
  int du, dv;  // half a texture in the format's units
};

class SignedBumpFormats : public LightStages, public ::testing::WithParamInterface<SignedCase> {};

TEST_P(SignedBumpFormats, OffsetTheNextStageByTheirSignedValues) {
  const SignedCase& c = GetParam();
  device().SetSamplerState(1, SamplerState::AddressU, static_cast<uint32_t>(Address::Clamp));
  device().SetSamplerState(1, SamplerState::AddressV, static_cast<uint32_t>(Address::Clamp));
  device().SetSamplerState(1, SamplerState::MagFilter, static_cast<uint32_t>(Filter::Point));
  device().SetSamplerState(1, SamplerState::MinFilter, static_cast<uint32_t>(Filter::Point));
  // Every pixel samples the red quadrant's centre (0.25, 0.25) before the bump.
  auto draw = [&](int du, int dv) {
    BumpStages(Bump(c.format, du, dv), Quadrants());
    device().Clear(clear::kTarget, 0xFF000000);
    DrawScreenQuad(kWhite, 0, 0, kWidth, kHeight, 0.25f, 0.25f, 0.25f, 0.25f);
    return Pixel(20, 20);
  };
  EXPECT_TRUE(ColorNear(draw(0, 0), kRed)) << c.name;
  EXPECT_TRUE(ColorNear(draw(c.du, 0), kGreen)) << c.name << ": +u moves right";
  EXPECT_TRUE(ColorNear(draw(0, c.dv), kBlue)) << c.name << ": +v moves down";
  // Negative values move up and left, clamped at the edge: the sign is kept.
  EXPECT_TRUE(ColorNear(draw(c.du, -c.dv), kGreen)) << c.name;
  EXPECT_TRUE(ColorNear(draw(-c.du, c.dv), kBlue)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Gfx, SignedBumpFormats,
                         ::testing::Values(SignedCase{"V8U8", Format::V8U8, 64, 64},
                                           SignedCase{"V16U16", Format::V16U16, 16384, 16384}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LightStages, BumpMatrixScalesAndTurnsTheOffset) {
  device().SetSamplerState(1, SamplerState::MagFilter, static_cast<uint32_t>(Filter::Point));
  device().SetSamplerState(1, SamplerState::AddressU, static_cast<uint32_t>(Address::Clamp));
  device().SetSamplerState(1, SamplerState::AddressV, static_cast<uint32_t>(Address::Clamp));
  // (du, dv) = (1, 0) turned a quarter by (0, 0.5; -0.5, 0): u' = u + du M00 + dv M10, v' = v + du M01 + dv M11.
  BumpStages(Bump(Format::V16U16, 32767, 0), Quadrants(), TextureOp::BumpEnvMap, 0, 0);
  device().SetTextureStageState(0, StageState::BumpEnvMat01, FloatBits(0.5f));
  device().SetTextureStageState(0, StageState::BumpEnvMat10, FloatBits(-0.5f));
  device().Clear(clear::kTarget, 0xFF000000);
  DrawScreenQuad(kWhite, 0, 0, kWidth, kHeight, 0.25f, 0.25f, 0.25f, 0.25f);
  EXPECT_TRUE(ColorNear(Pixel(20, 20), kBlue)) << "the offset went down, not right";
}

TEST_F(LightStages, LuminanceVariantScalesTheNextStage) {
  // Formats without a luminance channel read it as 1: the result is scale x 1 + offset.
  BumpStages(Bump(Format::V16U16, 0, 0), MakeTexture(1, 1, {kWhite}), TextureOp::BumpEnvMapLuminance);
  device().SetTextureStageState(0, StageState::BumpEnvLScale, FloatBits(0.5f));
  device().SetTextureStageState(0, StageState::BumpEnvLOffset, FloatBits(0.0f));
  device().Clear(clear::kTarget, 0xFF000000);
  DrawScreenQuad(kWhite);
  EXPECT_TRUE(ColorNear(Pixel(10, 10), 0xFF808080, 2));
  device().SetTextureStageState(0, StageState::BumpEnvLOffset, FloatBits(0.25f));
  DrawScreenQuad(kWhite);
  EXPECT_TRUE(ColorNear(Pixel(10, 10), 0xFFBFBFBF, 2));
}

TEST_F(LightStages, BumpMovesCoordinatesGeneratedFromCameraSpace) {
  // Stage 1 of the glass ball: u = camera-space x / 64 through its texture matrix, then the
  // bump offset on top. Left half red, right half green.
  device().SetTransform(TransformSlot::Projection, MatrixOrthoOffCenterLH(0, 64, 64, 0, -10, 10));
  device().SetSamplerState(1, SamplerState::AddressU, static_cast<uint32_t>(Address::Clamp));
  auto draw = [&](int du) {
    BumpStages(Bump(Format::V16U16, du, 0), MakeTexture(2, 1, {kRed, kGreen}));
    device().SetTextureStageState(1, StageState::TexCoordIndex, tci::kCameraSpacePosition | 1);
    Matrix m = MatrixScaling(1.0f / 64, 1.0f / 64, 1);
    device().SetTransform(TextureTransform(1), m);
    device().SetTextureStageState(1, StageState::TextureTransformFlags, ttff::kCount2);
    device().Clear(clear::kTarget, 0xFF000000);
    // Position + two coordinate sets, as the ball's quad; the sets' values do not matter here.
    struct V {
      float x, y, z, u0, v0, u1, v1;
    } q[4] = {{0, 64, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {64, 64, 0, 1, 1, 0, 0}, {64, 0, 0, 1, 0, 0, 0}};
    device().SetFvf(fvf::kPositionTex2);
    device().DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, q, sizeof q[0]);
    return Pixel(10, 10);  // camera-space x = 10: u = 0.16 before the bump
  };
  EXPECT_TRUE(ColorNear(draw(0), kRed));
  EXPECT_TRUE(ColorNear(draw(16384), kGreen)) << "the bump offset is not added to the generated coordinates";
  device().SetTextureStageState(1, StageState::TextureTransformFlags, ttff::kDisable);
}

TEST_F(LightStages, AlphaMaskWithColourFromTheNextStage) {
  // The glass ball's mask pass: stage 0 an A8 mask (colour reads 0), stage 1 the background's
  // colour with its alpha stage off (the mask's alpha goes on), blended over the target.
  auto mask = device().CreateTexture(2, 1, 1, 0, Format::A8, Pool::Managed);
  ASSERT_NE(mask, nullptr);
  LockedRect r;
  ASSERT_EQ(mask->LockRect(0, &r), Result::Ok);
  static_cast<uint8_t*>(r.bits)[0] = 0;
  static_cast<uint8_t*>(r.bits)[1] = 255;
  mask->UnlockRect(0);
  device().SetTexture(0, mask);
  device().SetTexture(1, MakeTexture(1, 1, {kRed}));
  device().SetSamplerState(0, SamplerState::MagFilter, static_cast<uint32_t>(Filter::Point));
  Stage(0, TextureOp::Modulate, arg::kTexture, arg::kDiffuse, TextureOp::SelectArg1, arg::kTexture);
  Stage(1, TextureOp::SelectArg1, arg::kTexture, arg::kCurrent, TextureOp::Disable, arg::kTexture);
  device().SetTextureStageState(1, StageState::TexCoordIndex, 0);
  device().SetRenderState(RenderState::AlphaBlendEnable, 1);
  device().SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(Blend::SrcAlpha));
  device().SetRenderState(RenderState::DestBlend, static_cast<uint32_t>(Blend::InvSrcAlpha));
  device().Clear(clear::kTarget, kBlue);
  DrawScreenQuad(kWhite);
  EXPECT_TRUE(ColorNear(Pixel(10, 10), kBlue)) << "transparent mask: the target stays";
  EXPECT_TRUE(ColorNear(Pixel(50, 10), kRed)) << "opaque mask: stage 1's colour";
}

TEST_F(LightStages, AFormatWiderThanItsStrideLeavesOutWhatLiesBeyond) {
  // The lake's mesh: declared with three coordinate sets (36 bytes) but 28-byte vertices. The
  // sets within the stride are read; the third is left out (read as 0), never read past the
  // buffer's end.
  device().SetTexture(0, MakeTexture(2, 1, {kRed, kGreen}));
  device().SetSamplerState(0, SamplerState::MagFilter, static_cast<uint32_t>(Filter::Point));
  device().SetSamplerState(0, SamplerState::AddressU, static_cast<uint32_t>(Address::Clamp));
  device().SetTransform(TransformSlot::Projection, MatrixOrthoOffCenterLH(0, 64, 64, 0, -10, 10));
  Stage(0, TextureOp::SelectArg1, arg::kTexture, arg::kDiffuse, TextureOp::SelectArg1, arg::kTexture);
  struct V {
    float x, y, z, u0, v0, u1, v1;
  } q[4] = {{0, 64, 0, 0, 0, 0.9f, 0}, {0, 0, 0, 0, 0, 0.9f, 0}, {64, 64, 0, 0, 0, 0.9f, 0}, {64, 0, 0, 0, 0, 0.9f, 0}};
  static_assert(sizeof(V) == 28);
  auto draw = [&](uint32_t format, uint32_t set) {
    device().SetTextureStageState(0, StageState::TexCoordIndex, set);
    device().SetFvf(format);
    device().Clear(clear::kTarget, 0xFF000000);
    EXPECT_EQ(device().DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, q, sizeof(V)), Result::Ok);
    return Pixel(30, 30);
  };
  EXPECT_TRUE(ColorNear(draw(fvf::kPositionTex2, 1), kGreen));
  EXPECT_TRUE(ColorNear(draw(fvf::kPositionTex3, 1), kGreen)) << "set 1 lies within the stride";
  EXPECT_TRUE(ColorNear(draw(fvf::kPositionTex3, 2), kRed)) << "set 2 lies beyond it: (0, 0)";
  device().SetTextureStageState(0, StageState::TexCoordIndex, 0);
}

}  // namespace
}  // namespace saverloom::gfx::testing
