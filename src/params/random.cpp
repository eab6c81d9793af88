/*
 * Hands out one selectable process-wide generator, not owned here; null reselects the default.
 */
#include "params/random.h"

namespace saverloom {

namespace {
Random g_default;
Random* g_selected = &g_default;
}  // namespace

Random& ProcessRandom() { return *g_selected; }
void SelectProcessRandom(Random* random) { g_selected = random ? random : &g_default; }

}  // namespace saverloom
