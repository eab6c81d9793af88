// The levels and pans the saver hands to the audio device, in hundredths of a decibel, from
// the 0-100 sliders of the sound descriptions and of the sound settings. Values beyond a
// slider's range are held at the device's limits (-10000..0 for levels, +-10000 for pans).
#pragma once

#include <algorithm>
#include <cstdint>

namespace saverloom {

struct SoundSettings {
  unsigned int volume = 100;  // "SoundVolume", 0-100
  bool muted = false;         // "MuteSound"
};

namespace sound_levels {

constexpr int kMuted = -10000;

constexpr int Level(int64_t millibels) { return static_cast<int>(std::clamp<int64_t>(millibels, -10000, 0)); }
constexpr int Pan(int64_t millibels) { return static_cast<int>(std::clamp<int64_t>(millibels, -10000, 10000)); }
// The 0.4 factor compresses the slider into the top 40 dB; truncated as an integer conversion.
constexpr int64_t Compressed(int64_t value) { return static_cast<int64_t>(static_cast<double>(value) * 0.4); }

}  // namespace sound_levels

// A WAV effect's buffer: v x 50 - 5000 (-50 dB at 0).
constexpr int WavVolume(unsigned int v) { return sound_levels::Level(int64_t{v} * 50 - 5000); }
// A WAV effect's pan: p x 100 - 5000 (0 left, 50 centre, 100 right).
constexpr int WavPan(unsigned int p) { return sound_levels::Pan(int64_t{p} * 100 - 5000); }
// An MP3 effect's player: (v x 100 - 10000) x 0.4 (-40 dB at 0).
constexpr int Mp3Volume(unsigned int v) {
  return sound_levels::Level(sound_levels::Compressed(int64_t{v} * 100 - 10000));
}
// An MP3 effect's balance: (p x 200 - 10000) x 0.4 (-4000 left, +4000 right).
constexpr int Mp3Balance(unsigned int p) {
  return sound_levels::Pan(sound_levels::Compressed(int64_t{p} * 200 - 10000));
}
// The background music: -10000 when muted, else (SoundVolume x 100 - 10000) x 0.4.
constexpr int MusicVolume(const SoundSettings& s) {
  return s.muted ? sound_levels::kMuted : Mp3Volume(s.volume);
}
// The level over every sound effect: -10000 when muted, else (SoundVolume - 100) x 50.
constexpr int EffectsVolume(const SoundSettings& s) {
  return s.muted ? sound_levels::kMuted : sound_levels::Level(int64_t{s.volume} * 50 - 5000);
}

}  // namespace saverloom
