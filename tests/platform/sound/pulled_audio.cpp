// The test audio device. SDL2 has no driver whose output is pulled, so this executable takes
// SDL_mixer's call to SDL_OpenAudioDevice (a definition here wins over libSDL2's for the
// libraries the executable loads): while a PulledAudio is being opened, the real device is
// opened on the dummy driver with a callback that only writes silence, and SDL_mixer's own
// callback (its music decoder, then the post-mix hook) runs when a test asks for frames.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "platform/sound/sound_test_support.h"

namespace saverloom::sound::test {
namespace {

struct Capture {
  bool wanted = false;  // the next opening is pulled
  SDL_AudioDeviceID device = 0;
  SDL_AudioCallback callback = nullptr;
  void* userdata = nullptr;
  SDL_AudioSpec format{};
};

Capture& Captured() {
  static Capture capture;
  return capture;
}

void SDLCALL Silence(void*, Uint8* stream, int length) { std::memset(stream, 0, static_cast<size_t>(length)); }

using OpenFunction = SDL_AudioDeviceID(SDLCALL*)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);

}  // namespace

PulledAudio::PulledAudio() : driver_("SDL_AUDIODRIVER", "dummy") {
  Captured() = Capture{.wanted = true};
  const SDL_AudioSpec& format = Captured().format;
  opened_ = OpenAudio() && Captured().callback && format.freq == kOutputRate && format.format == AUDIO_S16SYS &&
            format.channels == 2;
  Captured().wanted = false;
}

PulledAudio::~PulledAudio() {
  CloseAudio();
  Captured() = Capture{};
}

void PulledAudio::Render(size_t frames) {
  const Capture& capture = Captured();
  if (!opened_ || !capture.callback) return;
  std::vector<int16_t> chunk;
  while (frames > 0) {
    const size_t now = std::min<size_t>(frames, kChunkFrames);
    chunk.assign(now * 2, 0);
    // Under the device's lock, as SDL's audio thread calls it.
    SDL_LockAudioDevice(capture.device);
    capture.callback(capture.userdata, reinterpret_cast<Uint8*>(chunk.data()), static_cast<int>(now * 4));
    SDL_UnlockAudioDevice(capture.device);
    samples_.insert(samples_.end(), chunk.begin(), chunk.end());
    frames -= now;
  }
}

std::vector<int16_t> PulledAudio::Finish() {
  CloseAudio();
  Captured() = Capture{};
  opened_ = false;
  return samples_;
}

}  // namespace saverloom::sound::test

extern "C" SDL_AudioDeviceID SDLCALL SDL_OpenAudioDevice(const char* device, int iscapture, const SDL_AudioSpec* desired,
                                                         SDL_AudioSpec* obtained, int allowed_changes) {
  static const auto real = reinterpret_cast<saverloom::sound::test::OpenFunction>(dlsym(RTLD_NEXT, "SDL_OpenAudioDevice"));
  auto& capture = saverloom::sound::test::Captured();
  if (!capture.wanted || iscapture || !desired) return real(device, iscapture, desired, obtained, allowed_changes);
  // Exactly the format asked for: the frames a test pulls are the ones SDL_mixer mixes.
  SDL_AudioSpec silent = *desired;
  silent.callback = saverloom::sound::test::Silence;
  silent.userdata = nullptr;
  const SDL_AudioDeviceID id = real(device, iscapture, &silent, obtained, 0);
  if (id == 0) return 0;
  if (obtained) {
    obtained->callback = desired->callback;
    obtained->userdata = desired->userdata;
  }
  capture.device = id;
  capture.callback = desired->callback;
  capture.userdata = desired->userdata;
  capture.format = *desired;
  return id;
}
