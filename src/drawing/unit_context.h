// What one display unit draws with, handed to every effect's creation and reaching its
// advancing and drawing through the runtime and the layer: the unit's device, its resource
// table, its render context (placement, camera, matrices, scene targets), the layer values
// its current slide publishes, its random generator and its show clock. Two monitors are two
// contexts; nothing of a unit is process-wide.
#pragma once

#include "drawing/layer_globals.h"
#include "drawing/render_context.h"
#include "params/random.h"

namespace saverloom {

namespace gfx {
class Device;
}
class DS_DocResManager;

struct UnitContext {
  gfx::Device* device = nullptr;
  DS_DocResManager* resources = nullptr;  // null until the unit's document is loaded
  RenderContext render;
  LayerGlobals globals;
  Random random;
  float showSeconds = 0.0f;  // the show time of the frame being made
  // The share of its work limits the effect being made may use: the show player sets each
  // effect's share of its slide's budget around its creation; 1 is the whole of them.
  double workPart = 1.0;
};

}  // namespace saverloom
