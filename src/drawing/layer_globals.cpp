/*
 * Keeps one process-wide pointer to the selected layer values; it starts at a built-in default and
 * null selects that again.
 */
#include "drawing/layer_globals.h"

namespace saverloom {

namespace {
LayerGlobals g_defaultGlobals;
LayerGlobals* g_currentGlobals = &g_defaultGlobals;
}  // namespace

LayerGlobals& CurrentLayerGlobals() { return *g_currentGlobals; }

void SelectLayerGlobals(LayerGlobals* globals) { g_currentGlobals = globals ? globals : &g_defaultGlobals; }

}  // namespace saverloom
