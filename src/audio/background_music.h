// A display unit's background music: its slide show's audio files played one after another
// on the process-wide music player, the next one on every playback-complete event; one file
// repeats, several start again from the first after the last. The sound settings are read
// each time a track starts.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "audio/audio_file.h"
#include "audio/sound_levels.h"

namespace saverloom {

class BackgroundMusic {
 public:
  using Playlist = std::vector<std::unique_ptr<DS_AudioFile>>;
  // Gives "SoundVolume" (0-100) and "MuteSound" when asked.
  using SettingsSource = std::function<SoundSettings()>;

  explicit BackgroundMusic(SettingsSource settings);
  explicit BackgroundMusic(SoundSettings settings = {});

  // Opens the music player at start-up (full-screen and windowed modes); false without a device.
  static bool OpenPlayer();
  // Stops the music and closes the player, which stays closed (device reset, shutdown).
  static void ReleasePlayer();

  // At the unit's scene load: prepares every file, plays the first and sets the effects' level.
  // The playlist must outlive this object.
  void Start(Playlist& playlist);
  // The next track (see the class comment), with the music level from the settings.
  void PlayNextTrack();
  // An event of the music player; 1 (playback complete) plays the next track.
  void OnMediaEvent(int code);
  // Takes one waiting event of the music player and handles it; its code, or -1 when none.
  int HandleMusicEvent();
  // The level over every sound effect, from the settings.
  void ApplyEffectsVolume();

  // Index of the next track to play; the playlist's size when at its end.
  size_t playlistPosition() const { return position_; }

 private:
  SettingsSource settings_;
  Playlist* playlist_ = nullptr;
  size_t position_ = 0;
};

}  // namespace saverloom
