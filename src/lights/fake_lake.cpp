#include "lights/fake_lake.h"

#include <algorithm>
#include <cmath>

#include "document/class_registry.h"
#include "media/resource_table.h"
#include "platform/gfx/device.h"
#include "params/param_fields.h"

namespace saverloom {

using gfx::MatrixIdentity;

FakeLake2D::FakeLake2D() : maskId(NewRandomGuid()) {}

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

void FakeLake2D::BuildGeometry() {
  // The lake's share of the height, held to the picture's lower half (the mirror needs as much
  // picture above the horizon as there is lake below it).
  const float x = std::clamp(horizon.Mapped(), 0.0f, 0.5f);
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float top = (1.0f - x) * h;
  const float s = waveScale.Mapped();
  // Horizon-left, bottom-left, bottom-right; horizon-left, bottom-right, horizon-right. A point
  // s below the horizon shows the picture s above it.
  const LakeVertex hl{0, top, 0, 0.01f, 0.01f, 0, 1 - x}, hr{w, top, 0, s, 0.01f, 1, 1 - x};
  const LakeVertex bl{0, h, 0, 0.01f, s, 0, 1 - 2 * x}, br{w, h, 0, s, s, 1, 1 - 2 * x};
  lakeMesh_ = {hl, bl, br, hl, br, hr};
  const uint32_t rgb = ((waterColour.Get() & 0xFF) << 16) | (waterColour.Get() & 0xFF00) | ((waterColour.Get() >> 16) & 0xFF);
  auto alpha = [](float opacity) { return static_cast<uint32_t>(std::clamp(opacity, 0.0f, 1.0f) * 255.0f) << 24; };
  const float nearOpacity = nearTint.Mapped();
  const float horizonOpacity = nearOpacity * (1.0f - tintFade.Mapped());
  // Strip order: left-bottom, left-top, right-bottom, right-top.
  tintQuad_ = {ColorVertex{0, h, 0, alpha(nearOpacity) | rgb}, ColorVertex{0, top, 0, alpha(horizonOpacity) | rgb},
               ColorVertex{w, h, 0, alpha(nearOpacity) | rgb}, ColorVertex{w, top, 0, alpha(horizonOpacity) | rgb}};
  const float hazeTop = top - static_cast<float>(hazeHeight.Get());
  hazeQuad_ = {ColorVertex{0, top, 0, alpha(horizonOpacity) | rgb}, ColorVertex{0, hazeTop, 0, rgb},
               ColorVertex{w, top, 0, alpha(horizonOpacity) | rgb}, ColorVertex{w, hazeTop, 0, rgb}};
}

void FakeLake2D::BuildReflection() {
  reflection_.reset();
  gfx::Device* dev = device();
  const std::shared_ptr<gfx::Texture>& picture = pictureTexture();
  if (!dev || !picture) return;
  const uint32_t side = ReflectionSize(reflectionSizeShift.Get());
  reflection_ = dev->CreateTexture(side, side, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed);
  if (reflection_ && dev->CopySurface(*reflection_->SurfaceLevel(0), *picture->SurfaceLevel(0)) != gfx::Result::Ok) {
    reflection_.reset();
  }
}

void FakeLake2D::AcquireResources() {
  DS_2D_Light::AcquireResources();
  BuildGeometry();
  BuildReflection();
  if (rebuild || !bump_) {
    DS_DocResManager* table = resources();
    bump_ = table ? table->GetBrushTexture(maskId) : nullptr;
    rebuild = false;
  }
}

void FakeLake2D::OnPictureChanged() {
  DS_2D_Light::OnPictureChanged();
  BuildReflection();
  BuildGeometry();
}

void FakeLake2D::PrepareDevice() {
  using namespace gfx;
  DS_2D_Light::PrepareDevice();  // the scene targets; the lake's states follow
  Device* dev = device();
  if (!dev) return;
  dev->SetRenderState(RenderState::ZEnable, 0);
  dev->SetRenderState(RenderState::ZWriteEnable, 0);
  dev->SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::None));
  dev->SetTransform(TransformSlot::World, MatrixIdentity());
  dev->SetRenderState(RenderState::Lighting, 0);
  dev->SetRenderState(RenderState::Ambient, 0xFFFFFFFF);
  dev->SetRenderState(RenderState::DitherEnable, 1);
  dev->SetRenderState(RenderState::SpecularEnable, 0);
  for (uint32_t sampler = 0; sampler < 2; ++sampler) {
    dev->SetSamplerState(sampler, SamplerState::MinFilter, static_cast<uint32_t>(Filter::Linear));
    dev->SetSamplerState(sampler, SamplerState::MagFilter, static_cast<uint32_t>(Filter::Linear));
    dev->SetSamplerState(sampler, SamplerState::AddressU, static_cast<uint32_t>(Address::Mirror));
    dev->SetSamplerState(sampler, SamplerState::AddressV, static_cast<uint32_t>(Address::Mirror));
  }
  dev->SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(Blend::SrcAlpha));
  dev->SetRenderState(RenderState::DestBlend, static_cast<uint32_t>(Blend::InvSrcAlpha));
  // Back to the picture's stage states; the bump states are set for each lake draw.
  dev->SetTextureStageState(0, StageState::TexCoordIndex, 0);
  dev->SetTextureStageState(1, StageState::TexCoordIndex, 1);
  dev->SetTextureStageState(0, StageState::ColorOp, static_cast<uint32_t>(TextureOp::Modulate));
  dev->SetTextureStageState(0, StageState::ColorArg1, arg::kTexture);
  dev->SetTextureStageState(0, StageState::ColorArg2, arg::kDiffuse);
  dev->SetTextureStageState(1, StageState::TextureTransformFlags, ttff::kDisable);
  dev->SetTextureStageState(1, StageState::ColorOp, static_cast<uint32_t>(TextureOp::Disable));
}

void FakeLake2D::SetBumpStates() {
  using namespace gfx;
  Device* dev = device();
  dev->SetTexture(0, bump_);
  dev->SetSamplerState(0, SamplerState::AddressU, static_cast<uint32_t>(Address::Clamp));
  dev->SetSamplerState(0, SamplerState::AddressV, static_cast<uint32_t>(Address::Clamp));
  const StageState matrix[4] = {StageState::BumpEnvMat00, StageState::BumpEnvMat01, StageState::BumpEnvMat10,
                                StageState::BumpEnvMat11};
  for (int i = 0; i < 4; ++i) dev->SetTextureStageState(0, matrix[i], FloatBits(bumpMatrix[i]));
  dev->SetTextureStageState(0, StageState::ColorOp, static_cast<uint32_t>(TextureOp::BumpEnvMap));
  dev->SetTextureStageState(0, StageState::ColorArg1, arg::kTexture);
  dev->SetTextureStageState(0, StageState::ColorArg2, arg::kCurrent);
  dev->SetTexture(1, reflection_);
  dev->SetTextureStageState(1, StageState::ColorOp, static_cast<uint32_t>(TextureOp::SelectArg1));
  dev->SetTextureStageState(1, StageState::ColorArg1, arg::kTexture);
  dev->SetTextureStageState(1, StageState::ColorArg2, arg::kCurrent);
  dev->SetTextureStageState(1, StageState::AlphaOp, static_cast<uint32_t>(TextureOp::Disable));
}

void FakeLake2D::AdvanceCamera(float t) {
  DS_2D_Light::AdvanceCamera(t);
  waveSpeed.Advance(t);
  const float a = waveSpeed.phase * 0.5f * 9.0f;
  bumpMatrix[0] = 0.04f * std::cos(a);
  bumpMatrix[1] = -0.04f * std::sin(a);
  bumpMatrix[2] = 0.04f * std::sin(a);
  bumpMatrix[3] = 0.04f * std::cos(a);
}

void FakeLake2D::DrawPicture(bool) {
  using namespace gfx;
  Device* dev = device();
  if (!dev) return;
  dev->Clear(clear::kZBuffer, 0, 1.0f);
  DS_2D_Light::DrawPicture(false);
  // The lake: the reflection at the mirrored coordinates, moved by the turning bump map.
  SetBumpStates();
  if (!bump_) {
    // Without a bump map the lake is a still mirror: stage 0 passes the colour on untouched.
    dev->SetTextureStageState(0, StageState::ColorOp, static_cast<uint32_t>(TextureOp::SelectArg2));
  }
  dev->SetTextureStageState(0, StageState::TexCoordIndex, 0);
  dev->SetTextureStageState(1, StageState::TexCoordIndex, 1);
  dev->SetRenderState(RenderState::AlphaBlendEnable, 0);
  SetWorld(MatrixIdentity());
  dev->SetFvf(fvf::kPositionTex2);
  dev->DrawPrimitiveUp(PrimitiveType::TriangleList, 2, lakeMesh_.data(), sizeof(LakeVertex));
  // The water colour, fading towards the horizon, and the haze above it.
  dev->SetTexture(0, nullptr);
  dev->SetTexture(1, nullptr);
  dev->SetTextureStageState(1, StageState::ColorOp, static_cast<uint32_t>(TextureOp::Disable));
  dev->SetTextureStageState(0, StageState::ColorOp, static_cast<uint32_t>(TextureOp::SelectArg1));
  dev->SetTextureStageState(0, StageState::ColorArg1, arg::kDiffuse);
  dev->SetTextureStageState(0, StageState::AlphaOp, static_cast<uint32_t>(TextureOp::SelectArg1));
  dev->SetTextureStageState(0, StageState::AlphaArg1, arg::kDiffuse);
  dev->SetRenderState(RenderState::AlphaBlendEnable, 1);
  dev->SetFvf(fvf::kPositionColor);
  dev->DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, tintQuad_.data(), sizeof(ColorVertex));
  dev->DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, hazeQuad_.data(), sizeof(ColorVertex));
  dev->SetRenderState(RenderState::AlphaBlendEnable, 0);
  dev->SetTextureStageState(0, StageState::ColorArg1, arg::kTexture);
  dev->SetTextureStageState(0, StageState::AlphaArg1, arg::kTexture);
  dev->SetTextureStageState(0, StageState::ColorOp, static_cast<uint32_t>(TextureOp::Modulate));
  dev->SetTextureStageState(0, StageState::ColorArg2, arg::kDiffuse);
  dev->SetSamplerState(0, SamplerState::AddressU, static_cast<uint32_t>(Address::Mirror));
  dev->SetSamplerState(0, SamplerState::AddressV, static_cast<uint32_t>(Address::Mirror));
}

void FakeLake2D::DrawGlowSprite(GlowSprite& sprite, int argument) {
  using namespace gfx;
  Device* dev = device();
  if (dev) {
    dev->SetSamplerState(0, SamplerState::AddressU, static_cast<uint32_t>(Address::Wrap));
    dev->SetSamplerState(0, SamplerState::AddressV, static_cast<uint32_t>(Address::Wrap));
  }
  DS_2D_Light::DrawGlowSprite(sprite, argument);
  if (dev) {
    dev->SetSamplerState(0, SamplerState::AddressU, static_cast<uint32_t>(Address::Clamp));
    dev->SetSamplerState(0, SamplerState::AddressV, static_cast<uint32_t>(Address::Clamp));
  }
}

SL_REGISTER_CLASS(DS_2D_Light, FakeLake2D)

}  // namespace saverloom
