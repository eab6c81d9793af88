// The runtime base of the sprite particle systems: the description clone, the sprite quads
// that only grow, the batch the image layer draws, and render targets (glow passes) that
// are dropped before a device reset and made again on first use.
#pragma once

#include "layers/image_layer.h"
#include "layers/quad_buffers.h"
#include "layers/render_targets.h"
#include "playback/effect_bases.h"

namespace saverloom {

template <class Description>
class SpriteSystemRuntime : public EffectRuntime<Description> {
 public:
  using EffectRuntime<Description>::EffectRuntime;
  void ReleaseDeviceObjects() override { targets_.Release(); }

 protected:
  // Locks room for `count` sprites on the layer's device; null when there is none.
  SpriteVertex* LockSprites(DS_2D_Light& layer, uint32_t count) {
    gfx::Device* device = layer.device();
    return device ? quads_.Lock(*device, count) : nullptr;
  }
  // Unlocks and points the batch at the buffers, with `count` sprites to draw.
  void UnlockSprites(uint32_t count) {
    quads_.Unlock();
    const gfx::Matrix world = batch_.geometry.world;
    batch_.geometry = quads_.geometry();
    batch_.geometry.world = world;
    batch_.spriteCount = count;
  }
  QuadBuffers quads_;
  SpriteBatch batch_;
  RenderTargetSet targets_;
};

}  // namespace saverloom
