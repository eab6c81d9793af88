// The runtime base of the particle generators: the description clone, particle quads in
// vertex slots that only grow, and render targets at the back buffer's size, dropped before a
// device reset and made again on first use.
#pragma once

#include "layers/image_layer.h"
#include "layers/quad_buffers.h"
#include "layers/render_targets.h"
#include "playback/effect_bases.h"

namespace saverloom {

template <class Description>
class GeneratorRuntime : public EffectRuntime<Description> {
 public:
  using EffectRuntime<Description>::EffectRuntime;
  void ReleaseDeviceObjects() override { targets_.Release(); }

 protected:
  SpriteVertex* LockSlots(DS_2D_Light& layer, uint32_t quads) {
    gfx::Device* device = layer.device();
    return device ? slots_.Lock(*device, quads) : nullptr;
  }
  // Target `index` at the back buffer's size (or the given one), made on first use.
  std::shared_ptr<gfx::Texture> Target(DS_2D_Light& layer, uint32_t index, uint32_t width = 0, uint32_t height = 0) {
    gfx::Device* device = layer.device();
    return device ? targets_.Get(*device, index, width, height) : nullptr;
  }
  QuadBuffers slots_;
  RenderTargetSet targets_;
};

}  // namespace saverloom
