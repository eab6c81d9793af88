// The framework's monitor and adapter records as the screen settings and the Display Settings
// dialog see them (settings_values.h), and back.
#pragma once

#include "host/saver_framework.h"
#include "host/settings_values.h"

namespace saverloom::host {

ScreenConfig MakeScreenConfig(const CD3DScreensaver& saver);
// Copies the setting fields (leave black, hardware switch, desired mode, reverse order) back.
void ApplyScreenConfig(const ScreenConfig& config, CD3DScreensaver& saver);

}  // namespace saverloom::host
