// The pseudo-random generator: a linear congruential generator with fixed constants, so a
// scene replays identically. Each display unit draws from one of its own (its UnitContext's);
// simulations that must replay whatever else draws keep one more. Never rand().
#pragma once

#include <cstdint>

namespace saverloom {

constexpr int kStdRandomMax = 32767;

class Random {
 public:
  // The next number, 0 to 32767.
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }
  // Reseeds the generator (explosions, lightning and rays replay from a stored seed).
  void Seed(uint32_t seed) { state_ = seed; }
  uint32_t State() const { return state_; }
  // a + r / 32767 * (b - a) for one result r, in single precision.
  float Range(float a, float b) { return a + static_cast<float>(Next()) / 32767.0f * (b - a); }
  // r / 32767 for one result r: 0 to 1.
  float Unit() { return static_cast<float>(Next()) / 32767.0f; }

 private:
  uint32_t state_ = 1;  // never seeded at start-up
};

}  // namespace saverloom
