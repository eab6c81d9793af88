/*
 * Holds the selected unit, null until assigned, and falls back to one shared LayerGlobals without
 * it.
 */
#include "drawing/current_unit.h"

namespace saverloom {

UnitContext*& CurrentUnit() {
  static UnitContext* unit = nullptr;
  return unit;
}

LayerGlobals& CurrentLayerGlobals() {
  static LayerGlobals none;
  return CurrentUnit() ? CurrentUnit()->globals : none;
}

}  // namespace saverloom
