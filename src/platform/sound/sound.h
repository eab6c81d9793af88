// The saver's audio: our stand-in for DirectSound (sound buffers, the level of every effect)
// and DirectShow (one process-wide music player, and the players of MP3 effects), built on
// SDL2_mixer. Levels and pans arrive in hundredths of a decibel, as DirectSound and DirectShow
// take them. Everything is called from the host thread; SDL's audio thread only mixes and
// queues the music player's completion events, which the host polls. Without an audio device
// every object is silent and every call is accepted, so the saver keeps running.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace saverloom::sound {

// --- levels --------------------------------------------------------------------------------

constexpr int kSilence = -10000;  // hundredths of a decibel: nothing is heard
constexpr int kFullLevel = 0;

// Linear gain of a level: 10^(mB / 2000); 0 at kSilence and below, 1 at 0 and above.
float GainFromMillibels(int millibels);

struct StereoGain {
  float left = 1.0f;
  float right = 1.0f;
};
// DirectSound's pan (and DirectShow's balance): the far side is attenuated by |pan|, so
// -10000 is left only, 0 both sides at full level, +10000 right only.
StereoGain PanGains(int pan);

// --- the device ----------------------------------------------------------------------------

// Opens the default audio device, once per process (DirectSound's creation). True when it is
// open; false with LastError() set when there is none. Calling it again is cheap.
bool OpenAudio();
bool AudioAvailable();
// Closes the device: every buffer and the music player fall silent for good, and queued events
// are dropped. For shutdown and tests; OpenAudio may open it again.
void CloseAudio();
// Why the last failing call failed.
const std::string& LastError();

// The level applied on top of every sound buffer (DirectSound's primary buffer volume).
void SetEffectsVolume(int millibels);
int EffectsVolume();

// True when `path` names a regular file (symbolic links followed); never opens it.
bool IsRegularFile(const std::string& path);

// --- sound buffers -------------------------------------------------------------------------

// The format block of a WAV file (WAVEFORMATEX): PCM or IEEE float samples are played.
struct WaveFormat {
  uint16_t formatTag = 1;  // 1 PCM, 3 IEEE float
  uint16_t channels = 1;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraSize = 0;
};
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;

// A decoded sound on its own mixer channel: a DirectSound secondary buffer for a WAV effect,
// or the player an MP3 effect gets instead of its own filter graph. Clones of a description
// share one buffer.
class SoundBuffer {
 public:
  enum class State {
    Stopped,  // never played, or stopped by Stop()
    Playing,
    Ended,    // played once to its end by itself
  };

  // Samples in the given format; null without a device or for a format that cannot play.
  static std::shared_ptr<SoundBuffer> FromWave(const WaveFormat& format, std::span<const uint8_t> samples);
  // A whole encoded file (MP3, Ogg Vorbis, WAV, ...) decoded now; null without a device, for
  // bytes no decoder takes, and above 16 MiB (decoded, that is some hundreds of megabytes).
  static std::shared_ptr<SoundBuffer> FromEncoded(std::span<const uint8_t> bytes);
  // The same from a file, opened read-only and only when it is a regular file.
  static std::shared_ptr<SoundBuffer> FromFile(const std::string& path);

  ~SoundBuffer();
  SoundBuffer(const SoundBuffer&) = delete;
  SoundBuffer& operator=(const SoundBuffer&) = delete;

  // Length of the sound in 100-ns units (DirectShow's time unit).
  int64_t Duration() const;

  // Volume -10000..0 and pan -10000..10000; values beyond are held at the limits. They take
  // effect at once, also while playing.
  void SetVolume(int millibels);
  int Volume() const;
  void SetPan(int pan);
  int Pan() const;

  // Starts from the beginning, once or looping; a playing buffer keeps playing as it is.
  void Play(bool looping);
  // Starts a playing buffer again from its beginning; nothing otherwise.
  void Rewind();
  void Stop();
  State state() const;
  bool IsPlaying() const { return state() == State::Playing; }
  bool IsLooping() const;

  struct Voice;

 private:
  explicit SoundBuffer(std::unique_ptr<Voice> voice);
  static std::shared_ptr<SoundBuffer> Adopt(std::unique_ptr<Voice> voice);
  std::unique_ptr<Voice> voice_;
};

// --- the music player ----------------------------------------------------------------------

// Codes NextEvent() returns.
constexpr int kMusicComplete = 1;  // a track played to its end (EC_COMPLETE)
constexpr int kNoMusicEvent = -1;

// The process-wide background-music player (the background filter graph).
class MusicPlayer {
 public:
  // Opens the player (and the device when needed); from then on a track that ends by itself
  // queues one kMusicComplete event. False without a device.
  bool Open();
  bool IsOpen() const;
  // Plays a whole track from memory; the player keeps its own copy of the bytes.
  bool PlayMemory(std::span<const uint8_t> bytes);
  // Plays a track from a file, opened read-only and only when it is a regular file, and read
  // as it plays, never whole. Both take only the kinds of track that are decoded as they play
  // (WAV, MP3, Ogg Vorbis or Opus, FLAC).
  bool PlayFile(const std::string& path);
  // Plays the current track again from its start.
  void Restart();
  // Stops without queuing an event.
  void Stop();
  bool IsPlaying() const;
  // -10000..0; kept across tracks.
  void SetVolume(int millibels);
  int Volume() const;
  // True while an event is waiting; lock-free, for the host's loop to poll.
  bool HasEvent() const;
  // Takes one waiting event without blocking: its code, or kNoMusicEvent.
  int NextEvent();
  // Stops, frees the track and closes the player; later calls do nothing until Open().
  void Release();
};

MusicPlayer& Music();

}  // namespace saverloom::sound
