#include "lights/fake_lake.h"

#include <algorithm>
#include <cmath>

#include "document/class_registry.h"
#include "media/resource_table.h"
#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"
#include "params/param_fields.h"

namespace saverloom {

using gfx::MatrixIdentity;

namespace {

using namespace gfx;
using namespace gfx::states;

// The lake's states in place of the layer's: no depth, unlit, samplers 0 and 1 mirrored and
// filtered, stage 0 texture x diffuse, stage 1 off (the bump states are set for each lake draw).
constexpr StateBlock kLakeStates =
    StateBlock{Render(RenderState::ZEnable, 0),        Render(RenderState::ZWriteEnable, 0),
               Render(RenderState::CullMode, Cull::None), Render(RenderState::Lighting, 0),
               Render(RenderState::Ambient, 0xFFFFFFFF), Render(RenderState::DitherEnable, 1),
               Render(RenderState::SpecularEnable, 0)} +
    LinearFilter(0) + Addressing(0, Address::Mirror) + LinearFilter(1) + Addressing(1, Address::Mirror) +
    StateBlock{Render(RenderState::SrcBlend, Blend::SrcAlpha),  Render(RenderState::DestBlend, Blend::InvSrcAlpha),
               Stage(0, StageState::TexCoordIndex, 0),          Stage(1, StageState::TexCoordIndex, 1),
               Stage(0, StageState::ColorOp, TextureOp::Modulate), Stage(0, StageState::ColorArg1, arg::kTexture),
               Stage(0, StageState::ColorArg2, arg::kDiffuse),  Stage(1, StageState::TextureTransformFlags, ttff::kDisable),
               Stage(1, StageState::ColorOp, TextureOp::Disable)};
// Stage 0's slopes move stage 1's coordinates into the reflection; the matrix is set with them.
constexpr StateBlock kBumpStages =
    Addressing(0, Address::Clamp) +
    StateBlock{Stage(0, StageState::ColorOp, TextureOp::BumpEnvMap), Stage(0, StageState::ColorArg1, arg::kTexture),
               Stage(0, StageState::ColorArg2, arg::kCurrent),        Stage(1, StageState::ColorOp, TextureOp::SelectArg1),
               Stage(1, StageState::ColorArg1, arg::kTexture),        Stage(1, StageState::ColorArg2, arg::kCurrent),
               Stage(1, StageState::AlphaOp, TextureOp::Disable)};
// Without a bump map the lake is a still mirror: stage 0 passes the colour on untouched.
constexpr StateBlock kStillMirror{Stage(0, StageState::ColorOp, TextureOp::SelectArg2)};
constexpr StateBlock kLakeMesh =
    StateBlock{Stage(0, StageState::TexCoordIndex, 0), Stage(1, StageState::TexCoordIndex, 1)} + kBlendOff;
// The tint and haze quads: the vertex colour and alpha, blended.
constexpr StateBlock kTint =
    kStage1Off +
    StateBlock{Stage(0, StageState::ColorOp, TextureOp::SelectArg1), Stage(0, StageState::ColorArg1, arg::kDiffuse),
               Stage(0, StageState::AlphaOp, TextureOp::SelectArg1), Stage(0, StageState::AlphaArg1, arg::kDiffuse),
               Render(RenderState::AlphaBlendEnable, 1)};
// Back to the lake's states for whatever draws next.
constexpr StateBlock kTintDone =
    kBlendOff +
    StateBlock{Stage(0, StageState::ColorArg1, arg::kTexture), Stage(0, StageState::AlphaArg1, arg::kTexture),
               Stage(0, StageState::ColorOp, TextureOp::Modulate), Stage(0, StageState::ColorArg2, arg::kDiffuse)} +
    Addressing(0, Address::Mirror);

}  // namespace

FakeLake2D::FakeLake2D() : maskId(NewRandomGuid()) {}
FakeLake2D::~FakeLake2D() = default;

void FakeLake2D::VisitFields(Archive& archive, uint32_t version) {
  if (version > 1) {
    ReadSet(archive, "waveScale", waveScale);
    ReadSet(archive, "waveSpeed", waveSpeed);
    ReadSet(archive, "horizon", horizon);
    ReadSet(archive, "bumpMix", bumpMix);
    ReadSet(archive, "nearTint", nearTint);
    ReadSet(archive, "tintFade", tintFade);
    Direct(archive, "normalAmplitude", normalAmplitude);
    Direct(archive, "hazeHeight", hazeHeight);
    Direct(archive, "reflectionSizeShift", reflectionSizeShift);
    Direct(archive, "waterColour", waterColour);
  }
  archive.Value("maskId", maskId);
  archive.Value("identityText", identityText);
  archive.Value("identityFlag", identityFlag);
  VisitBase<DS_2D_Light>(archive, *this);
}

uint32_t FakeLake2D::ReflectionSize(int shift) { return 128u << std::clamp(shift, 0, 4); }

void FakeLake2D::AcquireResources() {
  DS_2D_Light::AcquireResources();
  runtime().AcquireResources();
}

void FakeLake2D::OnPictureChanged() {
  DS_2D_Light::OnPictureChanged();
  runtime().OnPictureChanged();
}

void FakeLake2D::PrepareDevice() {
  DS_2D_Light::PrepareDevice();  // the scene targets; the lake's states follow
  runtime().PrepareDevice();
}

void FakeLake2D::AdvanceCamera(float t) {
  DS_2D_Light::AdvanceCamera(t);
  runtime().Advance(t);
}

void FakeLake2D::DrawPicture(bool) { runtime().Draw(); }

void FakeLake2D::DrawGlowSprite(GlowSprite& sprite, int argument) { runtime().DrawGlowSprite(sprite, argument); }

void FakeLakeRuntime::BuildGeometry() {
  const FakeLake2D& l = lake_;
  // The lake's share of the height, held to the picture's lower half (the mirror needs as much
  // picture above the horizon as there is lake below it).
  const float x = std::clamp(l.horizon.Mapped(), 0.0f, 0.5f);
  const float w = static_cast<float>(l.GetWidth()), h = static_cast<float>(l.GetHeight());
  const float top = (1.0f - x) * h;
  const float s = l.waveScale.Mapped();
  // Horizon-left, bottom-left, bottom-right; horizon-left, bottom-right, horizon-right. A point
  // s below the horizon shows the picture s above it.
  const LakeVertex hl{0, top, 0, 0.01f, 0.01f, 0, 1 - x}, hr{w, top, 0, s, 0.01f, 1, 1 - x};
  const LakeVertex bl{0, h, 0, 0.01f, s, 0, 1 - 2 * x}, br{w, h, 0, s, s, 1, 1 - 2 * x};
  lakeMesh_ = {hl, bl, br, hl, br, hr};
  const uint32_t colour = l.waterColour.Get();
  const uint32_t rgb = ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
  auto alpha = [](float opacity) { return static_cast<uint32_t>(std::clamp(opacity, 0.0f, 1.0f) * 255.0f) << 24; };
  const float nearOpacity = l.nearTint.Mapped();
  const float horizonOpacity = nearOpacity * (1.0f - l.tintFade.Mapped());
  // Strip order: left-bottom, left-top, right-bottom, right-top.
  tintQuad_ = {LakeColorVertex{0, h, 0, alpha(nearOpacity) | rgb}, LakeColorVertex{0, top, 0, alpha(horizonOpacity) | rgb},
               LakeColorVertex{w, h, 0, alpha(nearOpacity) | rgb}, LakeColorVertex{w, top, 0, alpha(horizonOpacity) | rgb}};
  const float hazeTop = top - static_cast<float>(l.hazeHeight.Get());
  hazeQuad_ = {LakeColorVertex{0, top, 0, alpha(horizonOpacity) | rgb}, LakeColorVertex{0, hazeTop, 0, rgb},
               LakeColorVertex{w, top, 0, alpha(horizonOpacity) | rgb}, LakeColorVertex{w, hazeTop, 0, rgb}};
}

void FakeLakeRuntime::BuildReflection() {
  reflection_.reset();
  if (effect_ && bump_) return;  // our lake effect mirrors the picture itself; the copy is its stand-in
  gfx::Device* dev = lake_.device();
  const std::shared_ptr<gfx::Texture>& picture = lake_.pictureTexture();
  if (!dev || !picture) return;
  const uint32_t side = FakeLake2D::ReflectionSize(lake_.reflectionSizeShift.Get());
  reflection_ = dev->CreateTexture(side, side, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed);
  if (reflection_ && dev->CopySurface(*reflection_->SurfaceLevel(0), *picture->SurfaceLevel(0)) != gfx::Result::Ok) {
    reflection_.reset();
  }
}

void FakeLakeRuntime::AcquireResources() {
  BuildGeometry();
  effect_.reset();
  if (DS_DocResManager* table = lake_.resources()) effect_ = table->GetEffect(FileLinkValue{u"common_res.dll", 1162});
  if (rebuild_ || !bump_) {
    DS_DocResManager* table = lake_.resources();
    bump_ = table ? table->GetBrushTexture(lake_.maskId) : nullptr;
    rebuild_ = false;
  }
  BuildReflection();
}

void FakeLakeRuntime::OnPictureChanged() {
  BuildReflection();
  BuildGeometry();
}

void FakeLakeRuntime::PrepareDevice() {
  using namespace gfx;
  Device* dev = lake_.device();
  if (!dev) return;
  dev->SetTransform(TransformSlot::World, MatrixIdentity());
  dev->SetStates(kLakeStates);
}

void FakeLakeRuntime::SetBumpStates() {
  using namespace gfx;
  Device* dev = lake_.device();
  dev->SetTexture(0, bump_);
  dev->SetTexture(1, reflection_);
  dev->SetStates(kBumpStages + BumpMatrix(0, bumpMatrix_));
}

void FakeLakeRuntime::Advance(float t) {
  waves_.Advance(t, lake_.waveSpeed.Mapped());
  const float a = waves_.phase * 0.5f * 9.0f;
  bumpMatrix_[0] = 0.04f * std::cos(a);
  bumpMatrix_[1] = -0.04f * std::sin(a);
  bumpMatrix_[2] = 0.04f * std::sin(a);
  bumpMatrix_[3] = 0.04f * std::cos(a);
}

void FakeLakeRuntime::Draw() {
  using namespace gfx;
  Device* dev = lake_.device();
  if (!dev) return;
  dev->Clear(clear::kZBuffer, 0, 1.0f);
  const bool ours = effect_ && bump_ && lake_.pictureTexture();
  // Where the picture covers the whole target, the lake covers it below the horizon: the
  // picture is drawn only above.
  const IntRect whole = ViewportRect(dev->GetViewport());
  const int32_t horizon = ours ? HorizonRow(whole) : whole.bottom;
  if (horizon < whole.bottom) {
    dev->SetStates(StateBlock{Render(RenderState::ScissorTestEnable, 1)});
    dev->SetScissorRect({whole.left, whole.top, whole.right, horizon});
  }
  lake_.DS_2D_Light::DrawPicture(false);
  if (horizon < whole.bottom) {
    dev->SetScissorRect(whole);
    dev->SetStates(StateBlock{Render(RenderState::ScissorTestEnable, 0)});
  }
  lake_.SetWorld(MatrixIdentity());
  if (ours) {
    DrawLake(*dev);
    dev->SetStates(kTint);
    dev->SetFvf(fvf::kPositionColor);
    dev->DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, hazeQuad_.data(), sizeof(LakeColorVertex));
    dev->SetStates(kTintDone);
    return;
  }
  // The lake: the reflection at the mirrored coordinates, moved by the turning bump map.
  SetBumpStates();
  if (!bump_) dev->SetStates(kStillMirror);
  dev->SetStates(kLakeMesh);
  lake_.SetWorld(MatrixIdentity());
  dev->SetFvf(fvf::kPositionTex2);
  dev->DrawPrimitiveUp(PrimitiveType::TriangleList, 2, lakeMesh_.data(), sizeof(LakeVertex));
  // The water colour, fading towards the horizon, and the haze above it.
  dev->SetTexture(0, nullptr);
  dev->SetTexture(1, nullptr);
  dev->SetStates(kTint);
  dev->SetFvf(fvf::kPositionColor);
  dev->DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, tintQuad_.data(), sizeof(LakeColorVertex));
  dev->DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, hazeQuad_.data(), sizeof(LakeColorVertex));
  dev->SetStates(kTintDone);
}

int32_t FakeLakeRuntime::HorizonRow(const gfx::IntRect& target) const {
  using namespace gfx;
  const FakeLake2D& l = lake_;
  const float w = static_cast<float>(l.GetWidth()), h = static_cast<float>(l.GetHeight());
  const Matrix wvp = l.context().WorldViewProjection(MatrixIdentity());
  // The picture's corners in the target, as fractions of it (y down).
  auto at = [&](float x, float y) {
    const Vec2 p = Vec2TransformCoord({x, y}, wvp);
    return Vec2{(p.x + 1.0f) * 0.5f, (1.0f - p.y) * 0.5f};
  };
  const Vec2 topLeft = at(0.0f, 0.0f), bottomRight = at(w, h);
  const float left = std::min(topLeft.x, bottomRight.x), right = std::max(topLeft.x, bottomRight.x);
  const float top = std::min(topLeft.y, bottomRight.y), bottom = std::max(topLeft.y, bottomRight.y);
  if (left > 0.0f || right < 1.0f || top > 0.0f || bottom < 1.0f) return target.bottom;  // bars: draw it all
  const float x = std::clamp(l.horizon.Mapped(), 0.0f, 0.5f);
  const float row = static_cast<float>(target.top) + at(0.0f, (1.0f - x) * h).y * static_cast<float>(target.bottom - target.top);
  // A row of overlap, so no gap opens between the picture and the lake.
  return std::clamp(static_cast<int32_t>(std::ceil(row)) + 1, target.top, target.bottom);
}

void FakeLakeRuntime::DrawLake(gfx::Device& dev) {
  using namespace gfx;
  const FakeLake2D& l = lake_;
  const float x = std::clamp(l.horizon.Mapped(), 0.0f, 0.5f);
  const float aspect = l.GetHeight() > 0 ? static_cast<float>(l.GetWidth()) / static_cast<float>(l.GetHeight()) : 1.0f;
  const float near = std::clamp(l.nearTint.Mapped(), 0.0f, 1.0f), far = near * (1.0f - l.tintFade.Mapped());
  const uint32_t colour = l.waterColour.Get();
  const float lakeValues[4] = {1.0f - x, x, aspect, l.waveScale.Mapped()};
  // The slopes turn with the wave clock (the bump matrix's turn) while the map drifts slowly
  // away from the shore.
  const float drift[4] = {waves_.phase * 0.011f, waves_.phase * 0.07f, bumpMatrix_[0] / 0.04f, bumpMatrix_[2] / 0.04f};
  const float water[4] = {static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                          static_cast<float>((colour >> 16) & 0xFF) / 255.0f, 1.0f};
  const float tint[2] = {std::clamp(far, 0.0f, 1.0f), near};
  const uint32_t rows = std::max(1u, l.pictureTexture()->LevelDesc(0).height);
  const float mirrorTop = 1.0f - x - 0.5f / static_cast<float>(rows);
  effect_->SetTechnique("Lake");
  effect_->SetTexture("Picture", l.pictureTexture());
  effect_->SetTexture("Ripples", bump_);
  effect_->SetFloatArray("lake", lakeValues, 4);
  effect_->SetFloatArray("drift", drift, 4);
  effect_->SetFloatArray("water", water, 4);
  effect_->SetFloatArray("tint", tint, 2);
  effect_->SetFloat("mirrorTop", mirrorTop);
  dev.SetFvf(fvf::kPositionTex2);
  DrawEffectPasses(*effect_, [&] {
    dev.DrawPrimitiveUp(PrimitiveType::TriangleList, 2, lakeMesh_.data(), sizeof(LakeVertex));
  });
}

void FakeLakeRuntime::DrawGlowSprite(GlowSprite& sprite, int argument) {
  using namespace gfx;
  Device* dev = lake_.device();
  // The glow's texture repeats; the bump map after it is clamped.
  if (dev) dev->SetStates(Addressing(0, Address::Wrap));
  lake_.DS_2D_Light::DrawGlowSprite(sprite, argument);
  if (dev) dev->SetStates(Addressing(0, Address::Clamp));
}

SL_REGISTER_CLASS(DS_2D_Light, FakeLake2D)

}  // namespace saverloom
