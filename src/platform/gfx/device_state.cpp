// Direct3D 9's documented default states, set at device creation and after every Reset.
#include "platform/gfx/device_state.h"

namespace saverloom::gfx {

// Brings a DeviceState to its starting values in one call, touching only this object and making no
// graphics calls. It first replaces the whole object with a fresh one, so earlier settings are
// lost and whatever is not named below, such as the viewport and the vertex format, takes its
// member initialiser. It then fills the named render states, the samplers and the texture stages.
// Values are stored as raw 32-bit numbers at the index of their Direct3D state number, where rs,
// ss and ts read them back.
void DeviceState::SetDefaults(bool has_depth_surface) {
  *this = DeviceState{};
  // The state's number is the array index and is not range-checked: BlendOp = 171 is the highest
  // used here and fits in the 256 slots.
  auto set = [this](RenderState s, uint32_t v) { render[static_cast<uint32_t>(s)] = v; };
  // ZENABLE is TRUE when the device was made with an automatic depth surface.
  set(RenderState::ZEnable, has_depth_surface ? 1 : 0);
  set(RenderState::FillMode, static_cast<uint32_t>(Fill::Solid));
  set(RenderState::ShadeMode, static_cast<uint32_t>(Shade::Gouraud));
  set(RenderState::ZWriteEnable, 1);
  set(RenderState::AlphaTestEnable, 0);
  set(RenderState::SrcBlend, static_cast<uint32_t>(Blend::One));
  set(RenderState::DestBlend, static_cast<uint32_t>(Blend::Zero));
  set(RenderState::CullMode, static_cast<uint32_t>(Cull::CounterClockwise));
  set(RenderState::ZFunc, static_cast<uint32_t>(Compare::LessEqual));
  set(RenderState::AlphaRef, 0);
  set(RenderState::AlphaFunc, static_cast<uint32_t>(Compare::Always));
  set(RenderState::DitherEnable, 0);
  set(RenderState::AlphaBlendEnable, 0);
  set(RenderState::SpecularEnable, 0);
  set(RenderState::TextureFactor, 0xFFFFFFFF);
  set(RenderState::Lighting, 1);
  set(RenderState::Ambient, 0);
  set(RenderState::ColorVertex, 1);
  set(RenderState::LocalViewer, 1);
  set(RenderState::NormalizeNormals, 0);
  set(RenderState::DiffuseMaterialSource, static_cast<uint32_t>(MaterialSource::Color1));
  set(RenderState::SpecularMaterialSource, static_cast<uint32_t>(MaterialSource::Color2));
  set(RenderState::AmbientMaterialSource, static_cast<uint32_t>(MaterialSource::Material));
  set(RenderState::EmissiveMaterialSource, static_cast<uint32_t>(MaterialSource::Material));
  set(RenderState::ColorWriteEnable, 0xF);
  set(RenderState::BlendOp, static_cast<uint32_t>(BlendOp::Add));

  for (uint32_t i = 0; i < kSamplerCount; ++i) {
    auto s = [this, i](SamplerState st, uint32_t v) { sampler[i][static_cast<uint32_t>(st)] = v; };
    s(SamplerState::AddressU, static_cast<uint32_t>(Address::Wrap));
    s(SamplerState::AddressV, static_cast<uint32_t>(Address::Wrap));
    s(SamplerState::AddressW, static_cast<uint32_t>(Address::Wrap));
    s(SamplerState::BorderColor, 0);
    s(SamplerState::MagFilter, static_cast<uint32_t>(Filter::Point));
    s(SamplerState::MinFilter, static_cast<uint32_t>(Filter::Point));
    // None for mipmaps means that only the top level is sampled until the caller sets a mip
    // filter.
    s(SamplerState::MipFilter, static_cast<uint32_t>(Filter::None));
    s(SamplerState::MaxAnisotropy, 1);
  }
  for (uint32_t i = 0; i < kStageCount; ++i) {
    auto t = [this, i](StageState st, uint32_t v) { stage[i][static_cast<uint32_t>(st)] = v; };
    // Stage 0 modulates texture and diffuse colour and takes the texture's alpha; the rest are off.
    t(StageState::ColorOp, static_cast<uint32_t>(i == 0 ? TextureOp::Modulate : TextureOp::Disable));
    // Disabled stages get arguments too, so one can be turned on by its operation alone; on stage
    // 0, kCurrent means the diffuse colour, as no stage comes before it.
    t(StageState::ColorArg1, arg::kTexture);
    t(StageState::ColorArg2, arg::kCurrent);
    t(StageState::AlphaOp, static_cast<uint32_t>(i == 0 ? TextureOp::SelectArg1 : TextureOp::Disable));
    t(StageState::AlphaArg1, arg::kTexture);
    t(StageState::AlphaArg2, arg::kCurrent);
    t(StageState::BumpEnvMat00, FloatBits(0));
    t(StageState::BumpEnvMat01, FloatBits(0));
    t(StageState::BumpEnvMat10, FloatBits(0));
    t(StageState::BumpEnvMat11, FloatBits(0));
    // Stage i reads coordinate set i; the zero upper bits mean pass-through.
    t(StageState::TexCoordIndex, i);
    t(StageState::BumpEnvLScale, FloatBits(0));
    t(StageState::BumpEnvLOffset, FloatBits(0));
    t(StageState::TextureTransformFlags, ttff::kDisable);
  }
  // The default material and light are all zero; the light points along +z.
}

}  // namespace saverloom::gfx
