// One table-driven pixel test per fixed-function state family: blend factors, stage operations,
// the texture factor, address modes, culling, depth, texture transforms and coordinate
// generation, bump-environment mapping, lighting with specular, render-target ping-pong.
#include <cstring>

#include "gfx_test_support.h"
#include "platform/gfx/d3dx_math.h"

namespace saverloom::gfx::testing {
namespace {

// Checks fixed-function state by drawing small scenes and comparing pixels with values worked out
// by hand. A typical test sets states on the device, clears, draws a quad and reads a pixel; the
// tables repeat this for each row, and a state set by one row stays until something overwrites it.
// The fixture starts with depth test and lighting off, and Stage writes the colour and alpha
// set-up of one texture stage in a single call. The U overloads turn enum values into the 32-bit
// numbers that the state setters take.
constexpr uint32_t U(TextureOp op) { return static_cast<uint32_t>(op); }
constexpr uint32_t U(Blend b) { return static_cast<uint32_t>(b); }

// With depth testing off, a later quad covers an earlier one whatever its z, and with lighting off
// the vertex colour reaches the stages unchanged. Tests that need either one turn it on
// themselves.
class StateFamilies : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    if (HasFatalFailure()) return;
    device().SetRenderState(RenderState::ZEnable, 0);
    device().SetRenderState(RenderState::Lighting, 0);
  }
  // A 2 x 1 texture: left red, right green.
  std::shared_ptr<Texture> RedGreen() { return MakeTexture(2, 1, {0xFFFF0000, 0xFF00FF00}); }
  // Both arguments are written even when the operation reads only one, so a row of a table cannot
  // inherit an argument from the row before. Coordinate index, texture transform and bump matrix
  // are left alone and must be set separately.
  void Stage(uint32_t stage, TextureOp cop, uint32_t c1, uint32_t c2, TextureOp aop, uint32_t a1, uint32_t a2) {
    device().SetTextureStageState(stage, StageState::ColorOp, U(cop));
    device().SetTextureStageState(stage, StageState::ColorArg1, c1);
    device().SetTextureStageState(stage, StageState::ColorArg2, c2);
    device().SetTextureStageState(stage, StageState::AlphaOp, U(aop));
    device().SetTextureStageState(stage, StageState::AlphaArg1, a1);
    device().SetTextureStageState(stage, StageState::AlphaArg2, a2);
  }
};

// Colours are ARGB. The blended result is source x src + destination x dst per channel, clamped to
// 1; source_color is the quad's diffuse colour and dest_color the cleared target.
struct BlendCase {
  Blend src, dst;
  uint32_t dest_color, source_color, expected;
};

// Example for SrcAlpha / One: the source green 0xFF scaled by alpha 0x80 gives 0x80, and the
// target's red 0x40 is added in full, so 0xFF408000. Zero / SrcColor and DestColor / Zero reach
// the same 0xFF804000 because both multiply source by target.
TEST_F(StateFamilies, BlendFactors) {
  const BlendCase cases[] = {
      {Blend::One, Blend::Zero, 0xFF0000FF, 0x80FF0000, 0xFFFF0000},
      {Blend::SrcAlpha, Blend::InvSrcAlpha, 0xFF000000, 0x80FFFFFF, 0xFF808080},
      {Blend::One, Blend::One, 0xFF404040, 0xFF202020, 0xFF606060},
      {Blend::SrcAlpha, Blend::One, 0xFF400000, 0x8000FF00, 0xFF408000},
      {Blend::Zero, Blend::SrcColor, 0xFF808080, 0xFFFF8000, 0xFF804000},
      {Blend::DestColor, Blend::Zero, 0xFF808080, 0xFFFF8000, 0xFF804000},
      {Blend::InvDestColor, Blend::Zero, 0xFF00FF80, 0xFFFFFFFF, 0xFFFF007F},
  };
  // The diffuse colour and its alpha must leave stage 0 untouched, as that alpha feeds the
  // SrcAlpha factors.
  Stage(0, TextureOp::SelectArg1, arg::kDiffuse, arg::kCurrent, TextureOp::SelectArg1, arg::kDiffuse, arg::kCurrent);
  for (const auto& c : cases) {
    device().SetRenderState(RenderState::AlphaBlendEnable, 0);
    device().Clear(clear::kTarget, c.dest_color);
    device().SetRenderState(RenderState::AlphaBlendEnable, 1);
    device().SetRenderState(RenderState::SrcBlend, U(c.src));
    device().SetRenderState(RenderState::DestBlend, U(c.dst));
    DrawScreenQuad(c.source_color);
    EXPECT_TRUE(ColorNear(Pixel(3, 3), c.expected, 2)) << static_cast<int>(c.src) << "/" << static_cast<int>(c.dst);
  }
}

// If the factors Zero and One were applied, the blue target would stay; red shows that they are
// ignored while blending is off, which is its default.
TEST_F(StateFamilies, BlendingOffIgnoresFactors) {
  device().Clear(clear::kTarget, 0xFF0000FF);
  device().SetRenderState(RenderState::SrcBlend, U(Blend::Zero));
  device().SetRenderState(RenderState::DestBlend, U(Blend::One));
  DrawScreenQuad(0xFFFF0000);
  EXPECT_TRUE(ColorNear(Pixel(3, 3), 0xFFFF0000));
}

struct StageCase {
  const char* name;
  TextureOp op;
  uint32_t arg1, arg2;
  uint32_t expected;
};

// Products are per channel over 255 and results are clamped. Modulate: 0x80 x 0x40 / 255 is about
// 0x20, and Modulate2x doubles that to 0x40. Subtract is arg1 - arg2: red 0x80 - 0x40 = 0x40,
// while green 0x40 - 0x80 and blue 0x20 - 0x80 stop at 0. Complement takes 255 minus the texel, so
// 0x80 becomes 0x7F.
TEST_F(StateFamilies, StageColourOperations) {
  // Texture 0xFF804020, diffuse 0xFF408080, texture factor 0xFF102030.
  auto t = MakeTexture(1, 1, {0xFF804020});
  device().SetTexture(0, t);
  device().SetRenderState(RenderState::TextureFactor, 0xFF102030);
  const StageCase cases[] = {
      {"select texture", TextureOp::SelectArg1, arg::kTexture, arg::kDiffuse, 0xFF804020},
      {"select diffuse", TextureOp::SelectArg2, arg::kTexture, arg::kDiffuse, 0xFF408080},
      {"modulate", TextureOp::Modulate, arg::kTexture, arg::kDiffuse, 0xFF202010},
      {"modulate 2x", TextureOp::Modulate2x, arg::kTexture, arg::kDiffuse, 0xFF404020},
      {"add", TextureOp::Add, arg::kTexture, arg::kDiffuse, 0xFFC0C0A0},
      {"subtract", TextureOp::Subtract, arg::kTexture, arg::kDiffuse, 0xFF400000},
      {"texture factor", TextureOp::SelectArg1, arg::kTFactor, arg::kDiffuse, 0xFF102030},
      {"texture x factor", TextureOp::Modulate, arg::kTexture, arg::kTFactor, 0xFF080806},
      {"complement", TextureOp::SelectArg1, arg::kTexture | arg::kComplement, arg::kDiffuse, 0xFF7FBFDF},
  };
  for (const auto& c : cases) {
    device().Clear(clear::kTarget, 0xFF000000);
    Stage(0, c.op, c.arg1, c.arg2, TextureOp::SelectArg1, arg::kTexture, arg::kCurrent);
    DrawScreenQuad(0xFF408080);
    EXPECT_TRUE(ColorNear(Pixel(3, 3), c.expected, 2)) << c.name;
  }
}

TEST_F(StateFamilies, DisabledStageZeroPassesDiffuse) {
  device().Clear(clear::kTarget, 0xFF000000);
  device().SetTexture(0, MakeTexture(1, 1, {0xFFFF0000}));
  device().SetTextureStageState(0, StageState::ColorOp, U(TextureOp::Disable));
  DrawScreenQuad(0xFF00FF00);
  EXPECT_TRUE(ColorNear(Pixel(3, 3), 0xFF00FF00));
}

TEST_F(StateFamilies, StageOneCombinesTwoTextures) {
  device().Clear(clear::kTarget, 0xFF000000);
  device().SetTexture(0, MakeTexture(1, 1, {0xFF808080}));
  device().SetTexture(1, MakeTexture(1, 1, {0xFF00FF00}));
  Stage(0, TextureOp::SelectArg1, arg::kTexture, arg::kDiffuse, TextureOp::SelectArg1, arg::kTexture, arg::kDiffuse);
  // Stage 0 hands its grey on as the current colour and stage 1 multiplies it by green: 0x80 x
  // 0xFF / 255 = 0x80 in green, 0 in red and blue.
  Stage(1, TextureOp::Modulate, arg::kTexture, arg::kCurrent, TextureOp::SelectArg2, arg::kTexture, arg::kCurrent);
  // A stage uses the coordinate set with its own number by default, so stage 1 would look for set
  // 1; this points it at set 0.
  device().SetTextureStageState(1, StageState::TexCoordIndex, 0);
  DrawScreenQuad(0xFFFFFFFF);
  EXPECT_TRUE(ColorNear(Pixel(3, 3), 0xFF008000));
}

TEST_F(StateFamilies, AlphaFromTextureFactorTimesTexture) {
  // DrawGlowSprite's stage set-up: colour = texture, alpha = texture x factor, factor white.
  device().Clear(clear::kTarget, 0xFF000000);
  device().SetTexture(0, MakeTexture(1, 1, {0x80FFFFFF}));
  device().SetRenderState(RenderState::TextureFactor, 0x80FFFFFF);
  // Alpha is 0x80 x 0x80 / 255, about 0x40, so white over black at a quarter gives 0xFF404040. If
  // the texture or the factor were left out of the product, the result would be 0x80 grey.
  Stage(0, TextureOp::SelectArg1, arg::kTexture, arg::kDiffuse, TextureOp::Modulate, arg::kTexture, arg::kTFactor);
  device().SetRenderState(RenderState::AlphaBlendEnable, 1);
  device().SetRenderState(RenderState::SrcBlend, U(Blend::SrcAlpha));
  device().SetRenderState(RenderState::DestBlend, U(Blend::InvSrcAlpha));
  DrawScreenQuad(0xFFFFFFFF);
  EXPECT_TRUE(ColorNear(Pixel(3, 3), 0xFF404040, 2));  // alpha 0.5 x 0.5
}

// The two sample points lie in the second repeat of the texture, one in each texel of the red and
// green pair, where the modes differ.
struct AddressCase {
  Address mode;
  uint32_t at_125;  // colour at u = 1.25
  uint32_t at_175;  // colour at u = 1.75
};

// At u = 1.25 Wrap keeps the fraction 0.25 and reads red; Mirror runs backwards in the second
// repeat, 2 - 1.25 = 0.75, and reads green; Clamp holds the last texel, green. The modes agree on
// red at x = 8, inside the first repeat.
TEST_F(StateFamilies, WrapMirrorClamp) {
  device().SetTexture(0, RedGreen());
  Stage(0, TextureOp::SelectArg1, arg::kTexture, arg::kDiffuse, TextureOp::SelectArg1, arg::kTexture, arg::kDiffuse);
  const AddressCase cases[] = {
      {Address::Wrap, 0xFFFF0000, 0xFF00FF00},
      {Address::Mirror, 0xFF00FF00, 0xFFFF0000},
      {Address::Clamp, 0xFF00FF00, 0xFF00FF00},
  };
  for (const auto& c : cases) {
    device().SetSamplerState(0, SamplerState::AddressU, static_cast<uint32_t>(c.mode));
    device().Clear(clear::kTarget, 0xFF000000);
    DrawScreenQuad(0xFFFFFFFF, 0, 0, 64, 64, 0, 0, 2, 1);  // u = x / 32
    EXPECT_TRUE(ColorNear(Pixel(40, 5), c.at_125)) << static_cast<int>(c.mode);
    EXPECT_TRUE(ColorNear(Pixel(56, 5), c.at_175)) << static_cast<int>(c.mode);
    EXPECT_TRUE(ColorNear(Pixel(8, 5), 0xFFFF0000)) << static_cast<int>(c.mode);
  }
}

TEST_F(StateFamilies, LinearFilterBlendsNeighbours) {
  device().SetTexture(0, RedGreen());
  Stage(0, TextureOp::SelectArg1, arg::kTexture, arg::kDiffuse, TextureOp::SelectArg1, arg::kTexture, arg::kDiffuse);
  device().SetSamplerState(0, SamplerState::AddressU, static_cast<uint32_t>(Address::Clamp));
  device().SetSamplerState(0, SamplerState::MagFilter, static_cast<uint32_t>(Filter::Linear));
  device().Clear(clear::kTarget, 0xFF000000);
  DrawScreenQuad(0xFFFFFFFF);
  // Pixel 32 sits at u of about 0.508, midway between the texel centres 0.25 and 0.75, so red and
  // green each come out near half. Point sampling would leave one of them at 0.
  uint32_t mid = Pixel(32, 5);
  EXPECT_GT(R(mid), 90);
  EXPECT_GT(G(mid), 90);
}

// A cull mode names the winding that is dropped, so Cull::CounterClockwise leaves clockwise quads
// visible.
struct CullCase {
  Cull mode;
  bool clockwise_visible, counter_clockwise_visible;
};

TEST_F(StateFamilies, Culling) {
  // The Quad4 strip order (left-bottom, left-top, right-bottom, right-top) is clockwise on screen.
  const CullCase cases[] = {
      {Cull::CounterClockwise, true, false},
      {Cull::Clockwise, false, true},
      {Cull::None, true, true},
  };
  for (const auto& c : cases) {
    device().SetRenderState(RenderState::CullMode, static_cast<uint32_t>(c.mode));
    device().Clear(clear::kTarget, 0xFF000000);
    DrawScreenQuad(0xFFFFFFFF, 0, 0, 32, 32);                  // clockwise
    // The corners run from x = 64 to x = 32, so the quad still covers the columns right of the
    // first one but its vertex order turns around.
    DrawScreenQuad(0xFFFFFFFF, 64, 0, 32, 32);                 // mirrored in x: counter-clockwise
    EXPECT_EQ(R(Pixel(10, 10)) > 128, c.clockwise_visible) << static_cast<int>(c.mode);
    EXPECT_EQ(R(Pixel(50, 10)) > 128, c.counter_clockwise_visible) << static_cast<int>(c.mode);
  }
}

// Winding is judged on the screen, after projection. In a y-up plane the points (0, 32), (0, 0),
// (32, 32) turn counter-clockwise; the projection, with bottom 64 and top 0, flips y and makes
// them clockwise, so the default culling keeps the quad.
TEST_F(StateFamilies, CullingOfTransformedGeometryUsesScreenWinding) {
  // The image layer's camera: ortho off-centre over the target, look-at from (0, 0, -1).
  device().SetTransform(TransformSlot::View, MatrixLookAtLH({0, 0, -1}, {0, 0, 0}, {0, 1, 0}));
  device().SetTransform(TransformSlot::Projection, MatrixOrthoOffCenterLH(0, 64, 64, 0, -5000, 5000));
  device().Clear(clear::kTarget, 0xFF000000);
  // Left-bottom, left-top, right-bottom, right-top in pixels (y down): clockwise on screen.
  PositionColorTexVertex q[4] = {{0, 32, 0, 0xFFFFFFFF, 0, 1}, {0, 0, 0, 0xFFFFFFFF, 0, 0},
                                 {32, 32, 0, 0xFFFFFFFF, 1, 1}, {32, 0, 0, 0xFFFFFFFF, 1, 0}};
  device().SetFvf(fvf::kPositionColorTex);
  device().DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, q, sizeof q[0]);
  EXPECT_TRUE(ColorNear(Pixel(10, 10), 0xFFFFFFFF)) << "ortho y runs down the target";
  EXPECT_TRUE(ColorNear(Pixel(10, 40), 0xFF000000));
  device().SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::Clockwise));
  device().Clear(clear::kTarget, 0xFF000000);
  device().DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, q, sizeof q[0]);
  EXPECT_TRUE(ColorNear(Pixel(10, 10), 0xFF000000));
}

// Depths are 0.2 for the near quad, 0.6 for the far one and 1.0 after a clear. With the default
// LessEqual the far quad fails, as 0.6 <= 0.2 is false.
TEST_F(StateFamilies, DepthTestAndWrites) {
  device().SetRenderState(RenderState::ZEnable, 1);
  device().Clear(clear::kTarget | clear::kZBuffer, 0xFF000000, 1.0f);
  ScreenColorVertex near_quad[4] = {{-0.5f, 63.5f, 0.2f, 1, 0xFFFF0000}, {-0.5f, -0.5f, 0.2f, 1, 0xFFFF0000},
                                    {63.5f, 63.5f, 0.2f, 1, 0xFFFF0000}, {63.5f, -0.5f, 0.2f, 1, 0xFFFF0000}};
  ScreenColorVertex far_quad[4];
  std::memcpy(far_quad, near_quad, sizeof far_quad);
  for (auto& v : far_quad) {
    v.z = 0.6f;
    v.color = 0xFF00FF00;
  }
  device().SetFvf(fvf::kScreenColor);
  device().DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, near_quad, sizeof near_quad[0]);
  device().DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, far_quad, sizeof far_quad[0]);
  EXPECT_TRUE(ColorNear(Pixel(5, 5), 0xFFFF0000)) << "the far quad is hidden";
  // Always lets the far quad through whatever is stored, and since depth writes are on, it also
  // stores 0.6.
  device().SetRenderState(RenderState::ZFunc, static_cast<uint32_t>(Compare::Always));
  device().DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, far_quad, sizeof far_quad[0]);
  EXPECT_TRUE(ColorNear(Pixel(5, 5), 0xFF00FF00));
  // Without depth writes a nearer quad does not protect itself.
  device().SetRenderState(RenderState::ZFunc, static_cast<uint32_t>(Compare::LessEqual));
  device().Clear(clear::kZBuffer, 0, 1.0f);
  // With writes off the buffer stays at 1.0 after the near quad, so the far quad passes with 0.6
  // <= 1.0 and covers it.
  device().SetRenderState(RenderState::ZWriteEnable, 0);
  device().DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, near_quad, sizeof near_quad[0]);
  device().DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, far_quad, sizeof far_quad[0]);
  EXPECT_TRUE(ColorNear(Pixel(5, 5), 0xFF00FF00));
}

TEST_F(StateFamilies, TextureTransformTranslatesTwoDimensionalCoordinatesByTheThirdRow) {
  device().SetTexture(0, RedGreen());
  Stage(0, TextureOp::SelectArg1, arg::kTexture, arg::kDiffuse, TextureOp::SelectArg1, arg::kTexture, arg::kDiffuse);
  Matrix m;
  // u becomes u + 0.5, so pixel 5 moves from about 0.09 (red) to 0.59 (green). A translation in
  // the fourth row would be multiplied by 0 and have no effect.
  m.m[2][0] = 0.5f;  // Direct3D: 2D coordinates are (u, v, 1, 0), so row 3 translates
  device().SetTransform(TextureTransform(0), m);
  device().SetTextureStageState(0, StageState::TextureTransformFlags, ttff::kCount2);
  device().Clear(clear::kTarget, 0xFF000000);
  DrawScreenQuad(0xFFFFFFFF);
  EXPECT_TRUE(ColorNear(Pixel(5, 5), 0xFF00FF00));
  device().SetTextureStageState(0, StageState::TextureTransformFlags, ttff::kDisable);
  DrawScreenQuad(0xFFFFFFFF);
  EXPECT_TRUE(ColorNear(Pixel(5, 5), 0xFFFF0000));
}

TEST_F(StateFamilies, CameraSpacePositionGeneration) {
  // The glass ball's stage 1 set-up: coordinates from camera-space x, y through a 4 x 4 matrix.
  device().SetTransform(TransformSlot::Projection, MatrixOrthoOffCenterLH(0, 64, 64, 0, -10, 10));
  device().SetTexture(0, RedGreen());
  Stage(0, TextureOp::SelectArg1, arg::kTexture, arg::kDiffuse, TextureOp::SelectArg1, arg::kTexture, arg::kDiffuse);
  // Coordinates now come from the vertex position in camera space. No view matrix is set here, so
  // that is the position as given, and the zero texture coordinates in q cannot influence the
  // picture.
  device().SetTextureStageState(0, StageState::TexCoordIndex, tci::kCameraSpacePosition);
  Matrix m = MatrixScaling(1.0f / 64, 1.0f / 64, 1);
  m.m[3][0] = 0.5f;  // four-component input: row 4 translates
  device().SetTransform(TextureTransform(0), m);
  device().SetTextureStageState(0, StageState::TextureTransformFlags, ttff::kCount2);
  device().Clear(clear::kTarget, 0xFF000000);
  PositionTexVertex q[4] = {{0, 64, 0, 0, 0}, {0, 0, 0, 0, 0}, {64, 64, 0, 0, 0}, {64, 0, 0, 0, 0}};
  device().SetFvf(fvf::kPositionTex);
  device().DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, q, sizeof q[0]);
  // u = x / 64 + 0.5: green on the left half, red (wrapped) on the right.
  EXPECT_TRUE(ColorNear(Pixel(5, 5), 0xFF00FF00));
  // 40.5 / 64 + 0.5 is about 1.13, which wraps to 0.13, the red texel.
  EXPECT_TRUE(ColorNear(Pixel(40, 5), 0xFFFF0000));
}

TEST_F(StateFamilies, BumpEnvironmentMapOffsetsTheNextStage) {
  // Stage 0: a V8U8 bump map of constant (du, dv) = (1, 0); matrix (0.5, 0, 0, 0.5).
  auto bump = device().CreateTexture(1, 1, 1, 0, Format::V8U8, Pool::Managed);
  ASSERT_NE(bump, nullptr);
  LockedRect r;
  ASSERT_EQ(bump->LockRect(0, &r), Result::Ok);
  // V8U8 holds two signed bytes per texel, du first; 127 stands for +1.0, so du x 0.5 moves u by
  // half the texture.
  static_cast<int8_t*>(r.bits)[0] = 127;
  static_cast<int8_t*>(r.bits)[1] = 0;
  bump->UnlockRect(0);
  device().SetTexture(0, bump);
  device().SetTexture(1, RedGreen());
  // BumpEnvMap adds no colour of its own; it shifts the coordinates that stage 1 samples with, so
  // stage 1 must show its texture for the effect to be seen.
  device().SetTextureStageState(0, StageState::ColorOp, U(TextureOp::BumpEnvMap));
  device().SetTextureStageState(0, StageState::ColorArg1, arg::kTexture);
  device().SetTextureStageState(0, StageState::ColorArg2, arg::kCurrent);
  device().SetTextureStageState(0, StageState::AlphaOp, U(TextureOp::Disable));
  device().SetTextureStageState(0, StageState::BumpEnvMat00, FloatBits(0.5f));
  device().SetTextureStageState(0, StageState::BumpEnvMat11, FloatBits(0.5f));
  Stage(1, TextureOp::SelectArg1, arg::kTexture, arg::kCurrent, TextureOp::Disable, arg::kTexture, arg::kCurrent);
  device().SetTextureStageState(1, StageState::TexCoordIndex, 0);
  device().Clear(clear::kTarget, 0xFF000000);
  DrawScreenQuad(0xFFFFFFFF);
  // u at x = 5 is ~0.09 (red) without the bump, ~0.59 (green) with it.
  EXPECT_TRUE(ColorNear(Pixel(5, 5), 0xFF00FF00));
  device().SetTextureStageState(0, StageState::BumpEnvMat00, FloatBits(0.0f));
  DrawScreenQuad(0xFFFFFFFF);
  EXPECT_TRUE(ColorNear(Pixel(5, 5), 0xFFFF0000));
}

// The normal (0, 0, -1) faces the light, so N.L is 1 and the diffuse term is 0.5, or 0x80 red.
// With a distant viewer the half vector equals the normal, and 1 to the power 4 is 1, so specular
// adds full blue: 0xFF8000FF.
TEST_F(StateFamilies, LightingWithSpecularAddedAfterTheStages) {
  device().SetRenderState(RenderState::Lighting, 1);
  device().SetRenderState(RenderState::LocalViewer, 0);
  device().SetTransform(TransformSlot::Projection, MatrixOrthoOffCenterLH(0, 64, 64, 0, -10, 10));
  Light light;
  light.type = LightType::Directional;
  light.diffuse = {1, 1, 1, 1};
  light.specular = {1, 1, 1, 1};
  light.direction[0] = 0;
  light.direction[1] = 0;
  light.direction[2] = 1;  // into the screen, onto the quad facing the viewer
  device().SetLight(0, light);
  device().LightEnable(0, true);
  Material material;
  material.diffuse = {0.5f, 0, 0, 1};
  material.specular = {0, 0, 1, 1};
  material.power = 4;
  device().SetMaterial(material);
  PositionNormalTexVertex q[4] = {{0, 64, 1, 0, 0, -1, 0, 1}, {0, 0, 1, 0, 0, -1, 0, 0},
                                  {64, 64, 1, 0, 0, -1, 1, 1}, {64, 0, 1, 0, 0, -1, 1, 0}};
  device().SetFvf(fvf::kPositionNormalTex);
  auto draw = [&] {
    device().Clear(clear::kTarget, 0xFF000000);
    device().DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, q, sizeof q[0]);
    return Pixel(32, 32);
  };
  EXPECT_TRUE(ColorNear(draw(), 0xFF800000, 2)) << "diffuse only";
  device().SetRenderState(RenderState::SpecularEnable, 1);
  EXPECT_TRUE(ColorNear(draw(), 0xFF8000FF, 2)) << "diffuse + specular";
  // A black texture modulated by the lit colour leaves only the specular, added after the stages.
  device().SetTexture(0, MakeTexture(1, 1, {0xFF000000}));
  EXPECT_TRUE(ColorNear(draw(), 0xFF0000FF, 2));
  // Light from behind: nothing lit, ambient only.
  light.direction[2] = -1;
  device().SetLight(0, light);
  // The black texture has to go, as it would multiply the ambient down to 0. With the light behind
  // the quad N.L is negative, so neither diffuse nor specular is added although specular stays
  // enabled, which leaves 0x40 x 1.
  device().SetTexture(0, nullptr);
  device().SetRenderState(RenderState::Ambient, 0xFF404040);
  material.ambient = {1, 1, 1, 1};
  device().SetMaterial(material);
  EXPECT_TRUE(ColorNear(draw(), 0xFF404040, 2));
}

TEST_F(StateFamilies, RenderTargetPingPongStaysTheRightWayUp) {
  auto a = device().CreateTexture(64, 64, 1, usage::kRenderTarget, Format::A8R8G8B8, Pool::Default);
  auto b = device().CreateTexture(64, 64, 1, usage::kRenderTarget, Format::A8R8G8B8, Pool::Default);
  ASSERT_TRUE(a && b);
  auto back = device().GetRenderTarget(0);
  auto depth = device().GetDepthStencilSurface();
  ASSERT_NE(depth, nullptr);
  Stage(0, TextureOp::SelectArg1, arg::kTexture, arg::kDiffuse, TextureOp::SelectArg1, arg::kTexture, arg::kDiffuse);
  // Into a: red top half, blue bottom half (as untextured quads: stage 0 from diffuse).
  ASSERT_EQ(device().SetRenderTarget(0, a->SurfaceLevel(0)), Result::Ok);
  ASSERT_EQ(device().SetDepthStencilSurface(nullptr), Result::Ok);
  EXPECT_EQ(device().GetDepthStencilSurface(), nullptr);
  device().Clear(clear::kTarget | clear::kZBuffer, 0xFF0000FF);  // depth named, none bound: colour cleared
  device().SetTextureStageState(0, StageState::ColorArg1, arg::kDiffuse);
  DrawScreenQuad(0xFFFF0000, 0, 0, 64, 32);
  device().SetTextureStageState(0, StageState::ColorArg1, arg::kTexture);
  // a -> b -> a -> b, each a full copy through sampling.
  std::shared_ptr<Texture> from = a, to = b;
  // Three passes, an odd number: if each copy turned the image upside down, an even number would
  // hide it. After each swap from is the texture just drawn, so it ends as b. Target and source
  // are both changed before the draw, so no pass samples its own target.
  for (int i = 0; i < 3; ++i) {
    device().SetRenderTarget(0, to->SurfaceLevel(0));
    device().SetTexture(0, from);
    DrawScreenQuad(0xFFFFFFFF);
    std::swap(from, to);
  }
  device().SetTexture(0, nullptr);
  // Read the last drawn target directly, then draw it into the back buffer.
  auto last = from->SurfaceLevel(0);
  EXPECT_TRUE(ColorNear(Pixel(5, 5, last.get()), 0xFFFF0000));
  EXPECT_TRUE(ColorNear(Pixel(5, 60, last.get()), 0xFF0000FF));
  device().SetRenderTarget(0, back);
  device().SetDepthStencilSurface(depth);
  EXPECT_EQ(device().GetViewport().width, kWidth);
  device().SetTexture(0, from);
  DrawScreenQuad(0xFFFFFFFF);
  EXPECT_TRUE(ColorNear(Pixel(5, 5), 0xFFFF0000));
  EXPECT_TRUE(ColorNear(Pixel(5, 60), 0xFF0000FF));
}

TEST_F(StateFamilies, ViewportFollowsTheRenderTarget) {
  auto small = device().CreateTexture(16, 8, 1, usage::kRenderTarget, Format::A8R8G8B8, Pool::Default);
  ASSERT_NE(small, nullptr);
  device().SetRenderTarget(0, small->SurfaceLevel(0));
  // The viewport is read with no SetViewport call before it, so binding the target alone sets it;
  // a smaller viewport has to be set after the target is bound.
  Viewport v = device().GetViewport();
  EXPECT_EQ(v.width, 16u);
  EXPECT_EQ(v.height, 8u);
  EXPECT_EQ(small->LevelDesc(0).width, 16u);
  LockedRect r;
  EXPECT_NE(small->LockRect(0, &r), Result::Ok) << "render targets are not lockable";
}

// Greater is strict: 0x40 > 0x80 fails and the pixel is dropped, 0xC0 passes, and 0x80 itself
// would fail. Blending is off, so the quad that passes replaces the target instead of mixing with
// it.
TEST_F(StateFamilies, AlphaTest) {
  device().Clear(clear::kTarget, 0xFF000000);
  Stage(0, TextureOp::SelectArg1, arg::kDiffuse, arg::kCurrent, TextureOp::SelectArg1, arg::kDiffuse, arg::kCurrent);
  device().SetRenderState(RenderState::AlphaTestEnable, 1);
  device().SetRenderState(RenderState::AlphaFunc, static_cast<uint32_t>(Compare::Greater));
  device().SetRenderState(RenderState::AlphaRef, 0x80);
  DrawScreenQuad(0x40FFFFFF);
  EXPECT_TRUE(ColorNear(Pixel(5, 5), 0xFF000000));
  DrawScreenQuad(0xC0FFFFFF);
  EXPECT_TRUE(ColorNear(Pixel(5, 5), 0xFFFFFFFF));
}

}  // namespace
}  // namespace saverloom::gfx::testing
