/*
 * Checks the conversion from slider values to device levels against fixed tables, first for single
 * effects and then for the global sound settings. The functions are called directly, so no audio
 * device is opened.
 */
#include "audio/sound_levels.h"

#include <gtest/gtest.h>

namespace saverloom {
namespace {

// The sliders' levels and pans in hundredths of a decibel, one row per slider value.
TEST(SoundLevelTable, EffectSlidersMapToDeviceLevels) {
  struct Row {
    unsigned int value;
    int wavVolume, wavPan, mp3Volume, mp3Balance;
  };
  // The rows follow straight lines: WAV volume is value x 50 - 5000 and WAV pan value x 100 -
  // 5000, while MP3 volume is (value x 100 - 10000) x 0.4 and balance (value x 200 - 10000) x 0.4.
  // For 25 that gives -3750, -2500, -3000 and -2000. Volumes stop at 0, pans at 10000.
  const Row rows[] = {
      {0, -5000, -5000, -4000, -4000},  //
      {1, -4950, -4900, -3960, -3920},  //
      {25, -3750, -2500, -3000, -2000},  //
      {33, -3350, -1700, -2680, -1360},  //
      {50, -2500, 0, -2000, 0},          //
      {75, -1250, 2500, -1000, 2000},    //
      {99, -50, 4900, -40, 3920},        //
      {100, 0, 5000, 0, 4000},           //
      {150, 0, 10000, 0, 8000},          // beyond the slider: held at the device's limits
      {1000000, 0, 10000, 0, 10000},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(WavVolume(r.value), r.wavVolume) << r.value;
    EXPECT_EQ(WavPan(r.value), r.wavPan) << r.value;
    EXPECT_EQ(Mp3Volume(r.value), r.mp3Volume) << r.value;
    EXPECT_EQ(Mp3Balance(r.value), r.mp3Balance) << r.value;
  }
}

TEST(SoundLevelTable, SettingsMapToMusicAndEffectsLevels) {
  struct Row {
    SoundSettings settings;
    int music, effects;
  };
  // Muting gives -10000 whatever the volume, well below the -4000 and -5000 of a zero slider.
  const Row rows[] = {
      {{100, false}, 0, 0},         {{0, false}, -4000, -5000},   {{50, false}, -2000, -2500},
      {{1, false}, -3960, -4950},   {{99, false}, -40, -50},      {{80, false}, -800, -1000},
      {{100, true}, -10000, -10000}, {{0, true}, -10000, -10000}, {{250, false}, 0, 0},
  };
  for (const Row& r : rows) {
    const std::string what = std::to_string(r.settings.volume) + (r.settings.muted ? " muted" : "");
    EXPECT_EQ(MusicVolume(r.settings), r.music) << what;
    EXPECT_EQ(EffectsVolume(r.settings), r.effects) << what;
  }
  EXPECT_EQ(MusicVolume(SoundSettings{}), 0);  // the settings' defaults: 100, not muted
}

}  // namespace
}  // namespace saverloom
