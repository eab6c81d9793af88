/*
 * Replays a StateBlock on the device: each entry's kind picks the setter, its raw state number is
 * cast back to that kind's enum, and unit is passed on only for stages and samplers.
 */
#include "platform/gfx/render_states.h"

#include "platform/gfx/device.h"

namespace saverloom::gfx {

void Device::SetStates(const StateBlock& block) {
  for (const StateEntry& e : block) {
    switch (e.kind) {
      case StateEntry::Kind::Render:
        SetRenderState(static_cast<RenderState>(e.state), e.value);
        break;
      case StateEntry::Kind::Stage:
        SetTextureStageState(e.unit, static_cast<StageState>(e.state), e.value);
        break;
      case StateEntry::Kind::Sampler:
        SetSamplerState(e.unit, static_cast<SamplerState>(e.state), e.value);
        break;
    }
  }
}

}  // namespace saverloom::gfx
