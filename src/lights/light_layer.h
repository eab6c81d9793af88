// The base of the 2D lights: an image layer that draws the picture its own way and owns
// render targets of its own, dropped before a device reset with the layer's scene targets and
// made again the next time it draws.
#pragma once

#include <cstdint>
#include <memory>

#include "drawing/image_layer.h"
#include "drawing/render_targets.h"
#include "lights/local_random.h"

namespace saverloom {

// A 2D light's run state and the drawing that uses it live in a runtime of the light's own,
// made the first time the light is used; the light itself keeps its stored fields.
template <class Runtime, class Light>
Runtime& RuntimeOf(std::unique_ptr<Runtime>& slot, Light& light) {
  if (!slot) slot = std::make_unique<Runtime>(light);
  return *slot;
}

class LightLayer : public DS_2D_Light {
 public:
  void ReleaseTargets() override {
    DS_2D_Light::ReleaseTargets();
    targets_.Release();
  }

 protected:
  // Target `index` at width x height (0: the back buffer's size), made on first use.
  std::shared_ptr<gfx::Texture> Target(uint32_t index, uint32_t width = 0, uint32_t height = 0) {
    gfx::Device* dev = device();
    return dev ? targets_.Get(*dev, index, width, height) : nullptr;
  }
  RenderTargetSet targets_;
};

}  // namespace saverloom
