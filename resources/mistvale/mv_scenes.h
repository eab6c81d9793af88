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
// The waterfall glen's pool between the rocks, where the rings spread: a grey mask, 0
// (no effect, and no cost) everywhere else.
std::vector<uint8_t> paint_pool_mask(int w, int h);
// Four frames of a distant gull's wing beat side by side (each fw x fh, facing right),
// 8-bit RGBA with soft edges.
std::vector<uint8_t> paint_bird_strip(int fw, int fh);

}  // namespace mv
