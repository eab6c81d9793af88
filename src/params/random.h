// The program-wide pseudo-random generator: a linear congruential generator
// with fixed constants, so a scene replays identically. Never rand().
#pragma once

#include <cstdint>

namespace saverloom {

constexpr int kStdRandomMax = 32767;

// The next number, 0 to 32767.
int StdRandom();
// Reseeds the generator (explosions, lightning and rays replay from a stored seed).
void SeedStdRandom(uint32_t seed);
uint32_t StdRandomState();
// a + r / 32767 * (b - a) for one result r, in single precision.
float RandomRange(float a, float b);

}  // namespace saverloom
