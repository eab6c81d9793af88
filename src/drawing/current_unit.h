// TEMPORARY bridge while the families take their unit from their runtime: the unit the host
// selected last. Removed once nothing includes it.
#pragma once

#include "drawing/unit_context.h"
#include "media/resource_table.h"

namespace saverloom {

UnitContext*& CurrentUnit();
inline DS_DocResManager* CurrentResourceTable() { return CurrentUnit() ? CurrentUnit()->resources : nullptr; }
LayerGlobals& CurrentLayerGlobals();

}  // namespace saverloom
