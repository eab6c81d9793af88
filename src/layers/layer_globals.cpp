/*
 * Keeps one LayerGlobals for the whole program, built on first use.
 */
#include "layers/layer_globals.h"

namespace saverloom {

LayerGlobals& CurrentLayerGlobals() {
  static LayerGlobals globals;
  return globals;
}

}  // namespace saverloom
