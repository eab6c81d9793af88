// The base of the 2D lights with a run state of their own: an image layer whose runtime holds,
// besides the layer's, the light's own runtime `Own`, made with the light when its play begins.
#pragma once

#include <memory>

#include "drawing/image_layer.h"
#include "lights/local_random.h"

namespace saverloom {

template <class Own>
struct LightLayerRuntime final : LayerRuntime {
  template <class Light>
  LightLayerRuntime(UnitContext& unit, Light& light) : LayerRuntime(unit), own(light) {}
  Own own;
};

template <class Light, class Own>
class LightLayer : public DS_2D_Light {
 public:
  Own& runtime() const { return static_cast<LightLayerRuntime<Own>&>(run()).own; }

 protected:
  std::unique_ptr<LayerRuntime> CreateRuntime(UnitContext& unit) override {
    return std::make_unique<LightLayerRuntime<Own>>(unit, static_cast<Light&>(*this));
  }
};

}  // namespace saverloom
