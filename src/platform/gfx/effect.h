// Compiled effects (the ID3DXEffect shape the drawing code uses) in our own text format, since the
// documents' D3DX effect binaries cannot run here. One effect object per effect link is shared
// by all its users (std::shared_ptr): parameter values and the current technique persist
// between users, as the callers rely on.
//
// The format (UTF-8 text, line based; '#' starts a comment line outside GLSL blocks):
//
//   saverloom-effect 1
//   sampler SceneTex MinFilter=Linear MagFilter=Linear AddressU=Clamp AddressV=Clamp
//   technique AsEffect
//     pass P0
//       vertex quad_vs
//       fragment fire_fs
//       state AlphaBlendEnable=True SrcBlend=SrcAlpha DestBlend=InvSrcAlpha CullMode=None
//   glsl quad_vs
//     void main() { gl_Position = saverloom_clip(WorldViewProj * in_position); ... }
//   endglsl
//
// Parameters are the GLSL uniforms of the same names (the names the drawing code sets: "SceneTex",
// "WorldViewProj", "stenght", ...); a uniform's initialiser is its default. Matrices are set
// row-vector as in D3DX and arrive so that `M * v` in GLSL equals HLSL's mul(v, M). Vertex
// shaders see in_position, in_normal, in_color, in_specular and in_texcoord0-3, and must pass
// their Direct3D clip-space position through saverloom_clip(); saverloom_transform is the
// device's world x view x projection, for passes that transform as the fixed-function
// pipeline does. Fragment shaders write frag_color. `vertex` and `fragment` may name several
// glsl blocks, joined in order (shared functions first). A sampler2D uniform is a texture parameter; its `sampler` line gives its filter and
// address states (Direct3D defaults otherwise). Pass states are applied by BeginPass and the
// previous values restored by End, as D3DX does with flags 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/d3dx_math.h"
#include "platform/gfx/device.h"

namespace saverloom::gfx {

class Effect {
 public:
  virtual ~Effect() = default;
  // SetTechnique: false (and the current technique unchanged) for a name the effect lacks.
  virtual bool SetTechnique(const std::string& name) = 0;
  // The current technique's name (the first technique until one is set).
  virtual const std::string& CurrentTechnique() const = 0;
  // Parameter setters; names are case-sensitive and a name the effect lacks sets nothing
  // (false). SetFloat fills the first component; SetFloatArray fills up to the parameter's size.
  virtual bool SetFloat(const std::string& name, float value) = 0;
  virtual bool SetFloatArray(const std::string& name, const float* values, uint32_t count) = 0;
  virtual bool SetMatrix(const std::string& name, const Matrix& m) = 0;
  virtual bool SetTexture(const std::string& name, std::shared_ptr<Texture> texture) = 0;
  // Reads a parameter back (tests, tools); false when the effect lacks it.
  virtual bool GetFloatArray(const std::string& name, std::vector<float>* values) const = 0;
  virtual bool HasParameter(const std::string& name) const = 0;
  // Begin: the pass count of the current technique; saves the states its passes change.
  virtual Result Begin(uint32_t* passes, uint32_t flags = 0) = 0;
  // BeginPass: applies the pass's states and program; draws until EndPass use it.
  virtual Result BeginPass(uint32_t pass) = 0;
  // Makes parameter changes made inside a pass take effect (they also do at the next draw).
  virtual Result CommitChanges() = 0;
  virtual Result EndPass() = 0;
  // End: restores the states saved by Begin.
  virtual Result End() = 0;
  // Around a device reset (OnLostDevice before, OnResetDevice after); Begin fails in between.
  virtual void OnLostDevice() = 0;
  virtual void OnResetDevice() = 0;
};

// True when the bytes are an effect in our format (so the resource table compiles them;
// otherwise it falls back to the built-in effect of the same module and resource number).
bool IsEffectSource(const uint8_t* bytes, size_t size);

// Compiles an effect of our format on the device; null with *error (line number, GLSL log) on failure.
std::shared_ptr<Effect> CreateEffect(Device& device, const uint8_t* bytes, size_t size, std::string* error = nullptr);
inline std::shared_ptr<Effect> CreateEffect(Device& device, const std::string& source, std::string* error = nullptr) {
  return CreateEffect(device, reinterpret_cast<const uint8_t*>(source.data()), source.size(), error);
}

}  // namespace saverloom::gfx
