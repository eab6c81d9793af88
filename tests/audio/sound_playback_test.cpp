// Slide sounds and background music played through the mixer with its output pulled: the
// tests step the show time with the rendered frames and look at when and how loud the sounds were.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "audio/background_music.h"
#include "audio/sound_descriptions.h"
#include "audio/sound_levels.h"
#include "media/resource_table.h"
#include "platform/sound/sound_test_support.h"
#include "playback/show_player.h"
#include "playback/slide_show.h"

namespace saverloom {
namespace {

namespace st = sound::test;
using sound::SoundBuffer;

// A display unit whose resource table holds the test's sound files.
class SoundScene {
 public:
  SoundScene() { unit_.resources = &table_; }
  ~SoundScene() {
    sound::SetEffectsVolume(sound::kFullLevel);
    sound::Music().SetVolume(sound::kFullLevel);
  }
  SoundScene(const SoundScene&) = delete;
  SoundScene& operator=(const SoundScene&) = delete;

  FileLinkValue AddFile(const std::vector<uint8_t>& bytes) {
    FileLinkValue link{u"C:\\sounds\\effect" + FromUtf8(std::to_string(nextKey_)) + u".wav", nextKey_};
    ++nextKey_;
    ModuleFileData record;
    record.path = link.path;
    record.data = bytes;
    table_.fileStore[link] = {record};
    return link;
  }

  DS_DocResManager& table() { return table_; }
  UnitContext& unit() { return unit_; }

 private:
  DS_DocResManager table_;
  UnitContext unit_;
  int64_t nextKey_ = 1;
};

std::unique_ptr<DS_WAV_Constructor> Wav(const FileLinkValue& link, unsigned volume = 100, unsigned pan = 50,
                                        int mode = 0) {
  auto wav = std::make_unique<DS_WAV_Constructor>();
  wav->wavFile.value = link;
  wav->volume.Ref() = volume;
  wav->pan.Ref() = pan;
  wav->timeLine.mode.Ref() = mode;
  return wav;
}

std::unique_ptr<DS_MP3_Constructor> Mp3(std::vector<uint8_t> bytes, unsigned volume = 100, unsigned pan = 50,
                                        int mode = 0) {
  auto mp3 = std::make_unique<DS_MP3_Constructor>();
  mp3->mp3File.path = u"C:\\sounds\\effect.mp3";
  mp3->mp3File.data = std::move(bytes);
  mp3->volume.Ref() = volume;
  mp3->pan.Ref() = pan;
  mp3->timeLine.mode.Ref() = mode;
  return mp3;
}

// A unit without a resource table.
UnitContext& NoTable() {
  static UnitContext unit;
  return unit;
}

std::unique_ptr<DS_Sound> Instance(DS_Sound_Ctrl& description, UnitContext& unit = NoTable()) {
  auto instance = description.CreateInstance(unit);
  auto* sound = dynamic_cast<DS_Sound*>(instance.get());
  if (!sound) return nullptr;
  instance.release();
  return std::unique_ptr<DS_Sound>(sound);
}

// A sound effect's player or buffer, once its instance exists.
std::shared_ptr<SoundBuffer> BufferOf(const DS_Sound& sound) { return sound.buffer(); }

// --- WAV effects ---------------------------------------------------------------------------

TEST(WavSoundTest, TakesItsLengthFromTheDataAndItsLevelsFromTheSliders) {
  st::PulledAudio audio;
  ASSERT_TRUE(audio.opened()) << sound::LastError();
  SoundScene scene;
  // 8000 Hz mono 16-bit: twice the bytes per second is 2 s.
  const FileLinkValue link = scene.AddFile(st::SineWav({.seconds = 2.0, .rate = 8000}));
  struct Case {
    unsigned volume, pan;
    int bufferVolume, bufferPan;
  };
  const Case cases[] = {{100, 50, 0, 0}, {0, 0, -5000, -5000}, {0, 100, -5000, 5000}, {50, 25, -2500, -2500}};
  for (const Case& c : cases) {
    auto description = Wav(link, c.volume, c.pan, 1);
    auto sound = Instance(*description, scene.unit());
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->GetKind(), kKindSound);
    EXPECT_FALSE(sound->NeedsSceneCopy());
    auto& clone = dynamic_cast<DS_WAV_Constructor&>(sound->sound());
    EXPECT_NE(&clone, description.get());
    EXPECT_EQ(&sound->description(), &clone);
    const auto buffer = sound->buffer();
    ASSERT_TRUE(buffer) << sound::LastError();
    EXPECT_EQ(buffer->Volume(), c.bufferVolume);
    EXPECT_EQ(buffer->Pan(), c.bufferPan);
    EXPECT_FALSE(buffer->IsPlaying());  // prepared, not started
    EXPECT_EQ(clone.timeLine.visibleDuration.minimum.Get(), 200u);
    EXPECT_EQ(clone.timeLine.visibleDuration.maximum.Get(), 200u);
    EXPECT_EQ(clone.timeLine.fadeOutDuration.Get(), 0u);
    EXPECT_EQ(clone.timeLine.fadeInDuration.Get(), 0u);
    EXPECT_FLOAT_EQ(clone.timeLine.fadeInDuration.Seconds(), 0.0f);  // the mapped values follow
    EXPECT_FLOAT_EQ(clone.timeLine.fadeOutDuration.Seconds(), 0.0f);
    // The document's description is left as read.
    EXPECT_EQ(description->timeLine.visibleDuration.minimum.Get(), 100u);
    // Every instance makes its own buffer.
    auto again = Instance(*description, scene.unit());
    ASSERT_TRUE(again && again->buffer());
    EXPECT_NE(again->buffer(), buffer);
  }
}

TEST(WavSoundTest, WithoutUsableDataItStaysSilent) {
  st::PulledAudio audio;
  ASSERT_TRUE(audio.opened()) << sound::LastError();
  SoundScene scene;
  auto noRate = st::SineWav({.seconds = 0.1, .rate = 8000});
  noRate[28] = noRate[29] = noRate[30] = noRate[31] = 0;  // average bytes per second
  auto adpcm = st::SineWav({.seconds = 0.5, .rate = 8000});
  adpcm[20] = 2;  // format tag
  struct Case {
    const char* what;
    std::optional<std::vector<uint8_t>> bytes;  // none: a link the table lacks
    unsigned int visible;                       // the time line's visible duration afterwards
  };
  const Case cases[] = {
      {"missing link", std::nullopt, 100},
      {"not a WAV", std::vector<uint8_t>(500, 0x42), 100},
      {"no data chunk", st::Riff({st::Chunk("fmt ", st::FormatBody(st::Pcm16(8000, 1)))}), 100},
      {"no bytes per second", noRate, 100},
      {"format a buffer cannot take", adpcm, 50},  // the length is known before the buffer fails
  };
  for (const Case& c : cases) {
    const FileLinkValue link = c.bytes ? scene.AddFile(*c.bytes) : FileLinkValue{u"C:\\nothing.wav", 999};
    auto description = Wav(link);
    auto sound = Instance(*description, scene.unit());
    ASSERT_TRUE(sound) << c.what;
    EXPECT_FALSE(BufferOf(*sound)) << c.what;
    EXPECT_EQ(sound->sound().timeLine.visibleDuration.minimum.Get(), c.visible) << c.what;
    sound->SetActive(true);
    sound->AdvanceTime(0.5f);
    sound->SetActive(false);
  }
  // No resource table at all.
  auto sound = Instance(*Wav(FileLinkValue{u"C:\\a.wav", 1}));
  ASSERT_TRUE(sound);
  EXPECT_FALSE(BufferOf(*sound));
  audio.RenderMs(30);
  EXPECT_TRUE(st::SoundRuns(audio.Finish(), 0.01).empty());
}

// The slide show drives its sounds: a looping WAV on the first slide of two plays from that
// slide's start and stops when the second slide starts.
TEST(WavSoundTest, PlaysWhileItsSlideIsShownAndStopsWhenTheSlideEnds) {
  st::PulledAudio audio;
  ASSERT_TRUE(audio.opened()) << sound::LastError();
  SoundScene scene;
  const FileLinkValue link = scene.AddFile(st::SineWav({.seconds = 0.05}));

  DS_SlideShow_Light show;
  for (int i = 0; i < 2; ++i) {
    auto slide = std::make_unique<DS_SlideContainer>();
    slide->fadeInSeconds.Ref() = 0;
    slide->showSeconds.Ref() = 1;
    slide->fadeOutSeconds.Ref() = 0;
    show.slides.push_back(std::move(slide));
  }
  show.slides[0]->soundDescriptions.push_back(Wav(link, 100, 50, 0));
  ShowPlayer player(show, scene.unit());
  ASSERT_EQ(player.slides()[0].sounds.size(), 1u);
  auto& sound = dynamic_cast<DS_Sound&>(*player.slides()[0].sounds[0]);
  const auto buffer = BufferOf(sound);
  ASSERT_TRUE(buffer);

  // Ten frames of 20 ms carry the show time through slide 0's second; the eleventh starts slide 1.
  for (int frame = 0; frame <= 18; ++frame) {
    player.AdvanceTime(static_cast<float>(frame) * 0.1f);
    if (frame == 0) {
      EXPECT_TRUE(buffer->IsLooping()) << "starts with its slide";
    }
    if (frame == 10) {
      EXPECT_TRUE(buffer->IsPlaying()) << "loops through the slide";
      EXPECT_EQ(player.currentSlide(), show.slides[0].get());
    }
    if (frame == 11) {
      EXPECT_EQ(player.currentSlide(), show.slides[1].get());
      EXPECT_FALSE(buffer->IsPlaying()) << "stops when the slide ends";
      EXPECT_FALSE(sound.enabled());
    }
    audio.RenderMs(20);
  }
  EXPECT_FALSE(buffer->IsPlaying());
  const auto samples = audio.Finish();
  const auto runs = st::SoundRuns(samples, 0.05);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NEAR(st::Seconds(runs[0].second - runs[0].first), 0.22, 0.08);  // 11 frames, many loops of 0.05 s
  EXPECT_NEAR(st::Peak(samples, runs[0].first, runs[0].second).left, 0.5, 0.02);
  EXPECT_GT(st::Seconds(st::FrameCount(samples) - runs[0].second), 0.1);  // silent after the slide
}

// --- time lines that come and go -----------------------------------------------------------

// A time line that cycles: the sound's visible time is cut to 50 ms, shorter than the sound.
// A one-shot WAV still plays to its end; an MP3 effect is stopped when its time line hides it.
TEST(SoundTimeLineTest, InvisibleStopsMp3ButNotAOneShotWav) {
  struct Case {
    const char* kind;
    double heard;  // seconds
  };
  const Case cases[] = {{"WAV", 0.3}, {"MP3", 0.07}};
  for (const Case& c : cases) {
    st::PulledAudio audio;
    ASSERT_TRUE(audio.opened()) << sound::LastError();
    SoundScene scene;
    const std::vector<uint8_t> clip = st::SineWav({.seconds = 0.3});
    std::unique_ptr<DS_Sound_Ctrl> description;
    if (std::string(c.kind) == "WAV") {
      description = Wav(scene.AddFile(clip), 100, 50, 1);
    } else {
      description = Mp3(clip, 100, 50, 1);
    }
    description->timeLine.invisibleDuration.minimum.Ref() = 500;  // one visible stretch in the test
    description->timeLine.invisibleDuration.maximum.Ref() = 500;
    auto sound = Instance(*description, scene.unit());
    ASSERT_TRUE(sound);
    DS_TimeLineControl& timeLine = sound->sound().timeLine;
    EXPECT_EQ(timeLine.visibleDuration.minimum.Get(), c.kind == std::string("WAV") ? 30u : 0u) << c.kind;
    timeLine.visibleDuration.minimum.SetValue(5);
    timeLine.visibleDuration.maximum.SetValue(5);

    std::vector<int> phases;
    while (audio.Now() < 0.5f) {
      sound->AdvanceTime(sound->AdvanceTimeLine(audio.Now()));
      if (phases.empty() || phases.back() != sound->Phase()) phases.push_back(sound->Phase());
      audio.RenderMs(5);
    }
    // Fade-in (zero length), visible, fade-out (zero length), invisible.
    EXPECT_EQ(phases, (std::vector<int>{kPhaseFadeIn, kPhaseVisible, kPhaseFadeOut, kPhaseInvisible})) << c.kind;
    const auto runs = st::SoundRuns(audio.Finish(), 0.05);
    ASSERT_EQ(runs.size(), 1u) << c.kind;
    EXPECT_NEAR(st::Seconds(runs[0].second - runs[0].first), c.heard, 0.04) << c.kind;
  }
}

// --- MP3 effects ---------------------------------------------------------------------------

TEST(Mp3SoundTest, LengthIsWholeSecondsOfTheDecodedTrack) {
  st::PulledAudio audio;
  ASSERT_TRUE(audio.opened()) << sound::LastError();
  struct Case {
    double seconds;
    unsigned int visible;
  };
  const Case cases[] = {{2.9, 200}, {3.0, 300}, {0.4, 0}};
  for (const Case& c : cases) {
    auto description = Mp3(st::SineWav({.seconds = c.seconds, .rate = 8000}));
    auto sound = Instance(*description);
    ASSERT_TRUE(sound);
    ASSERT_TRUE(BufferOf(*sound)) << sound::LastError();
    const DS_TimeLineControl& timeLine = sound->sound().timeLine;
    EXPECT_EQ(timeLine.visibleDuration.minimum.Get(), c.visible) << c.seconds;
    EXPECT_EQ(timeLine.visibleDuration.maximum.Get(), c.visible) << c.seconds;
    EXPECT_EQ(timeLine.fadeInDuration.Get(), 0u);
    EXPECT_EQ(timeLine.fadeOutDuration.Get(), 0u);
    EXPECT_EQ(BufferOf(*sound)->state(), SoundBuffer::State::Stopped);
  }
  // Bytes no decoder takes, and a stored path that is not a file here: no player, time line as read.
  for (auto bytes : {std::vector<uint8_t>(800, 0x33), std::vector<uint8_t>{}}) {
    auto description = Mp3(bytes);
    auto sound = Instance(*description);
    ASSERT_TRUE(sound);
    EXPECT_FALSE(BufferOf(*sound));
    EXPECT_EQ(sound->sound().timeLine.visibleDuration.minimum.Get(), 100u);
    sound->AdvanceTime(1.0f);
  }
}

TEST(Mp3SoundTest, AStoredPathIsReadWhenTheTrackHasNoBytes) {
  st::PulledAudio audio;
  ASSERT_TRUE(audio.opened()) << sound::LastError();
  const std::string path = audio.dir().Write("effect.wav", st::SineWav({.seconds = 2.5, .rate = 8000}));
  auto description = Mp3({});
  description->mp3File.path = FromUtf8(path);
  auto sound = Instance(*description);
  ASSERT_TRUE(sound);
  ASSERT_TRUE(BufferOf(*sound)) << sound::LastError();
  EXPECT_EQ(sound->sound().timeLine.visibleDuration.minimum.Get(), 200u);
}

// Always visible: the effect starts again from the beginning each time it has ended.
TEST(Mp3SoundTest, RestartsWhileVisibleWithItsVolumeAndBalance) {
  st::PulledAudio audio;
  ASSERT_TRUE(audio.opened()) << sound::LastError();
  auto description = Mp3(st::SineWav({.seconds = 0.06}), 50, 0, 0);
  auto sound = Instance(*description);
  ASSERT_TRUE(sound);
  const auto player = BufferOf(*sound);
  ASSERT_TRUE(player);
  int starts = 0;
  bool wasPlaying = false;
  while (audio.Now() < 0.5f) {
    sound->AdvanceTime(audio.Now());
    if (player->IsPlaying() && !wasPlaying) ++starts;
    wasPlaying = player->IsPlaying();
    audio.RenderMs(5);
  }
  EXPECT_EQ(player->Volume(), -2000);  // (50 x 100 - 10000) x 0.4
  EXPECT_EQ(player->Pan(), -4000);     // (0 x 200 - 10000) x 0.4
  sound->SetActive(false);
  EXPECT_FALSE(player->IsPlaying());
  EXPECT_FALSE(sound->enabled());
  sound->AdvanceTime(audio.Now());  // switched off: not started again
  EXPECT_FALSE(player->IsPlaying());
  const auto samples = audio.Finish();

  EXPECT_GE(starts, 4);
  size_t heard = 0;
  for (const auto& run : st::SoundRuns(samples, 0.01)) heard += run.second - run.first;
  EXPECT_GT(st::Seconds(heard), 0.25);  // several plays of the 0.06 s track
  const st::Levels peak = st::Peak(samples);
  EXPECT_NEAR(peak.left, 0.5 * 0.1, 0.5 * 0.1 * 0.03 + 2.0 / 32767);  // -20 dB
  EXPECT_NEAR(peak.right, 0.5 * 0.1 * 0.01, 0.5 * 0.001 * 0.03 + 2.0 / 32767);  // and 40 dB less on the right
}

// --- background music ----------------------------------------------------------------------

BackgroundMusic::Playlist Tracks(const std::vector<double>& amplitudes, double seconds) {
  BackgroundMusic::Playlist playlist;
  for (double amplitude : amplitudes) {
    auto file = std::make_unique<DS_AudioFile>();
    file->name = u"Track";
    file->file.path = u"C:\\music\\track.mp3";
    file->file.data = st::SineWav({.seconds = seconds, .amplitude = amplitude});
    playlist.push_back(std::move(file));
  }
  return playlist;
}

// The loudness of each 10 ms of output, as the nearest of `levels` (silence left out), with
// repeats folded: the order in which tracks of those loudnesses were heard.
std::vector<double> HeardOrder(const std::vector<int16_t>& samples, const std::vector<double>& levels) {
  std::vector<double> order;
  for (size_t at = 0; at + 441 <= st::FrameCount(samples); at += 441) {
    const double peak = st::Peak(samples, at, at + 441).left;
    if (peak < levels.front() / 2) continue;
    double nearest = levels.front();
    for (double level : levels) {
      if (std::abs(level - peak) < std::abs(nearest - peak)) nearest = level;
    }
    if (order.empty() || order.back() != nearest) order.push_back(nearest);
  }
  return order;
}

// Handles music events every few milliseconds for `seconds`; the playlist positions seen.
std::vector<size_t> RunMusic(st::PulledAudio& audio, BackgroundMusic& music, float seconds,
                             int* completions = nullptr) {
  std::vector<size_t> positions{music.playlistPosition()};
  while (audio.Now() < seconds) {
    const int code = music.HandleMusicEvent();
    if (code == sound::kMusicComplete && completions) ++*completions;
    if (code != sound::kNoMusicEvent) positions.push_back(music.playlistPosition());
    audio.RenderMs(3);
  }
  return positions;
}

TEST(BackgroundMusicTest, SeveralTracksPlayInOrderAndStartAgain) {
  st::PulledAudio audio;
  ASSERT_TRUE(audio.opened()) << sound::LastError();
  ASSERT_TRUE(BackgroundMusic::OpenPlayer());
  auto playlist = Tracks({0.2, 0.4, 0.6}, 0.08);
  BackgroundMusic music;
  music.Start(playlist);
  EXPECT_EQ(music.playlistPosition(), 1u);
  const auto positions = RunMusic(audio, music, 0.9f);
  BackgroundMusic::ReleasePlayer();
  const auto samples = audio.Finish();

  ASSERT_GE(positions.size(), 6u);
  EXPECT_EQ((std::vector<size_t>(positions.begin(), positions.begin() + 6)),
            (std::vector<size_t>{1, 2, 3, 1, 2, 3}));
  const auto heard = HeardOrder(samples, {0.2, 0.4, 0.6});
  ASSERT_GE(heard.size(), 6u);
  EXPECT_EQ((std::vector<double>(heard.begin(), heard.begin() + 6)),
            (std::vector<double>{0.2, 0.4, 0.6, 0.2, 0.4, 0.6}));
}

TEST(BackgroundMusicTest, OneTrackRepeatsFromItsStart) {
  st::PulledAudio audio;
  ASSERT_TRUE(audio.opened()) << sound::LastError();
  ASSERT_TRUE(BackgroundMusic::OpenPlayer());
  auto playlist = Tracks({0.5}, 0.08);
  BackgroundMusic music;
  music.Start(playlist);
  int completions = 0;
  const auto positions = RunMusic(audio, music, 0.45f, &completions);
  // A track that has just ended restarts when its completion is handled.
  if (music.HandleMusicEvent() == sound::kMusicComplete) ++completions;
  EXPECT_TRUE(sound::Music().IsPlaying());
  BackgroundMusic::ReleasePlayer();
  const auto samples = audio.Finish();

  EXPECT_GE(completions, 3);
  for (size_t position : positions) EXPECT_EQ(position, 1u);  // stays at the end of the list
  size_t heard = 0;
  for (const auto& run : st::SoundRuns(samples, 0.1)) heard += run.second - run.first;
  EXPECT_GT(st::Seconds(heard), 0.08 * completions - 0.01);  // every completed play was heard whole
}

TEST(BackgroundMusicTest, WithoutTracksNothingPlays) {
  st::PulledAudio audio;
  ASSERT_TRUE(audio.opened()) << sound::LastError();
  ASSERT_TRUE(BackgroundMusic::OpenPlayer());
  BackgroundMusic::Playlist playlist;
  BackgroundMusic music;
  music.Start(playlist);
  music.OnMediaEvent(sound::kMusicComplete);
  music.OnMediaEvent(sound::kNoMusicEvent);
  EXPECT_EQ(music.HandleMusicEvent(), sound::kNoMusicEvent);
  EXPECT_EQ(music.playlistPosition(), 0u);
  EXPECT_FALSE(sound::Music().IsPlaying());
  BackgroundMusic unstarted;  // before any scene: events are ignored
  unstarted.PlayNextTrack();
  unstarted.OnMediaEvent(sound::kMusicComplete);
  BackgroundMusic::ReleasePlayer();
  audio.RenderMs(30);
  EXPECT_TRUE(st::SoundRuns(audio.Finish(), 0.001).empty());
}

// "SoundVolume" and "MuteSound": the music's level and the level over every sound effect.
TEST(BackgroundMusicTest, VolumeAndMuteSetTheLevels) {
  struct Case {
    SoundSettings settings;
    int musicLevel, effectsLevel;
    double musicGain, effectGain;
  };
  const Case cases[] = {
      {{100, false}, 0, 0, 1.0, 1.0},
      {{50, false}, -2000, -2500, 0.1, 0.056234},
      {{0, false}, -4000, -5000, 0.01, 0.0031623},  // -40 dB exactly, as an effect's gain would be
      {{100, true}, -10000, -10000, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.settings.volume) + (c.settings.muted ? " muted" : "");
    {
      st::PulledAudio audio;
      ASSERT_TRUE(audio.opened()) << sound::LastError();
      ASSERT_TRUE(BackgroundMusic::OpenPlayer());
      SoundScene scene;
      auto playlist = Tracks({0.5}, 0.1);
      BackgroundMusic music([&] { return c.settings; });
      music.Start(playlist);
      EXPECT_EQ(sound::Music().Volume(), c.musicLevel) << what;
      EXPECT_EQ(sound::EffectsVolume(), c.effectsLevel) << what;
      ASSERT_TRUE(audio.RenderUntil([] { return sound::Music().HasEvent(); }, 2000)) << what;
      BackgroundMusic::ReleasePlayer();
      EXPECT_EQ(sound::EffectsVolume(), c.effectsLevel) << "kept after the player is released";
      const st::Levels peak = st::Peak(audio.Finish());
      EXPECT_NEAR(peak.left, 0.5 * c.musicGain, 0.5 * c.musicGain * 0.03 + 2.0 / 32767) << what;
    }
    {
      // A WAV effect at full volume under the effects level.
      st::PulledAudio audio;
      ASSERT_TRUE(audio.opened()) << sound::LastError();
      SoundScene scene;
      BackgroundMusic::Playlist none;
      BackgroundMusic music(c.settings);
      music.Start(none);
      auto sound = Instance(*Wav(scene.AddFile(st::SineWav({.seconds = 0.1})), 100, 50, 2), scene.unit());
      ASSERT_TRUE(sound);
      const auto buffer = BufferOf(*sound);
      ASSERT_TRUE(buffer);
      buffer->Play(false);
      ASSERT_TRUE(audio.RenderUntil([&] { return buffer->state() == SoundBuffer::State::Ended; }, 2000));
      audio.RenderMs(30);
      const st::Levels peak = st::Peak(audio.Finish());
      EXPECT_NEAR(peak.right, 0.5 * c.effectGain, 0.5 * c.effectGain * 0.03 + 2.0 / 32767) << what;
    }
  }
}

// A track whose stored path names a regular file here is played from there and its embedded
// bytes are dropped; otherwise the bytes are played from memory.
TEST(BackgroundMusicTest, AStoredPathThatExistsIsPlayedFromThere) {
  st::PulledAudio audio;
  ASSERT_TRUE(audio.opened()) << sound::LastError();
  ASSERT_TRUE(BackgroundMusic::OpenPlayer());
  const st::TempDir& dir = audio.dir();
  const std::string onDisk = dir.Write("theme.wav", st::SineWav({.seconds = 0.08, .amplitude = 0.6}));
  std::filesystem::create_directory(dir.File("folder.wav"));
  const std::vector<uint8_t> embedded = st::SineWav({.seconds = 0.08, .amplitude = 0.2});
  struct Case {
    const char* what;
    std::string path;
    bool withBytes;
    bool keepsBytes;
    bool plays;
    double amplitude;
  };
  const Case cases[] = {
      {"bytes and an existing file", onDisk, true, false, true, 0.6},
      {"bytes and no file", dir.File("gone.wav"), true, true, true, 0.2},
      {"bytes and a directory", dir.File("folder.wav"), true, true, true, 0.2},
      {"an existing file only", onDisk, false, false, true, 0.6},
      {"nothing to play", dir.File("gone.wav"), false, false, false, 0.0},
  };
  for (const Case& c : cases) {
    BackgroundMusic::Playlist playlist;
    playlist.push_back(std::make_unique<DS_AudioFile>());
    playlist[0]->file.path = FromUtf8(c.path);
    if (c.withBytes) playlist[0]->file.data = embedded;
    BackgroundMusic music;
    music.Start(playlist);
    EXPECT_EQ(!playlist[0]->file.data.empty(), c.keepsBytes) << c.what;
    EXPECT_EQ(playlist[0]->file.path, FromUtf8(c.path)) << c.what;
    EXPECT_EQ(sound::Music().IsPlaying(), c.plays) << c.what;
    if (c.plays) {
      ASSERT_TRUE(audio.RenderUntil([] { return sound::Music().HasEvent(); }, 2000)) << c.what;
    }
    while (sound::Music().NextEvent() != sound::kNoMusicEvent) {
    }
    audio.RenderMs(40);
  }
  BackgroundMusic::ReleasePlayer();
  const auto samples = audio.Finish();
  const auto heard = HeardOrder(samples, {0.2, 0.6});
  EXPECT_EQ(heard, (std::vector<double>{0.6, 0.2, 0.6}));  // cases 2 and 3 fold into one
}

TEST(BackgroundMusicTest, AnEmbeddedTrackAboveTheLimitIsRefusedAsMissing) {
  st::PulledAudio audio;
  ASSERT_TRUE(audio.opened()) << sound::LastError();
  ASSERT_TRUE(BackgroundMusic::OpenPlayer());
  // A WAV whose data runs past the limit, then one that fits: the first counts as missing.
  std::vector<uint8_t> large = st::SineWav({.seconds = 0.05});
  large.resize(DS_AudioFile::kMaxEmbeddedBytes + 1, 0);
  std::vector<std::vector<uint8_t>> tracks;
  tracks.push_back(std::move(large));
  tracks.push_back(st::SineWav({.seconds = 0.05}));
  BackgroundMusic::Playlist playlist;
  for (auto& bytes : tracks) {
    playlist.push_back(std::make_unique<DS_AudioFile>());
    playlist.back()->file.path = u"C:\\music\\track.wav";
    playlist.back()->file.data = std::move(bytes);
  }
  BackgroundMusic music;
  music.Start(playlist);
  EXPECT_TRUE(playlist[0]->file.data.empty()) << "the refused bytes are dropped";
  EXPECT_FALSE(playlist[0]->Play());
  EXPECT_TRUE(playlist[1]->Play());
  EXPECT_TRUE(sound::Music().IsPlaying());
  BackgroundMusic::ReleasePlayer();
}

// --- no audio device -----------------------------------------------------------------------

TEST(NoAudioDeviceTest, TheSceneRunsSilently) {
  st::ScopedEnv driver("SDL_AUDIODRIVER", "nonexistent");
  sound::CloseAudio();
  EXPECT_FALSE(sound::OpenAudio());
  EXPECT_FALSE(BackgroundMusic::OpenPlayer());
  SoundScene scene;

  DS_SlideShow_Light show;
  for (int i = 0; i < 2; ++i) {
    auto slide = std::make_unique<DS_SlideContainer>();
    slide->fadeInSeconds.Ref() = 0;
    slide->showSeconds.Ref() = 1;
    slide->fadeOutSeconds.Ref() = 0;
    slide->soundDescriptions.push_back(Wav(scene.AddFile(st::SineWav({.seconds = 0.5, .rate = 8000})), 80, 20, i));
    slide->soundDescriptions.push_back(Mp3(st::SineWav({.seconds = 0.5, .rate = 8000})));
    show.slides.push_back(std::move(slide));
  }
  show.audioFiles = Tracks({0.5, 0.5}, 0.1);
  ShowPlayer player(show, scene.unit());
  BackgroundMusic music(SoundSettings{30, false});
  music.Start(show.audioFiles);
  EXPECT_EQ(music.playlistPosition(), 1u);
  for (int frame = 0; frame < 40; ++frame) {
    player.AdvanceTime(static_cast<float>(frame) * 0.1f);
    music.HandleMusicEvent();
  }
  music.OnMediaEvent(sound::kMusicComplete);
  music.OnMediaEvent(sound::kMusicComplete);
  EXPECT_EQ(music.playlistPosition(), 1u);  // the list started again
  for (auto& slide : player.slides()) {
    ASSERT_EQ(slide.sounds.size(), 2u);
    auto& wav = dynamic_cast<DS_Sound&>(*slide.sounds[0]);
    auto& mp3 = dynamic_cast<DS_Sound&>(*slide.sounds[1]);
    EXPECT_FALSE(BufferOf(wav));
    EXPECT_FALSE(BufferOf(mp3));
    // The WAV's length comes from its data even without a device; the MP3's needs a decoder.
    EXPECT_EQ(wav.sound().timeLine.visibleDuration.minimum.Get(), 50u);
    EXPECT_EQ(mp3.sound().timeLine.visibleDuration.minimum.Get(), 100u);
  }
  EXPECT_EQ(sound::Music().NextEvent(), sound::kNoMusicEvent);
  BackgroundMusic::ReleasePlayer();
}

}  // namespace
}  // namespace saverloom
