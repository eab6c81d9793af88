// Render state as data: a StateBlock is a short list of render, texture-stage and sampler
// states with their values, built once as a named constant and set by one Device::SetStates.
// Blocks join with +; a later entry for the same state wins, as it would set one by one.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "platform/gfx/device_types.h"

namespace saverloom::gfx {

struct StateEntry {
  enum class Kind : uint8_t { Render, Stage, Sampler };
  Kind kind = Kind::Render;
  uint8_t unit = 0;  // the stage or sampler; 0 for render states
  uint32_t state = 0;
  uint32_t value = 0;
  constexpr bool operator==(const StateEntry&) const = default;
};

class StateBlock {
 public:
  static constexpr uint32_t kCapacity = 32;

  constexpr StateBlock() = default;
  constexpr StateBlock(std::initializer_list<StateEntry> entries) {
    for (const StateEntry& e : entries) Push(e);
  }

  constexpr const StateEntry* begin() const { return entries_.data(); }
  constexpr const StateEntry* end() const { return entries_.data() + count_; }
  constexpr uint32_t size() const { return count_; }

  constexpr friend StateBlock operator+(StateBlock a, const StateBlock& b) {
    for (const StateEntry& e : b) a.Push(e);
    return a;
  }

 private:
  constexpr void Push(const StateEntry& e) {
    // Too many entries is a mistake in a constant: it stops the build where it is evaluated.
    if (count_ == kCapacity) throw "StateBlock: too many entries";
    entries_[count_++] = e;
  }
  std::array<StateEntry, kCapacity> entries_{};
  uint32_t count_ = 0;
};

template <class V>
constexpr StateEntry Render(RenderState state, V value) {
  return {StateEntry::Kind::Render, 0, static_cast<uint32_t>(state), static_cast<uint32_t>(value)};
}
template <class V>
constexpr StateEntry Stage(uint32_t stage, StageState state, V value) {
  return {StateEntry::Kind::Stage, static_cast<uint8_t>(stage), static_cast<uint32_t>(state), static_cast<uint32_t>(value)};
}
template <class V>
constexpr StateEntry Sampler(uint32_t sampler, SamplerState state, V value) {
  return {StateEntry::Kind::Sampler, static_cast<uint8_t>(sampler), static_cast<uint32_t>(state), static_cast<uint32_t>(value)};
}

// Blocks the drawing code shares. Stage blocks name the stage's colour (and alpha) setup.
namespace states {

inline constexpr StateBlock kBlendOff{Render(RenderState::AlphaBlendEnable, 0)};
// Blending on with the blend factors as they are.
inline constexpr StateBlock kBlendOn{Render(RenderState::AlphaBlendEnable, 1)};
// Blending on, source alpha over inverse source alpha.
inline constexpr StateBlock kAlphaBlend{Render(RenderState::AlphaBlendEnable, 1),
                                        Render(RenderState::SrcBlend, Blend::SrcAlpha),
                                        Render(RenderState::DestBlend, Blend::InvSrcAlpha)};
inline constexpr StateBlock kCullNone{Render(RenderState::CullMode, Cull::None)};
inline constexpr StateBlock kDepthOff{Render(RenderState::ZEnable, 0)};

// Stage 0 colour and alpha = texture x diffuse.
inline constexpr StateBlock kModulateTexture{
    Stage(0, StageState::ColorOp, TextureOp::Modulate), Stage(0, StageState::ColorArg1, arg::kTexture),
    Stage(0, StageState::ColorArg2, arg::kDiffuse),     Stage(0, StageState::AlphaOp, TextureOp::Modulate),
    Stage(0, StageState::AlphaArg1, arg::kTexture),     Stage(0, StageState::AlphaArg2, arg::kDiffuse)};
// Stage 0 colour and alpha = texture alone.
inline constexpr StateBlock kSelectTexture{
    Stage(0, StageState::ColorOp, TextureOp::SelectArg1), Stage(0, StageState::ColorArg1, arg::kTexture),
    Stage(0, StageState::AlphaOp, TextureOp::SelectArg1), Stage(0, StageState::AlphaArg1, arg::kTexture)};
// Stage 1 off.
inline constexpr StateBlock kStage1Off{Stage(1, StageState::ColorOp, TextureOp::Disable)};

// Sampler s: linear minification and magnification.
constexpr StateBlock LinearFilter(uint32_t s) {
  return {Sampler(s, SamplerState::MinFilter, Filter::Linear), Sampler(s, SamplerState::MagFilter, Filter::Linear)};
}
// Sampler s: the same addressing in u and v.
constexpr StateBlock Addressing(uint32_t s, Address a) {
  return {Sampler(s, SamplerState::AddressU, a), Sampler(s, SamplerState::AddressV, a)};
}

// Stage s: the bump-mapping matrix, entries 00, 01, 10, 11.
constexpr StateBlock BumpMatrix(uint32_t s, const float (&m)[4]) {
  return {Stage(s, StageState::BumpEnvMat00, FloatBits(m[0])), Stage(s, StageState::BumpEnvMat01, FloatBits(m[1])),
          Stage(s, StageState::BumpEnvMat10, FloatBits(m[2])), Stage(s, StageState::BumpEnvMat11, FloatBits(m[3]))};
}

}  // namespace states

}  // namespace saverloom::gfx
