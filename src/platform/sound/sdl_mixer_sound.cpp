// The SDL2_mixer backend of the sound contract. SDL_mixer decodes and plays the music stream at
// full level; the post-mix hook then applies the music level to it and mixes every playing sound
// buffer in with its own level and pan, all as float gains, so that levels down to -100 dB keep
// their exact value instead of the mixer's 129 volume steps. The music's finished hook runs on
// the audio thread and only counts.
#include <SDL.h>
#include <SDL_mixer.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

#include "platform/sound/sound.h"

namespace saverloom::sound {

struct SoundBuffer::Voice {
  Mix_Chunk* chunk = nullptr;  // decoded in the output format
  int64_t duration = 0;
  int volume = kFullLevel;
  int pan = 0;
  bool started = false;  // Play() since the last Stop()
  // Shared with the audio thread, under the mixer's lock.
  bool looping = false;
  bool playing = false;
  size_t position = 0;  // the next sample to mix
  float left = 1.0f;
  float right = 1.0f;

  void UpdateGains();
  void ReleaseChunk();
};

namespace {

constexpr int kOutputRate = 44100;
constexpr Uint16 kOutputFormat = AUDIO_S16SYS;
constexpr int kOutputChannels = 2;
constexpr int kOutputBytesPerFrame = 4;  // 16-bit stereo
constexpr int kMixChunkFrames = 1024;    // about 23 ms between mixes

struct MixerState {
  bool open = false;
  std::string lastError;
  int effectsVolume = kFullLevel;
  std::atomic<float> effectsGain{1.0f};
  std::mutex mixing;  // the voices and what the audio thread reads of them
  std::set<SoundBuffer::Voice*> voices;

  bool musicOpen = false;
  Mix_Music* music = nullptr;
  std::vector<uint8_t> musicBytes;  // the memory the current track streams from
  int musicVolume = kFullLevel;
  std::atomic<float> musicGain{1.0f};
  std::atomic<int> pendingEvents{0};
  std::atomic<bool> halting{false};  // our own halts must not look like a finished track
};

// Never destroyed: SDL's audio thread may still read it while the process exits.
MixerState& Mixer() {
  static MixerState* state = new MixerState;
  return *state;
}

void Fail(const std::string& what, const char* why) {
  Mixer().lastError = what + (why && *why ? std::string(": ") + why : std::string());
}

int Clamp(int value, int low, int high) { return std::min(std::max(value, low), high); }

int16_t Scale(int16_t sample, float gain) {
  const long scaled = std::lrint(static_cast<float>(sample) * gain);
  return static_cast<int16_t>(std::clamp<long>(scaled, -32768, 32767));
}

int16_t Add(int16_t into, int16_t sample, float gain) {
  const long sum = into + std::lrint(static_cast<float>(sample) * gain);
  return static_cast<int16_t>(std::clamp<long>(sum, -32768, 32767));
}

// Audio thread, after SDL_mixer wrote the music (at full level) into the stream: the music
// level, then every playing voice at its level and pan times the effects level.
void MixVoices(void*, Uint8* stream, int length) {
  MixerState& state = Mixer();
  auto* out = reinterpret_cast<int16_t*>(stream);
  const size_t samples = static_cast<size_t>(length) / sizeof(int16_t);
  const float music = state.musicGain.load(std::memory_order_relaxed);
  if (music != 1.0f)
    for (size_t i = 0; i < samples; ++i) out[i] = Scale(out[i], music);
  const float master = state.effectsGain.load(std::memory_order_relaxed);
  std::lock_guard lock(state.mixing);
  for (SoundBuffer::Voice* v : state.voices) {
    if (!v->playing || !v->chunk) continue;
    const auto* source = reinterpret_cast<const int16_t*>(v->chunk->abuf);
    const size_t total = v->chunk->alen / kOutputBytesPerFrame * 2;
    const float left = v->left * master, right = v->right * master;
    for (size_t i = 0; i + 1 < samples; i += 2) {
      if (v->position >= total) {
        if (!v->looping || total == 0) break;
        v->position = 0;
      }
      out[i] = Add(out[i], source[v->position], left);
      out[i + 1] = Add(out[i + 1], source[v->position + 1], right);
      v->position += 2;
    }
    if (v->position >= total && !v->looping) v->playing = false;
  }
}

// Audio thread, or inside Mix_HaltMusic on ours.
void OnMusicFinished() {
  MixerState& state = Mixer();
  if (!state.halting.load()) state.pendingEvents.fetch_add(1);
}

void HaltMusicQuietly() {
  MixerState& state = Mixer();
  state.halting = true;
  Mix_HaltMusic();
  state.halting = false;
}

void FreeMusic() {
  MixerState& state = Mixer();
  if (state.music) {
    HaltMusicQuietly();
    Mix_FreeMusic(state.music);
    state.music = nullptr;
  }
  state.musicBytes.clear();
}

// A sound effect is decoded whole into memory (an MP3 to about ten times its size): larger
// encoded sounds are refused.
constexpr uint64_t kMaxSoundBytes = uint64_t{16} << 20;

// Opens only what is a regular file when it is opened: no devices, FIFOs or directories.
SDL_RWops* OpenRegularFile(const std::string& path, uint64_t maxBytes = UINT64_MAX) {
#ifdef _WIN32
  // The path is UTF-8; the file is opened by its wide name and checked once open.
  std::wstring wide(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(), static_cast<int>(wide.size()));
  const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    Fail("not a regular file: " + path, nullptr);
    return nullptr;
  }
  std::FILE* file = _wfopen(wide.c_str(), L"rb");
  if (!file) {
    Fail("cannot open " + path, std::strerror(errno));
    return nullptr;
  }
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  LARGE_INTEGER size{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size)) {
    std::fclose(file);
    Fail("not a regular file: " + path, nullptr);
    return nullptr;
  }
  if (static_cast<uint64_t>(size.QuadPart) > maxBytes) {
    std::fclose(file);
    Fail("larger than " + std::to_string(maxBytes >> 20) + " MiB: " + path, nullptr);
    return nullptr;
  }
#else
  struct stat before {};
  if (path.empty() || ::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) {
    Fail("not a regular file: " + path, nullptr);
    return nullptr;
  }
  // O_NONBLOCK keeps the open itself from waiting should the path have become a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    Fail("cannot open " + path, std::strerror(errno));
    return nullptr;
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != before.st_ino ||
      opened.st_dev != before.st_dev) {
    ::close(fd);
    Fail("not a regular file: " + path, nullptr);
    return nullptr;
  }
  if (static_cast<uint64_t>(opened.st_size) > maxBytes) {
    ::close(fd);
    Fail("larger than " + std::to_string(maxBytes >> 20) + " MiB: " + path, nullptr);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    ::close(fd);
    Fail("cannot open " + path, std::strerror(errno));
    return nullptr;
  }
#endif
  SDL_RWops* rw = SDL_RWFromFP(file, SDL_TRUE);
  if (!rw) {
    std::fclose(file);
    Fail("cannot read " + path, SDL_GetError());
  }
  return rw;
}

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// A minimal RIFF file around the samples, for SDL's WAV reader to convert to the output format.
std::vector<uint8_t> CanonicalWave(const WaveFormat& f, std::span<const uint8_t> samples) {
  const uint32_t formatSize = f.formatTag == kFormatPcm ? 16 : 18;
  const uint32_t dataSize = static_cast<uint32_t>(samples.size());
  std::vector<uint8_t> out;
  out.reserve(28 + formatSize + samples.size());
  PutTag(out, "RIFF");
  Put32(out, 4 + 8 + formatSize + 8 + dataSize);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  Put32(out, formatSize);
  Put16(out, f.formatTag);
  Put16(out, f.channels);
  Put32(out, f.samplesPerSec);
  Put32(out, f.avgBytesPerSec);
  Put16(out, f.blockAlign);
  Put16(out, f.bitsPerSample);
  if (formatSize == 18) Put16(out, 0);
  PutTag(out, "data");
  Put32(out, dataSize);
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}

std::unique_ptr<SoundBuffer::Voice> VoiceFrom(Mix_Chunk* chunk) {
  if (!chunk) return nullptr;
  auto voice = std::make_unique<SoundBuffer::Voice>();
  voice->chunk = chunk;
  const int64_t frames = chunk->alen / kOutputBytesPerFrame;
  voice->duration = frames * 10'000'000 / kOutputRate;
  return voice;
}

std::unique_ptr<SoundBuffer::Voice> LoadVoice(SDL_RWops* rw, const char* what) {
  if (!rw) return nullptr;
  Mix_Chunk* chunk = Mix_LoadWAV_RW(rw, 1);
  if (!chunk) Fail(what, Mix_GetError());
  return VoiceFrom(chunk);
}

}  // namespace

// --- the device ----------------------------------------------------------------------------

namespace {

#ifndef _WIN32
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
#endif

// ALSA writes every failed probe to standard error: on a machine without a sound card, a
// dozen lines each time SDL looks for a device. Its errors are dropped here (SDL loads the
// same library, which keeps one handler per process); the open's own failure says enough.
void QuietAlsa() {
#ifndef _WIN32
  static const bool quiet = [] {
    void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return false;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    auto set = reinterpret_cast<int (*)(Handler)>(::dlsym(alsa, "snd_lib_error_set_handler"));
    return set && set(&IgnoreAlsaError) == 0;  // the library stays loaded with its handler
  }();
  (void)quiet;
#endif
}

}  // namespace

bool OpenAudio() {
  MixerState& state = Mixer();
  if (state.open) return true;
  QuietAlsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    Fail("no audio", SDL_GetError());
    return false;
  }
  Mix_Init(MIX_INIT_MP3 | MIX_INIT_OGG);  // decoders also load on demand; a missing one is no error here
  if (Mix_OpenAudioDevice(kOutputRate, kOutputFormat, kOutputChannels, kMixChunkFrames, nullptr, 0) != 0) {
    Fail("no audio device", Mix_GetError());
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  // Sound buffers are mixed by MixVoices, not on SDL_mixer's channels.
  Mix_AllocateChannels(0);
  Mix_SetPostMix(MixVoices, nullptr);
  state.open = true;
  return true;
}

bool AudioAvailable() { return Mixer().open; }

void CloseAudio() {
  MixerState& state = Mixer();
  if (!state.open) return;
  for (SoundBuffer::Voice* voice : state.voices) voice->ReleaseChunk();
  MusicPlayer& music = Music();
  music.Release();
  Mix_SetPostMix(nullptr, nullptr);
  Mix_CloseAudio();
  Mix_Quit();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  state.open = false;
}

const std::string& LastError() { return Mixer().lastError; }

void SetEffectsVolume(int millibels) {
  MixerState& state = Mixer();
  state.effectsVolume = Clamp(millibels, kSilence, kFullLevel);
  state.effectsGain = GainFromMillibels(state.effectsVolume);
}

int EffectsVolume() { return Mixer().effectsVolume; }

bool IsRegularFile(const std::string& path) {
#ifdef _WIN32
  std::error_code ec;
  const std::u8string utf8(path.begin(), path.end());
  return !path.empty() && std::filesystem::is_regular_file(std::filesystem::path(utf8), ec);
#else
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
#endif
}

// --- sound buffers -------------------------------------------------------------------------

void SoundBuffer::Voice::UpdateGains() {
  const StereoGain pans = PanGains(pan);
  const float level = GainFromMillibels(volume);
  std::lock_guard lock(Mixer().mixing);
  left = level * pans.left;
  right = level * pans.right;
}

void SoundBuffer::Voice::ReleaseChunk() {
  if (!chunk) return;
  {
    std::lock_guard lock(Mixer().mixing);
    playing = false;
  }
  Mix_FreeChunk(chunk);
  chunk = nullptr;
  started = false;
}

SoundBuffer::SoundBuffer(std::unique_ptr<Voice> voice) : voice_(std::move(voice)) {
  std::lock_guard lock(Mixer().mixing);
  Mixer().voices.insert(voice_.get());
}

SoundBuffer::~SoundBuffer() {
  voice_->ReleaseChunk();
  std::lock_guard lock(Mixer().mixing);
  Mixer().voices.erase(voice_.get());
}

std::shared_ptr<SoundBuffer> SoundBuffer::Adopt(std::unique_ptr<Voice> voice) {
  if (!voice) return nullptr;
  return std::shared_ptr<SoundBuffer>(new SoundBuffer(std::move(voice)));
}

std::shared_ptr<SoundBuffer> SoundBuffer::FromWave(const WaveFormat& format, std::span<const uint8_t> samples) {
  if (!Mixer().open) {
    Fail("no audio device", nullptr);
    return nullptr;
  }
  if (format.formatTag != kFormatPcm && format.formatTag != kFormatFloat) {
    Fail("unsupported wave format " + std::to_string(format.formatTag), nullptr);
    return nullptr;
  }
  if (samples.empty() || samples.size() > 0x7FFFFF00u) {
    Fail("no playable wave data", nullptr);
    return nullptr;
  }
  const std::vector<uint8_t> wave = CanonicalWave(format, samples);
  return Adopt(LoadVoice(SDL_RWFromConstMem(wave.data(), static_cast<int>(wave.size())), "unplayable wave data"));
}

std::shared_ptr<SoundBuffer> SoundBuffer::FromEncoded(std::span<const uint8_t> bytes) {
  if (!Mixer().open) {
    Fail("no audio device", nullptr);
    return nullptr;
  }
  if (bytes.empty() || bytes.size() > kMaxSoundBytes) {
    Fail(bytes.empty() ? "no sound data" : "a sound larger than 16 MiB", nullptr);
    return nullptr;
  }
  return Adopt(LoadVoice(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), "undecodable sound"));
}

std::shared_ptr<SoundBuffer> SoundBuffer::FromFile(const std::string& path) {
  if (!Mixer().open) {
    Fail("no audio device", nullptr);
    return nullptr;
  }
  return Adopt(LoadVoice(OpenRegularFile(path, kMaxSoundBytes), ("undecodable sound " + path).c_str()));
}

int64_t SoundBuffer::Duration() const { return voice_->duration; }

void SoundBuffer::SetVolume(int millibels) {
  voice_->volume = Clamp(millibels, kSilence, kFullLevel);
  voice_->UpdateGains();
}
int SoundBuffer::Volume() const { return voice_->volume; }

void SoundBuffer::SetPan(int pan) {
  voice_->pan = Clamp(pan, -10000, 10000);
  voice_->UpdateGains();
}
int SoundBuffer::Pan() const { return voice_->pan; }

void SoundBuffer::Play(bool looping) {
  Voice& v = *voice_;
  if (!v.chunk || state() == State::Playing) return;
  std::lock_guard lock(Mixer().mixing);
  v.position = 0;
  v.looping = looping;
  v.playing = true;
  v.started = true;
}

void SoundBuffer::Rewind() {
  if (state() != State::Playing) return;
  std::lock_guard lock(Mixer().mixing);
  voice_->position = 0;
}

void SoundBuffer::Stop() {
  Voice& v = *voice_;
  std::lock_guard lock(Mixer().mixing);
  v.playing = false;
  v.started = false;
}

SoundBuffer::State SoundBuffer::state() const {
  const Voice& v = *voice_;
  if (!v.chunk || !v.started) return State::Stopped;
  std::lock_guard lock(Mixer().mixing);
  return v.playing ? State::Playing : State::Ended;
}

bool SoundBuffer::IsLooping() const {
  if (!IsPlaying()) return false;
  std::lock_guard lock(Mixer().mixing);
  return voice_->looping;
}

// --- the music player ----------------------------------------------------------------------

MusicPlayer& Music() {
  static MusicPlayer player;
  return player;
}

bool MusicPlayer::Open() {
  MixerState& state = Mixer();
  if (state.musicOpen) return true;
  if (!OpenAudio()) return false;
  Mix_HookMusicFinished(OnMusicFinished);
  Mix_VolumeMusic(MIX_MAX_VOLUME);  // the exact level is applied after the mix
  state.pendingEvents = 0;
  state.musicOpen = true;
  return true;
}

bool MusicPlayer::IsOpen() const { return Mixer().musicOpen; }

namespace {

// The kinds of track SDL_mixer decodes from its source as it plays. Anything else is refused:
// SDL_mixer takes bytes it does not recognise for a module, and its module (and MIDI) decoders
// read the whole source into memory first.
Mix_MusicType StreamedMusicType(SDL_RWops* rw) {
  uint8_t head[36] = {};
  const Sint64 start = SDL_RWtell(rw);
  const size_t n = SDL_RWread(rw, head, 1, sizeof head);
  SDL_RWseek(rw, start, RW_SEEK_SET);
  if (n >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) return MUS_WAV;
  if (n >= 4 && std::memcmp(head, "OggS", 4) == 0)
    return n >= 36 && std::memcmp(head + 28, "OpusHead", 8) == 0 ? MUS_OPUS : MUS_OGG;
  if (n >= 4 && std::memcmp(head, "fLaC", 4) == 0) return MUS_FLAC;
  if (n >= 3 && std::memcmp(head, "ID3", 3) == 0) return MUS_MP3;
  if (n >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0) return MUS_MP3;
  return MUS_NONE;
}

// Loads the current track from rw (which it closes), when it is of a kind that streams.
Mix_Music* LoadStreamedMusic(SDL_RWops* rw) {
  if (!rw) return nullptr;
  const Mix_MusicType type = StreamedMusicType(rw);
  if (type == MUS_NONE) {
    SDL_RWclose(rw);
    Mix_SetError("not a WAV, MP3, Ogg or FLAC track");
    return nullptr;
  }
  return Mix_LoadMUSType_RW(rw, type, 1);
}

bool StartLoadedMusic(const std::string& what) {
  MixerState& state = Mixer();
  if (!state.music) {
    Fail(what, Mix_GetError());
    state.musicBytes.clear();
    return false;
  }
  if (Mix_PlayMusic(state.music, 1) != 0) {
    Fail("cannot play " + what, Mix_GetError());
    return false;
  }
  return true;
}

}  // namespace

bool MusicPlayer::PlayMemory(std::span<const uint8_t> bytes) {
  MixerState& state = Mixer();
  if (!state.musicOpen) {
    Fail("the music player is not open", nullptr);
    return false;
  }
  FreeMusic();
  if (bytes.empty() || bytes.size() > 0x7FFFFFFFu) {
    Fail("no music data", nullptr);
    return false;
  }
  state.musicBytes.assign(bytes.begin(), bytes.end());
  state.music = LoadStreamedMusic(SDL_RWFromConstMem(state.musicBytes.data(), static_cast<int>(state.musicBytes.size())));
  return StartLoadedMusic("undecodable music");
}

bool MusicPlayer::PlayFile(const std::string& path) {
  MixerState& state = Mixer();
  if (!state.musicOpen) {
    Fail("the music player is not open", nullptr);
    return false;
  }
  FreeMusic();
  SDL_RWops* rw = OpenRegularFile(path);
  if (!rw) return false;
  state.music = LoadStreamedMusic(rw);
  return StartLoadedMusic("undecodable music " + path);
}

void MusicPlayer::Restart() {
  MixerState& state = Mixer();
  if (!state.musicOpen || !state.music) return;
  HaltMusicQuietly();
  StartLoadedMusic("music");
}

void MusicPlayer::Stop() {
  if (Mixer().musicOpen && Mixer().music) HaltMusicQuietly();
}

bool MusicPlayer::IsPlaying() const {
  return Mixer().musicOpen && Mixer().music && Mix_PlayingMusic() != 0;
}

void MusicPlayer::SetVolume(int millibels) {
  MixerState& state = Mixer();
  state.musicVolume = Clamp(millibels, kSilence, kFullLevel);
  state.musicGain = GainFromMillibels(state.musicVolume);
}

int MusicPlayer::Volume() const { return Mixer().musicVolume; }

bool MusicPlayer::HasEvent() const { return Mixer().pendingEvents.load() > 0; }

int MusicPlayer::NextEvent() {
  std::atomic<int>& pending = Mixer().pendingEvents;
  int count = pending.load();
  while (count > 0) {
    if (pending.compare_exchange_weak(count, count - 1)) return kMusicComplete;
  }
  return kNoMusicEvent;
}

void MusicPlayer::Release() {
  MixerState& state = Mixer();
  if (!state.musicOpen) return;
  FreeMusic();
  Mix_HookMusicFinished(nullptr);
  state.pendingEvents = 0;
  state.musicOpen = false;
}

}  // namespace saverloom::sound
