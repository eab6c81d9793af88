/*
 * Checks the sound layer by what it puts out: levels, lengths, states and events of sound buffers
 * and of the music player. Most device tests open a PulledAudio, start sounds, and ask for frames,
 * since playback moves on only as frames are rendered. Finish() then closes the device and hands
 * over all samples, which are measured as peaks and as runs of sound. The effects level and the
 * Music() player are shared by the whole process, so tests that change a level set it back to
 * kFullLevel. The last tests cover a closed device and one that cannot be opened.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/sound/sound_test_support.h"

namespace saverloom::sound {
namespace {

using test::PulledAudio;
using test::Levels;
using test::Sine;

// Peak of a sine of amplitude `amplitude` heard at `gain`: within 3 % and two steps of 16 bits.
void ExpectLevel(double measured, double amplitude, double gain, const std::string& what) {
  // For amplitude 0.5 and gain 0.1 this is 0.05, give or take 0.0015 for the 3 % and 0.00006 for
  // the two steps. At gain 0 only the two steps are left, so muted output has to be practically
  // silent.
  const double expected = amplitude * gain;
  EXPECT_NEAR(measured, expected, expected * 0.03 + 2.0 / 32767.0) << what;
}

TEST(SoundLevels, MillibelsBecomeLinearGains) {
  struct Case {
    int millibels;
    float gain;
  };
  // The gain is 10^(millibels / 2000): -600 gives 10^-0.3 = 0.5012. The scale ends at -10000,
  // which is exactly 0 although the formula would give 0.00001, while -9999 still follows the
  // formula. Values above 0 are held at full level.
  const Case cases[] = {{0, 1.0f},        {-600, 0.5012f},  {-2000, 0.1f},   {-4000, 0.01f},
                        {-5000, 0.003162f}, {-9999, 1.00115e-5f}, {-10000, 0.0f},  {-20000, 0.0f},
                        {300, 1.0f}};
  for (const Case& c : cases) {
    EXPECT_NEAR(GainFromMillibels(c.millibels), c.gain, c.gain * 1e-3f + 1e-9f) << c.millibels;
  }
}

TEST(SoundLevels, PanAttenuatesTheFarSide) {
  struct Case {
    int pan;
    float left, right;
  };
  // The sign names the side that stays at full level: negative is left, positive is right. The
  // other side is lowered by the pan's size in millibels, so -5000 leaves the right at 10^-2.5 =
  // 0.003162.
  const Case cases[] = {{0, 1.0f, 1.0f},          {-10000, 1.0f, 0.0f},    {10000, 0.0f, 1.0f},
                        {-5000, 1.0f, 0.003162f}, {5000, 0.003162f, 1.0f}, {-2000, 1.0f, 0.1f},
                        {4000, 0.01f, 1.0f}};
  for (const Case& c : cases) {
    const StereoGain g = PanGains(c.pan);
    EXPECT_NEAR(g.left, c.left, 1e-5f) << c.pan;
    EXPECT_NEAR(g.right, c.right, 1e-5f) << c.pan;
  }
}

// Plays a sine once on a fresh device and returns the output's peak levels.
Levels PlayOnce(int volume, int pan, int effectsVolume, double amplitude = 0.5) {
  PulledAudio audio;
  if (!audio.opened()) {
    // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is recorded
    // and empty levels go back to the caller.
    ADD_FAILURE() << "pulled audio: " << LastError();
    return {};
  }
  SetEffectsVolume(effectsVolume);
  auto buffer = SoundBuffer::FromWave(test::Pcm16(test::kOutputRate, 1),
                                      test::SinePcm16({.seconds = 0.12, .amplitude = amplitude}));
  if (!buffer) {
    ADD_FAILURE() << LastError();
    return {};
  }
  buffer->SetVolume(volume);
  buffer->SetPan(pan);
  // The getters return the held value, not the one passed in: volume 500 reads back as 0 and pan
  // 20000 as 10000.
  EXPECT_EQ(buffer->Volume(), std::clamp(volume, -10000, 0));
  EXPECT_EQ(buffer->Pan(), std::clamp(pan, -10000, 10000));
  buffer->Play(false);
  EXPECT_TRUE(buffer->IsPlaying());
  // The state turns to Ended only while frames are rendered, so the wait has to drive the device
  // itself.
  EXPECT_TRUE(audio.RenderUntil([&] { return buffer->state() == SoundBuffer::State::Ended; }, 2000));
  const auto samples = audio.Finish();
  // The effects level outlives the device, and without this the next test would play at the level
  // of this case.
  SetEffectsVolume(kFullLevel);
  return test::Peak(samples);
}

TEST(DeviceSound, BufferLevelsFollowVolumePanAndTheEffectsLevel) {
  struct Case {
    int volume, pan, effects;
    double left, right;
  };
  // Volume, pan and effects level add up in millibels, which multiplies their gains. For {-600,
  // 2000, -2000} the right side gets -2600, or 10^-1.3 = 0.050119, and the left another -2000 from
  // the pan, -4600 in all, or 0.0050119.
  const Case cases[] = {
      {0, 0, 0, 1.0, 1.0},
      {-2000, 0, 0, 0.1, 0.1},
      {-5000, 0, 0, 0.0031623, 0.0031623},  // a WAV effect's volume 0
      {-10000, 0, 0, 0.0, 0.0},
      {0, -10000, 0, 1.0, 0.0},
      {0, 10000, 0, 0.0, 1.0},
      {0, -5000, 0, 1.0, 0.0031623},  // pan 0 of a WAV effect: left side
      {0, 5000, 0, 0.0031623, 1.0},   // pan 100: right side
      {-600, 2000, -2000, 0.0050119, 0.050119},
      {0, 0, -10000, 0.0, 0.0},  // muted
      {500, 20000, 0, 0.0, 1.0},  // beyond the limits: held there
  };
  for (const Case& c : cases) {
    const std::string what = "volume " + std::to_string(c.volume) + " pan " + std::to_string(c.pan) +
                             " effects " + std::to_string(c.effects);
    const Levels peak = PlayOnce(c.volume, c.pan, c.effects);
    ExpectLevel(peak.left, 0.5, c.left, what + " left");
    ExpectLevel(peak.right, 0.5, c.right, what + " right");
  }
}

TEST(DeviceSound, LoopsUntilStoppedAndPlaysOnceOtherwise) {
  PulledAudio audio;
  ASSERT_TRUE(audio.opened()) << LastError();
  auto buffer = SoundBuffer::FromWave(test::Pcm16(test::kOutputRate, 1), test::SinePcm16({.seconds = 0.05}));
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->state(), SoundBuffer::State::Stopped);
  EXPECT_NEAR(buffer->Duration(), 500'000, 300);  // 100-ns units

  buffer->Play(true);
  // Five times the sound's 0.05 s, so it can still be playing only if it loops.
  audio.RenderMs(250);
  EXPECT_TRUE(buffer->IsPlaying());
  EXPECT_TRUE(buffer->IsLooping());
  buffer->Play(false);  // already playing: goes on looping
  EXPECT_TRUE(buffer->IsLooping());
  buffer->Stop();
  EXPECT_EQ(buffer->state(), SoundBuffer::State::Stopped);
  EXPECT_FALSE(buffer->IsLooping());
  buffer->Rewind();  // not playing: nothing starts
  EXPECT_EQ(buffer->state(), SoundBuffer::State::Stopped);

  // Silence between the two plays, so that they come out as separate runs. The last check wants
  // more than 0.1 s of it.
  audio.RenderMs(150);
  buffer->Play(false);
  EXPECT_FALSE(buffer->IsLooping());
  // A sound that runs out is Ended, while one halted by Stop() is Stopped.
  EXPECT_TRUE(audio.RenderUntil([&] { return buffer->state() == SoundBuffer::State::Ended; }, 1000));
  audio.RenderMs(100);
  const auto samples = audio.Finish();

  const auto runs = test::SoundRuns(samples, 0.05);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_GT(test::Seconds(runs[0].second - runs[0].first), 0.15);  // well past one 0.05 s loop
  EXPECT_NEAR(test::Seconds(runs[1].second - runs[1].first), 0.05, 0.01);
  EXPECT_GT(test::Seconds(runs[1].first - runs[0].second), 0.1);
}

TEST(DeviceSound, RewindStartsAPlayingBufferAgain) {
  PulledAudio audio;
  ASSERT_TRUE(audio.opened()) << LastError();
  auto buffer = SoundBuffer::FromWave(test::Pcm16(test::kOutputRate, 1), test::SinePcm16({.seconds = 0.2}));
  ASSERT_TRUE(buffer);
  buffer->Play(false);
  // The sound is stopped short at 0.12 s of its 0.2 s. Rewinding leaves no gap, so one run of
  // about 0.32 s is expected, where playing on without a rewind would give 0.2 s.
  audio.RenderMs(120);
  buffer->Rewind();
  EXPECT_TRUE(buffer->IsPlaying());
  EXPECT_TRUE(audio.RenderUntil([&] { return buffer->state() == SoundBuffer::State::Ended; }, 1000));
  audio.RenderMs(50);
  const auto runs = test::SoundRuns(audio.Finish(), 0.05);
  ASSERT_EQ(runs.size(), 1u);
  // Played 0.12 s, then the whole 0.2 s again.
  EXPECT_GT(test::Seconds(runs[0].second - runs[0].first), 0.28);
}

TEST(DeviceSound, RefusesWhatCannotPlay) {
  // A device must be open here: without one FromWave() returns null for good input too, and the
  // refusals would prove nothing.
  PulledAudio audio;
  ASSERT_TRUE(audio.opened()) << LastError();
  const std::vector<uint8_t> pcm = test::SinePcm16({.seconds = 0.05});
  struct Case {
    const char* what;
    WaveFormat format;
    std::vector<uint8_t> samples;
  };
  // Each format starts as valid 16-bit mono and has one field spoiled, so a refusal can be traced
  // to that field. The last case has a valid format but no samples.
  WaveFormat adpcm = test::Pcm16(22050, 1);
  adpcm.formatTag = 2;
  WaveFormat noChannels = test::Pcm16(22050, 1);
  noChannels.channels = 0;
  WaveFormat noRate = test::Pcm16(22050, 1);
  noRate.samplesPerSec = 0;
  WaveFormat oddBits = test::Pcm16(22050, 1);
  oddBits.bitsPerSample = 12;
  const Case cases[] = {{"ADPCM", adpcm, pcm},
                        {"no channels", noChannels, pcm},
                        {"no rate", noRate, pcm},
                        {"12-bit", oddBits, pcm},
                        {"no samples", test::Pcm16(22050, 1), {}}};
  for (const Case& c : cases) {
    EXPECT_EQ(SoundBuffer::FromWave(c.format, c.samples), nullptr) << c.what;
    EXPECT_FALSE(LastError().empty()) << c.what;
  }
  const std::vector<uint8_t> garbage(4000, 0x5A);
  EXPECT_EQ(SoundBuffer::FromEncoded(garbage), nullptr);
  EXPECT_EQ(SoundBuffer::FromEncoded({}), nullptr);
}

TEST(DeviceSound, DecodedSoundsKnowTheirLength) {
  PulledAudio audio;
  ASSERT_TRUE(audio.opened()) << LastError();
  struct Case {
    Sine sine;
    int64_t duration;  // 100-ns units
  };
  // The length is that of the source whatever its rate or channel count: 1 s at 8000 Hz is
  // 10,000,000 units. The tolerance of 1000 units is 0.1 ms.
  const Case cases[] = {{{.seconds = 2.9}, 29'000'000},
                        {{.seconds = 0.5, .rate = 22050, .channels = 2}, 5'000'000},
                        {{.seconds = 1.0, .rate = 8000}, 10'000'000}};
  for (const Case& c : cases) {
    auto decoded = SoundBuffer::FromEncoded(test::SineWav(c.sine));
    ASSERT_TRUE(decoded) << LastError();
    EXPECT_NEAR(decoded->Duration(), c.duration, 1000) << c.sine.seconds << " s at " << c.sine.rate;
  }
  // A float format plays too.
  WaveFormat floats = test::Pcm16(test::kOutputRate, 1);
  // The fields have to agree with each other: one channel of 32 bits makes a 4-byte frame, and the
  // bytes per second are the rate times 4. The 4410 frames below last 0.1 s, or 1,000,000 units.
  floats.formatTag = kFormatFloat;
  floats.bitsPerSample = 32;
  floats.blockAlign = 4;
  floats.avgBytesPerSec = test::kOutputRate * 4;
  std::vector<uint8_t> samples(4 * 4410, 0);
  auto buffer = SoundBuffer::FromWave(floats, samples);
  ASSERT_TRUE(buffer) << LastError();
  EXPECT_NEAR(buffer->Duration(), 1'000'000, 1000);
}

// --- files ---------------------------------------------------------------------------------

TEST(DeviceSound, OnlyRegularFilesAreOpened) {
  PulledAudio audio;
  ASSERT_TRUE(audio.opened()) << LastError();
  ASSERT_TRUE(Music().Open());
  const test::TempDir& dir = audio.dir();
  const std::string track = dir.Write("track.wav", test::SineWav({.seconds = 0.05}));
  std::filesystem::create_symlink(track, dir.File("link.wav"));
  std::filesystem::create_directory(dir.File("folder.wav"));
  ASSERT_EQ(::mkfifo(dir.File("pipe.wav").c_str(), 0600), 0);
  struct Case {
    std::string path;
    bool plays;
  };
  // What counts is where a path leads: a link to a regular file plays, while a folder, a pipe and
  // a device do not. /dev/zero would never come to an end for a reader.
  const Case cases[] = {{track, true},
                        {dir.File("link.wav"), true},
                        {dir.File("folder.wav"), false},
                        {dir.File("pipe.wav"), false},  // would block a reader
                        {dir.File("missing.wav"), false},
                        {"/dev/zero", false},
                        {"", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsRegularFile(c.path), c.plays) << c.path;
    EXPECT_EQ(SoundBuffer::FromFile(c.path) != nullptr, c.plays) << c.path;
    EXPECT_EQ(Music().PlayFile(c.path), c.plays) << c.path;
    EXPECT_EQ(Music().IsPlaying(), c.plays) << c.path;
    // Otherwise a track still playing from this case would make IsPlaying() true in the next.
    Music().Stop();
  }
  Music().Release();
}

// A file of `size` bytes that starts with `head` and holds no data blocks after it.
std::string SparseFile(const test::TempDir& dir, const std::string& name, const std::vector<uint8_t>& head, off_t size) {
  const std::string path = dir.Write(name, head);
  // Growing a file with truncate leaves a hole that reads as zeros, so the size is reached without
  // writing the bytes.
  if (::truncate(path.c_str(), size) != 0) ADD_FAILURE() << "truncate " << path;
  return path;
}

// The address space may grow by at most `headroom` bytes from here on.
void LimitAddressSpace(size_t headroom) {
  // VmSize is the process's present address space in KiB. With 204800 there and a headroom of 256
  // MiB, the limit becomes 209715200 + 268435456 bytes.
  std::ifstream status("/proc/self/status");
  std::string line;
  size_t kib = 0;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) kib = std::strtoull(line.c_str() + 7, nullptr, 10);
  rlimit limit{};
  // Lowering the hard limit as well means an ordinary process cannot raise it again, so this is
  // called only in a child process that is about to exit.
  limit.rlim_cur = limit.rlim_max = kib * 1024 + headroom;
  if (kib == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
}

TEST(DeviceMusic, TracksFromFilesAreReadAsTheyPlayAndOtherKindsAreRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 2 GiB files that take no disk: a WAV whose data chunk claims them all, and zeros, which
  // SDL_mixer would take for a module and read whole.
  test::TempDir dir;
  constexpr off_t kTwoGiB = off_t{2} << 30;
  std::vector<uint8_t> wav = test::SineWav({.seconds = 0.5});
  // The size claimed has to fit in the file after the 44-byte header: 44 + 2147483584 is 20 bytes
  // short of 2 GiB. The loop below stores it with the low byte first, as C0 FF FF 7F.
  const uint32_t dataSize = static_cast<uint32_t>(kTwoGiB - 64);
  for (int i = 0; i < 4; ++i) wav[40 + i] = static_cast<uint8_t>(dataSize >> (8 * i));  // the data chunk's size
  const std::string longWav = SparseFile(dir, "long.wav", wav, kTwoGiB);
  const std::string zeros = SparseFile(dir, "zeros.mp3", {}, kTwoGiB);
  struct Case {
    std::string path;
    bool plays;
  } cases[] = {{longWav, true}, {zeros, false}};
  for (const Case& c : cases) {
    // The child takes the address space limit, so the other tests keep theirs. The limit is set
    // after the device and player are open and leaves 256 MiB, far too little to hold a 2 GiB
    // file. Exit code 0 is success; 1 is a wrong playing state, 3 a limit that could not be set, 4
    // a device or player that did not open, and 5 a sound effect accepted or refused for another
    // reason.
    EXPECT_EXIT(
        {
          PulledAudio audio;
          if (!audio.opened() || !Music().Open()) std::_Exit(4);
          LimitAddressSpace(size_t{256} << 20);
          const bool played = Music().PlayFile(c.path);
          if (played) audio.RenderMs(100);  // a few mixes read on from the file
          const bool right = played == c.plays && Music().IsPlaying() == c.plays;
          // A sound effect is decoded whole: a file this large is refused before it is read.
          if (SoundBuffer::FromFile(c.path) || LastError().find("larger than 16 MiB") == std::string::npos) std::_Exit(5);
          std::_Exit(right ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.path;
  }
}

// --- the music player ----------------------------------------------------------------------

TEST(DeviceMusic, ACompletedTrackQueuesOneEventAndStoppingNone) {
  PulledAudio audio;
  ASSERT_TRUE(audio.opened()) << LastError();
  MusicPlayer& music = Music();
  ASSERT_TRUE(music.Open());
  EXPECT_EQ(music.NextEvent(), kNoMusicEvent);

  ASSERT_TRUE(music.PlayMemory(test::SineWav({.seconds = 0.3})));
  EXPECT_TRUE(music.IsPlaying());
  audio.RenderMs(60);
  music.Stop();  // stopped by us: no event
  EXPECT_FALSE(music.IsPlaying());
  audio.RenderMs(50);
  EXPECT_FALSE(music.HasEvent());

  // Stop() keeps the track loaded, so it can be restarted. Reading the event below takes it off
  // the queue, and the second read finds none.
  music.Restart();  // from its start, to its end
  EXPECT_TRUE(music.IsPlaying());
  ASSERT_TRUE(audio.RenderUntil([&] { return music.HasEvent(); }, 2000));
  EXPECT_FALSE(music.IsPlaying());
  EXPECT_EQ(music.NextEvent(), kMusicComplete);
  EXPECT_EQ(music.NextEvent(), kNoMusicEvent);
  audio.RenderMs(50);

  // A new track replaces a playing one without an event for the old.
  ASSERT_TRUE(music.PlayMemory(test::SineWav({.seconds = 0.3})));
  audio.RenderMs(30);
  ASSERT_TRUE(music.PlayMemory(test::SineWav({.seconds = 0.05, .amplitude = 0.25})));
  ASSERT_TRUE(audio.RenderUntil([&] { return music.HasEvent(); }, 2000));
  EXPECT_EQ(music.NextEvent(), kMusicComplete);
  audio.RenderMs(50);
  EXPECT_EQ(music.NextEvent(), kNoMusicEvent);

  // A failed load also drops the track before it, which is why Restart() then has nothing to play.
  EXPECT_FALSE(music.PlayMemory(std::vector<uint8_t>(3000, 0x11)));  // not a track
  EXPECT_FALSE(music.IsPlaying());
  music.Restart();  // nothing to restart
  EXPECT_FALSE(music.IsPlaying());
  const auto samples = audio.Finish();

  // 60 ms; the whole 0.3 s; 30 ms of the same track, straight away the quieter 0.05 s one.
  const auto runs = test::SoundRuns(samples, 0.1);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_LT(test::Seconds(runs[0].second - runs[0].first), 0.12);
  // The full 0.3 s shows that Restart() went back to the beginning: going on from where it stopped
  // would have left only about 0.24 s.
  EXPECT_NEAR(test::Seconds(runs[1].second - runs[1].first), 0.3, 0.03);
  EXPECT_NEAR(test::Peak(samples, runs[1].first, runs[1].second).left, 0.5, 0.02);
  EXPECT_NEAR(test::Seconds(runs[2].second - runs[2].first), 0.08, 0.04);
  // 1500 frames are less than the 50 ms of the second track, so this stretch holds nothing of the
  // louder first one.
  const size_t quietFrom = runs[2].second - 1500;  // the last 34 ms
  EXPECT_NEAR(test::Peak(samples, quietFrom, runs[2].second).left, 0.25, 0.02);
}

TEST(DeviceMusic, VolumeSetsTheMusicLevel) {
  struct Case {
    int volume;
    double gain;
  };
  // Exact gains, as for the effects: -4000 is -40 dB (not the mixer's step of -42 dB).
  const Case cases[] = {{0, 1.0}, {-2000, 0.1}, {-4000, 0.01}, {-5000, 0.0031623}, {-10000, 0.0}};
  for (const Case& c : cases) {
    PulledAudio audio;
    ASSERT_TRUE(audio.opened()) << LastError();
    ASSERT_TRUE(Music().Open());
    // The level is set before the track starts, so that no louder first frames can raise the
    // measured peak.
    Music().SetVolume(c.volume);
    EXPECT_EQ(Music().Volume(), c.volume);
    ASSERT_TRUE(Music().PlayMemory(test::SineWav({.seconds = 0.1})));
    ASSERT_TRUE(audio.RenderUntil([] { return Music().HasEvent(); }, 2000));
    audio.RenderMs(30);
    const Levels peak = test::Peak(audio.Finish());
    ExpectLevel(peak.left, 0.5, c.gain, "music volume " + std::to_string(c.volume));
    ExpectLevel(peak.right, 0.5, c.gain, "music volume " + std::to_string(c.volume));
    Music().SetVolume(kFullLevel);
  }
}

// The music level applies to the music alone: a sound buffer playing beside it, panned to the
// right, keeps its own level, and the left side carries the music at its level only.
TEST(DeviceMusic, TheMusicLevelLeavesTheSoundBuffersAlone) {
  PulledAudio audio;
  ASSERT_TRUE(audio.opened()) << LastError();
  ASSERT_TRUE(Music().Open());
  Music().SetVolume(-2000);
  auto effect = SoundBuffer::FromWave(test::Pcm16(test::kOutputRate, 1), test::SinePcm16({.seconds = 0.4}));
  ASSERT_TRUE(effect) << LastError();
  // Panned fully to the right, the effect adds nothing to the left side, which then shows the
  // music's level by itself.
  effect->SetPan(10000);
  effect->Play(false);
  ASSERT_TRUE(Music().PlayMemory(test::SineWav({.seconds = 0.1})));
  ASSERT_TRUE(audio.RenderUntil([&] { return effect->state() == SoundBuffer::State::Ended; }, 3000));
  audio.RenderMs(30);
  const std::vector<int16_t> samples = audio.Finish();
  const Levels all = test::Peak(samples);
  ExpectLevel(all.left, 0.5, 0.1, "the music on the left");
  // The effect alone on the right once the music is over: its last 0.1 s.
  size_t last = test::FrameCount(samples);
  while (last > 0 && samples[2 * (last - 1) + 1] == 0) --last;
  // The music ends after about 0.1 s and the effect after about 0.4 s, so the effect's last 0.1 s
  // is well clear of the music.
  const size_t tail = static_cast<size_t>(0.1 * test::kOutputRate);
  // The counts are unsigned: without this check, last - tail could wrap round to a huge index.
  ASSERT_GT(last, tail);
  ExpectLevel(test::Peak(samples, last - tail, last).right, 0.5, 1.0, "the effect on the right");
  Music().SetVolume(kFullLevel);
}

TEST(DeviceMusic, ReleaseClosesThePlayer) {
  PulledAudio audio;
  ASSERT_TRUE(audio.opened()) << LastError();
  ASSERT_TRUE(Music().Open());
  ASSERT_TRUE(Music().PlayMemory(test::SineWav({.seconds = 0.05})));
  // The event is left unread on purpose, so that Release() has one to drop.
  ASSERT_TRUE(audio.RenderUntil([] { return Music().HasEvent(); }, 2000));
  Music().Release();
  EXPECT_FALSE(Music().IsOpen());
  EXPECT_EQ(Music().NextEvent(), kNoMusicEvent);  // dropped with the player
  EXPECT_FALSE(Music().PlayMemory(test::SineWav({.seconds = 0.05})));
  EXPECT_FALSE(Music().IsPlaying());
}

// --- closing and no device -----------------------------------------------------------------

TEST(DeviceSound, ClosingTheDeviceSilencesLiveBuffers) {
  // Declared outside the block so that the buffer outlives the device, which closes while the
  // buffer is still looping.
  std::shared_ptr<SoundBuffer> buffer;
  {
    PulledAudio audio;
    ASSERT_TRUE(audio.opened()) << LastError();
    buffer = SoundBuffer::FromWave(test::Pcm16(test::kOutputRate, 1), test::SinePcm16({.seconds = 0.05}));
    ASSERT_TRUE(buffer);
    buffer->Play(true);
  }
  EXPECT_FALSE(AudioAvailable());
  EXPECT_EQ(buffer->state(), SoundBuffer::State::Stopped);
  buffer->Play(true);
  buffer->SetVolume(-100);
  EXPECT_FALSE(buffer->IsPlaying());
  buffer.reset();  // freed after the device: nothing left to free
}

TEST(NoAudioDevice, EverythingIsSilentAndAccepted) {
  test::ScopedEnv driver("SDL_AUDIODRIVER", "nonexistent");
  EXPECT_FALSE(OpenAudio());
  EXPECT_FALSE(LastError().empty());
  EXPECT_FALSE(AudioAvailable());
  const std::vector<uint8_t> wav = test::SineWav({.seconds = 0.05});
  EXPECT_EQ(SoundBuffer::FromWave(test::Pcm16(test::kOutputRate, 1), test::SinePcm16({.seconds = 0.05})), nullptr);
  EXPECT_EQ(SoundBuffer::FromEncoded(wav), nullptr);
  // The level is kept without a device and can be read back.
  SetEffectsVolume(-3000);
  EXPECT_EQ(EffectsVolume(), -3000);
  SetEffectsVolume(kFullLevel);

  MusicPlayer& music = Music();
  EXPECT_FALSE(music.Open());
  EXPECT_FALSE(music.IsOpen());
  EXPECT_FALSE(music.PlayMemory(wav));
  music.Restart();
  music.SetVolume(-4000);
  music.Stop();
  EXPECT_FALSE(music.IsPlaying());
  EXPECT_EQ(music.NextEvent(), kNoMusicEvent);
  music.Release();
  music.SetVolume(kFullLevel);
  CloseAudio();
}

// ALSA's probes of a device that is not there say nothing on standard error.
TEST(NoAudioDevice, AlsaSaysNothingOnStandardError) {
  test::ScopedEnv driver("SDL_AUDIODRIVER", "alsa");
  // SDL's ALSA driver takes the name of its device from AUDIODEV, so the open fails on a device
  // that does not exist.
  test::ScopedEnv device("AUDIODEV", "saverloom_no_such_pcm");
  testing::internal::CaptureStderr();
  const bool opened = OpenAudio();
  // Ends the capture before the checks, so that their own messages reach standard error. "ALSA
  // lib" is how the ALSA library's default error messages begin.
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(opened);
  EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
  CloseAudio();
}

}  // namespace
}  // namespace saverloom::sound
