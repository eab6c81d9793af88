// Effects of our format: parsing, parameter binding by name (case-sensitive, unknown names set
// nothing), defaults from GLSL initialisers, techniques, pass states saved and restored, one
// shared object keeping values between users, lost / reset.
#include <cstring>

#include "gfx_test_support.h"
#include "platform/gfx/effect.h"

namespace saverloom::gfx::testing {
namespace {

// Compiles the effect text below on a headless device, draws quads with it and judges the result
// by the pixels read back and by the states left on the device. SetUp gives each test a fresh
// effect, so values and techniques set in one test do not reach another. A draw goes through
// Begin, BeginPass, the primitive, EndPass and End, in that order. Within a test the effect and
// the device keep their state from one draw to the next, so the order of the steps matters.
const char* kTintEffect = R"(saverloom-effect 1
# A textured quad tinted by a colour; a second technique draws the colour alone, blended.
sampler SceneTex MinFilter=Point MagFilter=Point AddressU=Clamp AddressV=Clamp
technique Tinted
  pass P0
    vertex quad_vs
    fragment tint_fs
technique Flat
  pass P0
    vertex quad_vs
    fragment flat_fs
    state AlphaBlendEnable=True SrcBlend=SrcAlpha DestBlend=InvSrcAlpha CullMode=None
glsl quad_vs
uniform mat4 WorldViewProj;
out vec2 uv;
void main() {
  gl_Position = saverloom_clip(WorldViewProj * vec4(in_position.xyz, 1.0));
  uv = in_texcoord0.xy;
}
endglsl
glsl tint_fs
uniform sampler2D SceneTex;
uniform vec4 Tint = vec4(1.0, 1.0, 1.0, 1.0);
uniform float Gain[2];
in vec2 uv;
void main() { frag_color = texture(SceneTex, uv) * Tint * (Gain[0] + Gain[1]); }
endglsl
glsl flat_fs
uniform vec4 Tint = vec4(1.0, 1.0, 1.0, 1.0);
void main() { frag_color = Tint; }
endglsl
)";

class Effects : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function. Without this check the
    // lines below would dereference a null device.
    if (HasFatalFailure()) return;
    std::string error;
    effect_ = CreateEffect(device(), kTintEffect, &error);
    ASSERT_NE(effect_, nullptr) << error;
    // The tests clear only the colour target and draw at the same depth, so depth testing is off
    // to keep a second draw from depending on what the first one left.
    device().SetRenderState(RenderState::ZEnable, 0);
  }
  // Draws a full-target quad (position + 1 texture coordinate, stride 20) through every pass.
  void DrawWithEffect(Effect& e) {
    // The image layer's projection for a 64 x 64 target; world and view identity.
    Matrix wvp = MatrixOrthoOffCenterLH(0, 64, 64, 0, -1, 1);
    // Maps x from 0 to 64 left to right and y from 0 to 64 top to bottom, so vertex positions can
    // be given in pixels.
    e.SetMatrix("WorldViewProj", wvp);
    // Strip order: bottom left, top left, bottom right, top right. The half-pixel shift follows
    // Direct3D 9, where pixel centres lie at whole coordinates: edges at -0.5 and 63.5 cover
    // pixels 0 to 63 exactly.
    PositionTexVertex q[4] = {{-0.5f, 63.5f, 0, 0, 1}, {-0.5f, -0.5f, 0, 0, 0}, {63.5f, 63.5f, 0, 1, 1}, {63.5f, -0.5f, 0, 1, 0}};
    uint32_t passes = 0;
    // Begin reports how many passes the current technique has. An ASSERT here ends only this
    // helper, so the calling test still runs its own checks.
    ASSERT_EQ(e.Begin(&passes), Result::Ok);
    for (uint32_t p = 0; p < passes; ++p) {
      ASSERT_EQ(e.BeginPass(p), Result::Ok);
      device().SetFvf(fvf::kPositionTex);
      device().DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, q, sizeof q[0]);
      e.EndPass();
    }
    e.End();
  }
  // As a member of the derived class, this reference is released before the base class destroys
  // the device the effect was created on.
  std::shared_ptr<Effect> effect_;
};

TEST_F(Effects, RecognisesOurFormat) {
  EXPECT_TRUE(IsEffectSource(reinterpret_cast<const uint8_t*>(kTintEffect), std::strlen(kTintEffect)));
  const uint8_t d3dx_binary[] = {0x01, 0x09, 0xFF, 0xFE, 0, 0, 0, 0};
  EXPECT_FALSE(IsEffectSource(d3dx_binary, sizeof d3dx_binary));
  std::string error;
  // The overload with a length takes raw bytes, zeros included. Input in a foreign format must
  // give a null effect.
  EXPECT_EQ(CreateEffect(device(), d3dx_binary, sizeof d3dx_binary, &error), nullptr);
}

TEST_F(Effects, ParametersBindByName) {
  // A grey texture stands in for the caller's own on unit 0. The last check of this test uses it
  // to see that the pass did not leave the scene texture bound.
  device().SetTexture(0, MakeTexture(1, 1, {0xFF808080}));
  auto scene = MakeTexture(2, 1, {0xFFFF0000, 0xFF00FF00});
  EXPECT_TRUE(effect_->SetTexture("SceneTex", scene));
  // Gain has no initialiser in the GLSL, so both elements are set here. The shader adds them: 0.25
  // + 0.25 = 0.5, which turns 255 into about 128, the 0x80 expected below.
  const float gain[2] = {0.25f, 0.25f};
  EXPECT_TRUE(effect_->SetFloatArray("Gain", gain, 2));
  EXPECT_TRUE(effect_->SetFloatArray("Tint", std::vector<float>{1, 1, 1, 1}.data(), 4));
  device().Clear(clear::kTarget, 0xFF000000);
  DrawWithEffect(*effect_);
  // The texture is two texels wide and point sampled: x = 5 falls in the left, red half and x = 60
  // in the right, green half.
  EXPECT_TRUE(ColorNear(Pixel(5, 5), 0xFF800000, 2));
  EXPECT_TRUE(ColorNear(Pixel(60, 5), 0xFF008000, 2));
  // Names are case-sensitive; unknown names set nothing and change nothing.
  EXPECT_FALSE(effect_->SetFloat("tint", 0.0f));
  EXPECT_FALSE(effect_->SetFloat("NoSuchParameter", 0.0f));
  // If the name matched regardless of case, this would unbind the texture, and the second draw
  // below would no longer give the same red.
  EXPECT_FALSE(effect_->SetTexture("scenetex", nullptr));
  EXPECT_FALSE(effect_->SetTexture("Tint", scene)) << "a float parameter takes no texture";
  DrawWithEffect(*effect_);
  EXPECT_TRUE(ColorNear(Pixel(5, 5), 0xFF800000, 2));
  // The pass leaves the caller's texture on unit 0 as it found it.
  EXPECT_NE(device().GetTexture(0), scene);
}

TEST_F(Effects, DefaultsComeFromTheGlsl) {
  std::vector<float> tint;
  ASSERT_TRUE(effect_->GetFloatArray("Tint", &tint));
  EXPECT_EQ(tint, (std::vector<float>{1, 1, 1, 1}));
  std::vector<float> gain;
  ASSERT_TRUE(effect_->GetFloatArray("Gain", &gain));
  // Only the size is checked: an array parameter reports all its elements, two here, even before a
  // value has been set.
  EXPECT_EQ(gain.size(), 2u);
  EXPECT_TRUE(effect_->HasParameter("WorldViewProj"));
  EXPECT_FALSE(effect_->HasParameter("worldviewproj"));
}

TEST_F(Effects, TechniquesAndPassStatesRestoredAtEnd) {
  EXPECT_EQ(effect_->CurrentTechnique(), "Tinted");
  EXPECT_FALSE(effect_->SetTechnique("NoSuchTechnique"));
  // A failed SetTechnique must leave the earlier choice in place.
  EXPECT_EQ(effect_->CurrentTechnique(), "Tinted");
  ASSERT_TRUE(effect_->SetTechnique("Flat"));
  // Alpha 0.5 makes the blend visible. Over the blue target, red gives 1 x 0.5 and blue keeps 1 x
  // (1 - 0.5), so both channels end near 0x80; without blending the pixel would be pure red.
  const float half_red[4] = {1, 0, 0, 0.5f};
  effect_->SetFloatArray("Tint", half_red, 4);
  device().Clear(clear::kTarget, 0xFF0000FF);
  DrawWithEffect(*effect_);
  EXPECT_TRUE(ColorNear(Pixel(30, 30), 0xFF800080, 2)) << "the pass blends";
  EXPECT_EQ(device().GetRenderState(RenderState::AlphaBlendEnable), 0u) << "End restores the pass states";
  // The pass sets CullMode to None. Counter-clockwise is the Direct3D 9 default, which nothing in
  // this test changed before Begin.
  EXPECT_EQ(device().GetRenderState(RenderState::CullMode), static_cast<uint32_t>(Cull::CounterClockwise));
}

TEST_F(Effects, OneSharedObjectKeepsValuesAndTechniqueBetweenUsers) {
  // Two users of the same link hold the same object, as the resource table hands it out.
  std::shared_ptr<Effect> first_user = effect_, second_user = effect_;
  first_user->SetTechnique("Flat");
  const float green[4] = {0, 1, 0, 1};
  first_user->SetFloatArray("Tint", green, 4);
  device().Clear(clear::kTarget, 0xFF000000);
  DrawWithEffect(*second_user);  // the second user sets nothing but the matrix
  EXPECT_EQ(second_user->CurrentTechnique(), "Flat");
  EXPECT_TRUE(ColorNear(Pixel(30, 30), 0xFF00FF00, 2));
  // A separately compiled effect has its own values.
  auto other = CreateEffect(device(), kTintEffect);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->CurrentTechnique(), "Tinted");
}

TEST_F(Effects, ParametersSetInsideAPassReachTheNextDraw) {
  effect_->SetTechnique("Flat");
  Matrix wvp = MatrixOrthoOffCenterLH(0, 64, 64, 0, -1, 1);
  effect_->SetMatrix("WorldViewProj", wvp);
  // This quad ends at x = 31.5 and so covers the left half only. Moved by 32 further down, it
  // covers the right half, and each half keeps the colour of its own draw.
  PositionTexVertex q[4] = {{-0.5f, 63.5f, 0, 0, 1}, {-0.5f, -0.5f, 0, 0, 0}, {31.5f, 63.5f, 0, 1, 1}, {31.5f, -0.5f, 0, 1, 0}};
  uint32_t passes = 0;
  device().Clear(clear::kTarget, 0xFF000000);
  effect_->Begin(&passes);
  effect_->BeginPass(0);
  device().SetFvf(fvf::kPositionTex);
  const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
  // Set after BeginPass and drawn without CommitChanges: the first draw in the pass must still see
  // the value. The second change, to blue, goes through CommitChanges before its draw.
  effect_->SetFloatArray("Tint", red, 4);
  device().DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, q, sizeof q[0]);
  effect_->SetFloatArray("Tint", blue, 4);
  effect_->CommitChanges();
  for (auto& v : q) v.x += 32;
  device().DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, q, sizeof q[0]);
  effect_->EndPass();
  effect_->End();
  EXPECT_TRUE(ColorNear(Pixel(10, 10), 0xFFFF0000));
  EXPECT_TRUE(ColorNear(Pixel(50, 10), 0xFF0000FF));
}

TEST_F(Effects, LostAndReset) {
  effect_->OnLostDevice();
  uint32_t passes = 0;
  // Begin must fail while the device is lost, so no End is paired with it.
  EXPECT_NE(effect_->Begin(&passes), Result::Ok);
  effect_->OnResetDevice();
  EXPECT_EQ(effect_->Begin(&passes), Result::Ok);
  // The default technique, Tinted, has one pass; the count must be right again after the reset.
  EXPECT_EQ(passes, 1u);
  effect_->End();
}

TEST_F(Effects, ErrorsNameTheLine) {
  std::string error;
  EXPECT_EQ(CreateEffect(device(), std::string("saverloom-effect 1\ntechnique T\n  pass P\n    state Bogus=1\n"), &error), nullptr);
  EXPECT_NE(error.find("line 4"), std::string::npos) << error;
  // The vertex shader is kept minimal and valid, so the undeclared identifier in the fragment
  // shader is what fails, and the message must say which stage it was.
  EXPECT_EQ(CreateEffect(device(), std::string("saverloom-effect 1\ntechnique T\n pass P\n  vertex v\n  fragment f\n"
                                               "glsl v\nvoid main() { gl_Position = vec4(0.0); }\nendglsl\n"
                                               "glsl f\nvoid main() { frag_color = undefined_thing; }\nendglsl\n"),
                         &error),
            nullptr);
  EXPECT_NE(error.find("fragment"), std::string::npos) << error;
}

}  // namespace
}  // namespace saverloom::gfx::testing
