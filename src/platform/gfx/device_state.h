// The device's state as data: every render, sampler and stage state, transforms, light,
// material and bindings, with Direct3D 9's defaults. The GL backend keeps one of these as the
// truth (what the caller set) and derives GL calls and the fixed-function key from it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gfx/device.h"

namespace saverloom::gfx {

constexpr uint32_t kSamplerCount = 8;      // samplers 0-7 (the drawing code uses 0-3; effects may bind more)
constexpr uint32_t kStageCount = 8;        // stages accepted; the emulation runs kEmulatedStages
constexpr uint32_t kEmulatedStages = 2;    // stages 0 and 1, as the drawing code uses
constexpr uint32_t kRenderStateSlots = 256;
constexpr uint32_t kSamplerStateSlots = 14;
constexpr uint32_t kStageStateSlots = 33;

struct DeviceState {
  uint32_t render[kRenderStateSlots] = {};
  uint32_t sampler[kSamplerCount][kSamplerStateSlots] = {};
  uint32_t stage[kStageCount][kStageStateSlots] = {};
  Matrix world, view, projection;
  Matrix texture[kStageCount];
  Light light;
  bool light_enabled = false;
  Material material;
  uint32_t fvf = 0;
  Viewport viewport;
  IntRect scissor;

  uint32_t rs(RenderState s) const { return render[static_cast<uint32_t>(s)]; }
  uint32_t ss(uint32_t i, SamplerState s) const { return sampler[i][static_cast<uint32_t>(s)]; }
  uint32_t ts(uint32_t i, StageState s) const { return stage[i][static_cast<uint32_t>(s)]; }

  // Direct3D 9's defaults (the values after CreateDevice and after Reset).
  void SetDefaults(bool has_depth_surface);
};

}  // namespace saverloom::gfx
