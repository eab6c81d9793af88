// Caps on the values of a document that decide how much a unit draws, allocates or simulates.
#pragma once

#include <cstdint>
#include <vector>

namespace saverloom {

// `value` at most `max`; a larger one is reported once per class and field on standard error
// ("TAG: FIELD N limited to MAX") and drawn as `max`.
uint32_t LimitCount(const char* tag, const char* field, uint32_t value, uint32_t max);
// `value` within [lo, hi]; NaN gives `lo`. Reported like LimitCount.
float LimitSize(const char* tag, const char* field, float value, float lo, float hi);

// A slide's effects together do at most this much work, in units of one effect at its class's
// limits: effects each within their limits would otherwise add up without bound.
inline constexpr double kSlideWork = 2.0;
// A slide plays at most this many effects, the first of its list.
inline constexpr uint32_t kMostSlideEffects = 64;

// The share of its limits each of a slide's effects may use, from the shares they ask for
// (`asked`, each 0 to 1): 1 for every effect while the sum is within `budget`; else those that
// ask for less than an equal share of what is left keep 1 and the others share the rest
// equally, as that part of their limits.
std::vector<double> ShareWork(const std::vector<double>& asked, double budget);
// `most` scaled by `part` (1 or more: unchanged), at least 1 where `most` is.
uint32_t ThinCount(uint32_t most, double part);
// The share of a limit `count` takes: 0 to 1.
double WorkOf(double count, double most);

}  // namespace saverloom
