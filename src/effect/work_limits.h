// Caps on the values of a document that decide how much a unit draws, allocates or simulates.
#pragma once

#include <cstdint>

namespace saverloom {

// `value` at most `max`; a larger one is reported once per class and field on standard error
// ("TAG: FIELD N limited to MAX") and drawn as `max`.
uint32_t LimitCount(const char* tag, const char* field, uint32_t value, uint32_t max);
// `value` within [lo, hi]; NaN gives `lo`. Reported like LimitCount.
float LimitSize(const char* tag, const char* field, float value, float lo, float hi);

}  // namespace saverloom
