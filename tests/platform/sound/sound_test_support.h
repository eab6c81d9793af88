// Helpers for the sound tests: WAV data made in memory (sines), and the device's output pulled
// frame by frame as 16-bit stereo (pulled_audio.cpp): no test waits for real time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sound/sound.h"
#include "support/test_env.h"

namespace saverloom::sound::test {

constexpr int kOutputRate = 44100;  // the rate the device is opened with

struct Sine {
  double seconds = 0.2;
  int rate = kOutputRate;
  int channels = 1;
  double amplitude = 0.5;  // of full scale
  double frequency = 440.0;
};

inline WaveFormat Pcm16(int rate, int channels) {
  WaveFormat f;
  f.formatTag = kFormatPcm;
  f.channels = static_cast<uint16_t>(channels);
  f.samplesPerSec = static_cast<uint32_t>(rate);
  f.blockAlign = static_cast<uint16_t>(2 * channels);
  f.avgBytesPerSec = f.samplesPerSec * f.blockAlign;
  f.bitsPerSample = 16;
  return f;
}

// 16-bit little-endian samples, every channel the same sine.
inline std::vector<uint8_t> SinePcm16(const Sine& s) {
  const auto frames = static_cast<size_t>(std::lround(s.seconds * s.rate));
  std::vector<uint8_t> out;
  out.reserve(frames * 2 * static_cast<size_t>(s.channels));
  constexpr double kTwoPi = 6.283185307179586;
  for (size_t i = 0; i < frames; ++i) {
    const double v = s.amplitude * 32767.0 * std::sin(kTwoPi * s.frequency * static_cast<double>(i) / s.rate);
    const auto sample = static_cast<int16_t>(std::lround(v));
    for (int c = 0; c < s.channels; ++c) {
      out.push_back(static_cast<uint8_t>(sample & 0xFF));
      out.push_back(static_cast<uint8_t>((sample >> 8) & 0xFF));
    }
  }
  return out;
}

inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// Byte by byte: GCC 12 misreads a range insert into an empty vector as an overflow at -O2.
inline void PutTag(std::vector<uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

// One RIFF chunk: tag, size, body, pad byte for odd sizes.
inline std::vector<uint8_t> Chunk(const char* tag, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> out;
  PutTag(out, tag);
  Put32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2) out.push_back(0);
  return out;
}

inline std::vector<uint8_t> FormatBody(const WaveFormat& f, bool withExtraSize = false) {
  std::vector<uint8_t> out;
  Put16(out, f.formatTag);
  Put16(out, f.channels);
  Put32(out, f.samplesPerSec);
  Put32(out, f.avgBytesPerSec);
  Put16(out, f.blockAlign);
  Put16(out, f.bitsPerSample);
  if (withExtraSize) Put16(out, f.extraSize);
  return out;
}

// "RIFF" size "WAVE" followed by the given chunks.
inline std::vector<uint8_t> Riff(const std::vector<std::vector<uint8_t>>& chunks) {
  std::vector<uint8_t> body;
  PutTag(body, "WAVE");
  for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
  return Chunk("RIFF", body);
}

inline std::vector<uint8_t> SineWav(const Sine& s) {
  return Riff({Chunk("fmt ", FormatBody(Pcm16(s.rate, s.channels))), Chunk("data", SinePcm16(s))});
}

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    saverloom::test::SetEnv(name, value);
  }
  ~ScopedEnv() {
    if (old_) {
      saverloom::test::SetEnv(name_, *old_);
    } else {
      saverloom::test::UnsetEnv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A temporary directory removed (with what is in it) at the end.
class TempDir {
 public:
  TempDir() {
    path_ = saverloom::test::MakeTempDir("saverloom-sound-").string();
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string p = File(name);
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    return p;
  }

 private:
  std::string path_;
};

// Peak levels of a stretch of output, as fractions of full scale.
struct Levels {
  double left = 0.0;
  double right = 0.0;
};

// The device opened with its output pulled: nothing plays until Render() asks for frames,
// which SDL_mixer then mixes exactly as on the audio thread (the music, then the post-mix hook
// with every playing sound buffer). Rendered time is the test's clock. Finish() closes the
// device and returns every frame rendered: interleaved 16-bit stereo at kOutputRate.
class PulledAudio {
 public:
  static constexpr size_t kChunkFrames = 1024;  // what the saver's device asks for at a time

  PulledAudio();
  ~PulledAudio();
  PulledAudio(const PulledAudio&) = delete;
  PulledAudio& operator=(const PulledAudio&) = delete;

  bool opened() const { return opened_; }
  const TempDir& dir() const { return dir_; }

  // Mixes the next `frames` frames, in chunks of at most kChunkFrames.
  void Render(size_t frames);
  void RenderMs(int ms) { Render(static_cast<size_t>(ms) * kOutputRate / 1000); }
  // Mixes chunk by chunk until `done()` holds, for at most `ms` of output; true when it did.
  template <class F>
  bool RenderUntil(F done, int ms) {
    const size_t limit = rendered() + static_cast<size_t>(ms) * kOutputRate / 1000;
    while (!done() && rendered() < limit) Render(kChunkFrames);
    return done();
  }
  size_t rendered() const { return samples_.size() / 2; }
  // The rendered time in seconds, a little past zero from the start (a show's first frame).
  float Now() const { return static_cast<float>(rendered()) / kOutputRate + 0.001f; }

  std::vector<int16_t> Finish();

 private:
  TempDir dir_;
  ScopedEnv driver_;
  bool opened_ = false;
  std::vector<int16_t> samples_;
};

inline size_t FrameCount(const std::vector<int16_t>& samples) { return samples.size() / 2; }

inline Levels Peak(const std::vector<int16_t>& samples, size_t fromFrame = 0, size_t toFrame = SIZE_MAX) {
  Levels peak;
  toFrame = std::min(toFrame, FrameCount(samples));
  for (size_t i = fromFrame; i < toFrame; ++i) {
    peak.left = std::max(peak.left, std::abs(samples[2 * i]) / 32767.0);
    peak.right = std::max(peak.right, std::abs(samples[2 * i + 1]) / 32767.0);
  }
  return peak;
}

// Stretches of sound [first, last) in frames: runs where either side exceeds `threshold` of full
// scale, with gaps shorter than `joinFrames` (a sine's zero crossings, a mix boundary) joined.
inline std::vector<std::pair<size_t, size_t>> SoundRuns(const std::vector<int16_t>& samples, double threshold,
                                                        size_t joinFrames = 441) {
  std::vector<std::pair<size_t, size_t>> runs;
  const double limit = threshold * 32767.0;
  for (size_t i = 0; i < FrameCount(samples); ++i) {
    if (std::abs(samples[2 * i]) <= limit && std::abs(samples[2 * i + 1]) <= limit) continue;
    if (!runs.empty() && i - runs.back().second <= joinFrames) {
      runs.back().second = i + 1;
    } else {
      runs.emplace_back(i, i + 1);
    }
  }
  return runs;
}

inline double Seconds(size_t frames) { return static_cast<double>(frames) / kOutputRate; }

}  // namespace saverloom::sound::test
