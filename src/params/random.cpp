#include "params/random.h"

namespace saverloom {
namespace {
uint32_t g_state = 1;  // never seeded at start-up
}

int StdRandom() {
  g_state = g_state * 214013u + 2531011u;
  return static_cast<int>((g_state >> 16) & 0x7FFF);
}

void SeedStdRandom(uint32_t seed) { g_state = seed; }
uint32_t StdRandomState() { return g_state; }

float RandomRange(float a, float b) {
  return a + static_cast<float>(StdRandom()) / 32767.0f * (b - a);
}

}  // namespace saverloom
