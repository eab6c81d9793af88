// Drawing the slide's picture through a light's own effect straight into the target, for
// lights that would otherwise copy the scene only to redraw it whole.
#pragma once

#include "drawing/image_layer.h"

namespace saverloom {

// The picture's transforms as the plain layer sets them, and the target cleared unless the
// picture covers it (or keepTarget).
void BeginDirectPicture(DS_2D_Light& layer, bool keepTarget);

}  // namespace saverloom
