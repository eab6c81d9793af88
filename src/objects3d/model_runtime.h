// The runtime base of the 3D object arrays: the description clone and the model as the image
// layer draws it (one set of mesh buffers, a node per object with its world matrix). The mesh
// buffers are managed and survive device resets.
#pragma once

#include "layers/image_layer.h"
#include "playback/effect_bases.h"

namespace saverloom {

template <class Description>
class ModelArrayRuntime : public EffectRuntime<Description> {
 public:
  using EffectRuntime<Description>::EffectRuntime;

 protected:
  ModelDrawList model_;
};

}  // namespace saverloom
