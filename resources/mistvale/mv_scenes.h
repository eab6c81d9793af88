// The Mistvale slide pictures and the two utility pictures, painted
// procedurally in linear light.
#pragma once

#include "mv_common.h"

namespace mv {

Image paint_dawn_lake(int w, int h);
Image paint_misty_forest(int w, int h);
Image paint_night_peaks(int w, int h);
Image paint_waterfall_glen(int w, int h);
Image paint_border(int size);            // tileable dark texture
Image paint_default(int w, int h);       // neutral soft gradient

}  // namespace mv
