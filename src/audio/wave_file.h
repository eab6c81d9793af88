// Reading a WAV file held in memory: its format block and its sample data, found by walking
// the RIFF chunks. Nothing outside the given bytes is ever read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/sound/sound.h"

namespace saverloom {

struct WaveData {
  sound::WaveFormat format;
  // The "data" chunk; a chunk that claims more bytes than the file holds ends with the file.
  std::span<const uint8_t> samples;
};

// The first RIFF chunk of form "WAVE" with both a "fmt " chunk (16 bytes or more) and a
// "data" chunk; nothing when one of them is missing.
std::optional<WaveData> ParseWave(std::span<const uint8_t> bytes);

// Length in hundredths of a second, rounded: floor(size x 100 / average bytes per second + 0.5).
// Nothing for a format that claims no bytes per second (it would divide by zero).
std::optional<unsigned int> WaveHundredths(uint64_t dataSize, uint32_t avgBytesPerSec);

}  // namespace saverloom
