// A random generator of the lights' own, for simulations that must replay the same.
#pragma once

#include <cstdint>

namespace saverloom {

// The standard generator's formula in an instance of its own, so that a simulation replays
// the same whatever else draws random numbers.
struct LocalRandom {
  uint32_t state = 1;
  int Next() {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
  }
};

}  // namespace saverloom
