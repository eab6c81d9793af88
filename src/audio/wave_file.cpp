/*
 * Finds the format and samples of a WAV image in memory and works out its playing time. ParseWave
 * runs one chunk walk over the top level and a second inside a RIFF chunk. The samples it returns
 * are a view into the caller's bytes, which must outlive them.
 */
#include "audio/wave_file.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace saverloom {
namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  // The casts come before the shifts because a top byte of 0x80 or more would overflow a signed
  // int.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

struct Chunk {
  const uint8_t* id;
  std::span<const uint8_t> body;  // clipped to the enclosing bytes
};

// Calls visit(chunk) for each chunk in `bytes` until it returns true; chunks are padded to even sizes.
template <class F>
bool ForEachChunk(std::span<const uint8_t> bytes, F visit) {
  size_t at = 0;
  // `at` stays below the size after a step, so this subtraction cannot wrap.
  while (bytes.size() - at >= 8) {
    const uint8_t* header = bytes.data() + at;
    const uint64_t size = Get32(header + 4);
    const size_t left = bytes.size() - at - 8;
    const size_t body = size < left ? static_cast<size_t>(size) : left;
    if (visit(Chunk{header, bytes.subspan(at + 8, body)})) return true;
    // Steps by the claimed size, in 64 bits so that a huge claim cannot wrap. A body of 5 bytes
    // advances 8 + 5 + 1 = 14.
    const uint64_t next = uint64_t{at} + 8 + size + (size & 1);
    if (next >= bytes.size()) break;
    at = static_cast<size_t>(next);
  }
  return false;
}

bool Is(const uint8_t* id, const char* tag) { return std::memcmp(id, tag, 4) == 0; }

}  // namespace

std::optional<WaveData> ParseWave(std::span<const uint8_t> bytes) {
  std::optional<WaveData> found;
  ForEachChunk(bytes, [&](const Chunk& riff) {
    if (!Is(riff.id, "RIFF") || riff.body.size() < 4 || !Is(riff.body.data(), "WAVE")) return false;
    std::optional<sound::WaveFormat> format;
    std::optional<std::span<const uint8_t>> samples;
    ForEachChunk(riff.body.subspan(4), [&](const Chunk& chunk) {
      if (!format && Is(chunk.id, "fmt ") && chunk.body.size() >= 16) {
        const uint8_t* p = chunk.body.data();
        sound::WaveFormat f;
        f.formatTag = Get16(p);
        f.channels = Get16(p + 2);
        f.samplesPerSec = Get32(p + 4);
        f.avgBytesPerSec = Get32(p + 8);
        f.blockAlign = Get16(p + 12);
        f.bitsPerSample = Get16(p + 14);
        f.extraSize = chunk.body.size() >= 18 ? Get16(p + 16) : 0;
        format = f;
      } else if (!samples && Is(chunk.id, "data")) {
        samples = chunk.body;
      }
      // Ends the walk once both are found, in either order.
      return format && samples;
    });
    // False sends the outer walk on to the next top-level chunk.
    if (!format || !samples) return false;
    found = WaveData{*format, *samples};
    return true;
  });
  return found;
}

std::optional<unsigned int> WaveHundredths(uint64_t dataSize, uint32_t avgBytesPerSec) {
  if (avgBytesPerSec == 0) return std::nullopt;
  const double hundredths = std::floor(static_cast<double>(dataSize) * 100.0 / avgBytesPerSec + 0.5);
  // Clamped before the cast, since converting an out-of-range double is undefined.
  if (hundredths > std::numeric_limits<unsigned int>::max()) return std::numeric_limits<unsigned int>::max();
  return static_cast<unsigned int>(hundredths);
}

}  // namespace saverloom
