// The saver's registry values: volumes, screen settings, and the error texts.
#include <gtest/gtest.h>

#include <set>

#include "host/settings_values.h"
#include "platform/resources/string_table.h"
#include "settings_test_support.h"

namespace saverloom::host {
namespace {

using test::SettingsFile;

// Each point below full volume costs 40 units for the music and 50 for the primary buffer. Volume
// 33 is 67 points short, so the results are 67 * -40 = -2680 and 67 * -50 = -3350. Muting
// overrides the volume and gives -10000 for both, which is lower than volume 0 reaches by itself
// (-4000 and -5000).
TEST(SettingsValues, VolumesFromTheSoundSettings) {
  struct Case {
    uint32_t volume;
    bool muted;
    int32_t music, primary;
  };
  const Case cases[] = {
      {100, false, 0, 0},          {0, false, -4000, -5000}, {1, false, -3960, -4950},
      {80, false, -800, -1000},    {33, false, -2680, -3350}, {50, true, -10000, -10000},
      {100, true, -10000, -10000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MusicVolume({c.volume, c.muted}), c.music) << c.volume << " " << c.muted;
    EXPECT_EQ(PrimaryBufferVolume({c.volume, c.muted}), c.primary) << c.volume << " " << c.muted;
  }
}

TEST(SettingsValues, SoundSettingsAreReadWithTheirPresets) {
  SettingsFile file;
  settings::SettingsStore store(file.Path());
  // Only one stderr capture can be active at a time in GoogleTest, so every CaptureStderr needs
  // its GetCapturedStderr before the next one starts. The text is dropped here and keeps the test
  // output quiet.
  testing::internal::CaptureStderr();
  SoundSettings sound = ReadSoundSettings(store);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(sound.volume, 100u);
  EXPECT_FALSE(sound.muted);
  // The values written, 0 and 1, are the opposite of the presets checked above (100 and not
  // muted), so the second read can only pass if it takes them from the store. ASSERT stops the
  // test if a write fails, since the reads below depend on it.
  ASSERT_TRUE(WriteSetting(store, 0, kSoundVolumeValue));
  ASSERT_TRUE(WriteSetting(store, 1, kMuteSoundValue));
  sound = ReadSoundSettings(store);
  EXPECT_EQ(sound.volume, 0u);
  EXPECT_TRUE(sound.muted);
  // The names carry their quotes into the file.
  EXPECT_NE(file.Text().find("\"\\\"SoundVolume\\\"\"=dword:00000000"), std::string::npos) << file.Text();
  // The key path stands in the file with single backslashes; the doubling is only C++ escaping.
  // The quotes inside the value name above, in contrast, are escaped in the file itself.
  EXPECT_NE(file.Text().find("[HKEY_CURRENT_USER\\Software\\Pictavia\\Saverloom\\Screensaver]"), std::string::npos);
}

TEST(SettingsValues, ScreenSettingsRoundTripPerMonitor) {
  SettingsFile file;
  settings::SettingsStore store(file.Path());
  ScreenConfig config = test::ThreeMonitors();
  config.reverseOrder = true;
  config.adapters[0].disableHardware = true;
  config.adapters[0].desiredWidth = 1024;
  config.adapters[0].desiredHeight = 768;
  config.adapters[0].desiredFormat = 21;
  config.adapters[1].leaveBlack = true;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(SaveScreenSettings(store, kSettingsKey, config));
  testing::internal::GetCapturedStderr();
  EXPECT_NE(file.Text().find("\\Screensaver\\Screen 1]"), std::string::npos);
  EXPECT_NE(file.Text().find("\\Screensaver\\Screen 2]"), std::string::npos);
  EXPECT_EQ(file.Text().find("\\Screensaver\\Screen 3]"), std::string::npos);  // no adapter: skipped

  // Loading goes into a newly built configuration, not back into config, so the comparison rests
  // on what passed through the store. The monitor without an adapter has no section to load and
  // must still compare equal.
  ScreenConfig loaded = test::ThreeMonitors();
  LoadScreenSettings(store, kSettingsKey, loaded);
  EXPECT_EQ(loaded.adapters, config.adapters);
  EXPECT_TRUE(loaded.reverseOrder);
}

// The stored adapter ID decides whether hardware use, size and format are taken over. Leave Black
// is applied whatever the ID says. With an ID of sixteen nines, for example, leaveBlack becomes
// true while the width stays 0 although 800 is stored.
TEST(SettingsValues, AnotherAdaptersSettingsApplyOnlyLeaveBlack) {
  struct Case {
    std::vector<uint8_t> storedId;
    bool applied;
  };
  // The last two cases differ in how a wrong length is read. {1, 2, 3} is padded to sixteen bytes,
  // which matches neither this adapter nor an unrecorded one, so its settings are refused.
  // Seventeen bytes are not read at all, so the settings apply as if no ID had been stored.
  const Case cases[] = {
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, true},  // this adapter
      {std::vector<uint8_t>(16, 0), true},                             // none recorded
      {{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, false},        // another adapter
      {{1, 2, 3}, false},                                              // shorter: the rest reads as zero
      {std::vector<uint8_t>(17, 1), true},                             // too long to read: as none
  };
  for (const Case& c : cases) {
    // A new file and store for each case keep one case's values from being read by the next.
    SettingsFile file;
    settings::SettingsStore store(file.Path());
    const std::string sub = ScreenSubkey(kSettingsKey, 0);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(store.Save({{sub, "Adapter ID", settings::Value::Binary(c.storedId)},
                            {sub, "Leave Black", settings::Value::Dword(1)},
                            {sub, "Disable Hardware", settings::Value::Dword(1)},
                            {sub, "Width", settings::Value::Dword(800)},
                            {sub, "Height", settings::Value::Dword(600)},
                            {sub, "Format", settings::Value::Dword(23)}}));
    testing::internal::GetCapturedStderr();
    ScreenConfig config = test::ThreeMonitors();
    LoadScreenSettings(store, kSettingsKey, config);
    const ScreenAdapter& a = config.adapters[0];
    EXPECT_TRUE(a.leaveBlack) << c.storedId.size();
    EXPECT_EQ(a.disableHardware, c.applied) << c.storedId.size();
    // The zeros expected for a refused ID are the fixture's own values for the first adapter, left
    // as they were.
    EXPECT_EQ(a.desiredWidth, c.applied ? 800u : 0u);
    EXPECT_EQ(a.desiredHeight, c.applied ? 600u : 0u);
    EXPECT_EQ(a.desiredFormat, c.applied ? 23u : 0u);
  }
}

TEST(SettingsValues, MissingScreenValuesLeaveTheFieldsAlone) {
  SettingsFile file;
  settings::SettingsStore store(file.Path());
  ScreenConfig config = test::ThreeMonitors();
  config.reverseOrder = true;
  config.adapters[0].leaveBlack = true;
  config.adapters[0].desiredWidth = 640;
  // The copy is taken before the first load, so it shows every adapter field that a load from an
  // empty store might change.
  const ScreenConfig before = config;
  testing::internal::CaptureStderr();
  LoadScreenSettings(store, kSettingsKey, config);
  // Height is written only after the first load, so the two checks below still judge a load that
  // found nothing.
  ASSERT_TRUE(store.WriteDword(ScreenSubkey(kSettingsKey, 0), "Height", 480));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(config.adapters, before.adapters);
  EXPECT_TRUE(config.reverseOrder);
  // The second load finds Height alone: 480 is taken over while the width of 640 and leaveBlack
  // stay. No adapter ID is stored either, and that does not hold the height back.
  LoadScreenSettings(store, kSettingsKey, config);
  EXPECT_EQ(config.adapters[0].desiredHeight, 480u);
  EXPECT_EQ(config.adapters[0].desiredWidth, 640u);
  EXPECT_TRUE(config.adapters[0].leaveBlack);
}

TEST(StringTable, ErrorCodesMapToTheirMessages) {
  struct Case {
    uint32_t code;
    int id;
  };
  const Case cases[] = {
      {0x80004005u, 2100}, {0x82000001u, 2101}, {0x82000007u, 2102}, {0x8200000Eu, 2103}, {0x82000003u, 2104},
      {0x82000005u, 2105}, {0x82000006u, 2106}, {0x82000009u, 2107}, {0x8200000Bu, 2108}, {0x8200000Cu, 2109},
      {0x8007000Eu, 2110}, {0x8876017Cu, 2111}, {0x8200000Fu, 2112}, {0x8200000Du, 2100}, {0u, 2100},
      {0x82000002u, 2100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strings::ErrorStringId(c.code), c.id) << std::hex << c.code;
    // It starts as true, so the false expected for message 2100 has to be set by ErrorText. 2100
    // is the fallback text, and 0x80004005 counts as unknown too although it heads the table.
    bool known = true;
    EXPECT_EQ(strings::ErrorText(c.code, &known), strings::Load(c.id));
    EXPECT_EQ(known, c.id != 2100);
  }
  // The second argument may be left out. This code maps to message 2108 in the table above.
  EXPECT_EQ(strings::ErrorText(0x8200000Bu), "Could not load required media.");
}

TEST(StringTable, EveryMessageAndHelpTextIsPresentOnce) {
  std::set<int> ids;
  for (const auto& e : strings::kStringTable) {
    // insert reports false in second when the id is already in the set, so a duplicated table
    // entry fails here.
    EXPECT_TRUE(ids.insert(e.id).second) << e.id;
    EXPECT_FALSE(e.text.empty()) << e.id;
  }
  for (int id = 2100; id <= 2112; ++id) EXPECT_TRUE(ids.count(id)) << id;
  for (int id = 2200; id <= 2212; ++id) EXPECT_TRUE(ids.count(id)) << id;
  EXPECT_EQ(strings::Load(1000), "Saverloom");
  // An id that is not in the table loads as empty text. An entry with empty text would look just
  // like a missing one, which is why the loop above refuses it.
  EXPECT_TRUE(strings::Load(4242).empty());
}

}  // namespace
}  // namespace saverloom::host
