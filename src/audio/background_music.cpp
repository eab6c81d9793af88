#include "audio/background_music.h"

#include "platform/sound/sound.h"

namespace saverloom {

BackgroundMusic::BackgroundMusic(SettingsSource settings) : settings_(std::move(settings)) {
  if (!settings_) settings_ = [] { return SoundSettings{}; };
}

BackgroundMusic::BackgroundMusic(SoundSettings settings)
    : settings_([settings] { return settings; }) {}

bool BackgroundMusic::OpenPlayer() { return sound::Music().Open(); }

// The effects keep the level the settings gave them: setting it to 0 here would be full
// level, and would unmute the effects for the rest of the run after a device reset.
void BackgroundMusic::ReleasePlayer() {
  sound::Music().Stop();
  sound::Music().Release();
}

void BackgroundMusic::Start(Playlist& playlist) {
  playlist_ = &playlist;
  for (auto& file : playlist) file->Prepare();
  position_ = 0;
  PlayNextTrack();
  ApplyEffectsVolume();
}

void BackgroundMusic::PlayNextTrack() {
  if (!playlist_) return;
  if (position_ >= playlist_->size()) {
    if (playlist_->size() == 1) {
      sound::Music().Restart();
      return;
    }
    position_ = 0;
  }
  if (position_ >= playlist_->size()) return;  // no tracks
  // The level first, so that a muted track is never heard for a moment.
  sound::Music().SetVolume(MusicVolume(settings_()));
  (*playlist_)[position_]->Play();
  ++position_;
}

void BackgroundMusic::OnMediaEvent(int code) {
  if (code == sound::kMusicComplete) PlayNextTrack();
}

int BackgroundMusic::HandleMusicEvent() {
  const int code = sound::Music().NextEvent();
  OnMediaEvent(code);
  return code;
}

void BackgroundMusic::ApplyEffectsVolume() {
  if (sound::AudioAvailable()) sound::SetEffectsVolume(EffectsVolume(settings_()));
}

}  // namespace saverloom
