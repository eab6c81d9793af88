// The settings dialog (opening, OK, Cancel, the sub-dialogs, the website button) and the
// sound dialog with its upside-down volume bar.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/settings_dialog_model.h"
#include "host/sound_dialog_model.h"
#include "host/website.h"
#include "settings_test_support.h"

namespace saverloom::host {
namespace {

using test::SettingsFile;

// A settings file, a store on it, and recorders in place of the website launcher and the message
// box. The store is initialised from file.Path(), so file has to stay declared before it. The
// lambdas made in Open() capture this, so a Fixture must stay where it is and outlive the dialogs
// it opened.
struct Fixture {
  SettingsFile file;
  settings::SettingsStore store{file.Path()};
  ScreenConfig screens = test::ThreeMonitors();
  PicturePositionCache cache;
  std::vector<std::string> opened;
  bool launcherInstalled = true;
  std::vector<dialogs::MessageBox> shown;
  // Each call builds a new model over the same store, screens and cache, so a second dialog starts
  // from what the first one left behind.
  SettingsDialogModel Open() {
    return SettingsDialogModel(
        store, screens, cache, "Saverloom",
        [this](const std::string& address) {
          // The address is recorded before the result is returned, so it lands in opened even when
          // launcherInstalled is false and the launch counts as failed.
          opened.push_back(address);
          return launcherInstalled;
        },
        [this](const dialogs::MessageBox& box) { shown.push_back(box); });
  }
};

// The file must still be absent after opening, after Cancel and after a second opening; OK then
// creates it. Both openings sit inside one stderr capture, because googletest allows a single
// capture at a time and it must be ended before another begins.
TEST(SettingsDialogModel, OpeningAndCancelWriteNothingAndOkWritesTheScreenSettings) {
  Fixture f;
  f.screens.adapters[1].leaveBlack = true;
  // This flag comes back from the file as AllScreensSame = 1, although the value's name says
  // nothing about order.
  f.screens.reverseOrder = true;
  testing::internal::CaptureStderr();  // the first read reports the missing file
  {
    auto dialog = f.Open();
    EXPECT_EQ(dialog.Caption(), "Saverloom");
    EXPECT_FALSE(std::filesystem::exists(f.file.Path())) << "opening must not save";
    dialog.OnCancel();
    EXPECT_FALSE(std::filesystem::exists(f.file.Path())) << "Cancel must not save";
  }
  auto dialog = f.Open();
  EXPECT_FALSE(std::filesystem::exists(f.file.Path()));
  dialog.OnOk();
  testing::internal::GetCapturedStderr();
  // Starts at a number that OK would not write here, so a read that left it untouched would fail
  // the comparison.
  uint32_t v = 99;
  ASSERT_TRUE(f.file.Dword(kSettingsKey, "AllScreensSame", &v));
  EXPECT_EQ(v, 1u);
  ASSERT_TRUE(f.file.Dword(ScreenSubkey(kSettingsKey, 1), "Leave Black", &v));
  EXPECT_EQ(v, 1u);
  // Adapter 0 was not changed, yet OK must write its values too. The loop checks that they exist,
  // not what they hold.
  for (const char* name : {"Disable Hardware", "Width", "Height", "Format"}) {
    EXPECT_TRUE(f.file.Dword(ScreenSubkey(kSettingsKey, 0), name, &v)) << name;
  }
  EXPECT_FALSE(f.file.Dword(ScreenSubkey(kSettingsKey, 2), "Leave Black", &v));  // no adapter, no subkey
}

// One model goes through Cancel and then OK. The folder is chosen again in between, so the OK half
// does not depend on whether Cancel dropped the first choice.
TEST(SettingsDialogModel, TheChosenFolderIsStoredOnOkOnly) {
  Fixture f;
  testing::internal::CaptureStderr();
  auto dialog = f.Open();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(dialog.PictureFolder(), "");
  dialog.OnFolderChosen("/home/me/Pictures");
  dialog.OnCancel();
  EXPECT_EQ(ReadPictureFolderSetting(f.store), "");
  dialog.OnFolderChosen("/home/me/Pictures");
  dialog.OnOk();
  // A second store on the same path shows that the folder reached the file and not just f.store.
  settings::SettingsStore reread(f.file.Path());
  EXPECT_EQ(ReadPictureFolderSetting(reread), "/home/me/Pictures");

  auto again = f.Open();
  EXPECT_EQ(again.PictureFolder(), "/home/me/Pictures");
  again.OnFolderChosen("");  // back to the built-in scene
  again.OnOk();
  settings::SettingsStore cleared(f.file.Path());
  EXPECT_EQ(ReadPictureFolderSetting(cleared), "");
}

TEST(SettingsDialogModel, TheFolderOrderIsStoredOnOkAndReadBack) {
  Fixture f;
  testing::internal::CaptureStderr();
  auto dialog = f.Open();
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(dialog.FolderInNameOrder());  // shuffled until chosen
  dialog.OnFolderChosen("/home/me/Pictures");
  dialog.OnFolderOrderChosen(true);
  dialog.OnCancel();
  EXPECT_FALSE(ReadPictureNameOrderSetting(f.store));
  dialog.OnFolderOrderChosen(true);
  dialog.OnOk();
  // 7 is neither of the two numbers the dialog writes, so the 1 expected below must come from the
  // file.
  uint32_t stored = 7;
  settings::SettingsStore reread(f.file.Path());
  EXPECT_TRUE(reread.ReadDword(kSettingsKey, kPictureOrderValue, &stored));
  EXPECT_EQ(stored, 1u);
  EXPECT_TRUE(ReadPictureNameOrderSetting(reread));

  auto again = f.Open();
  EXPECT_TRUE(again.FolderInNameOrder());
  again.OnFolderOrderChosen(false);
  again.OnOk();
  settings::SettingsStore shuffled(f.file.Path());
  // Going back to shuffled writes an explicit 0 instead of leaving the value out: the read must
  // succeed, and stored still held 1 from the earlier read.
  EXPECT_TRUE(shuffled.ReadDword(kSettingsKey, kPictureOrderValue, &stored));
  EXPECT_EQ(stored, 0u);
  // Any other stored number plays shuffled.
  ASSERT_TRUE(shuffled.WriteDword(kSettingsKey, kPictureOrderValue, 2));
  // 2 must give false just as 0 does; a plain nonzero test would turn it into name order.
  EXPECT_FALSE(ReadPictureNameOrderSetting(shuffled));
}

// The list has entries 0 to 2, and the stored number is the entry's index. A stored 7 opens as 2,
// and OK then writes 2 over the 7 although nothing was selected. The two values with the top bit
// set turn negative as a signed int, so a check against the upper end alone would let them
// through.
TEST(SettingsDialogModel, ComboShowsTheCachedPositionAndOkStoresIt) {
  struct Case {
    bool stored;
    uint32_t value;
    int shown;
  };
  // A stored position outside the list shows as the default, Fill.
  const Case cases[] = {{false, 0, 2}, {true, 0, 0},          {true, 1, 1},
                        {true, 2, 2},  {true, 3, 2},          {true, 7, 2},
                        {true, 0x80000000u, 2},               {true, 0xFFFFFFFFu, 2}};
  for (const Case& c : cases) {
    // The cache reads the position once and keeps it, so a Fixture shared between the cases would
    // show the first case's position in all of them.
    Fixture f;
    if (c.stored) {
      ASSERT_TRUE(WriteSetting(f.store, c.value, kPicPosValue));
    }
    testing::internal::CaptureStderr();
    auto dialog = f.Open();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(dialog.SelectedPosition(), c.shown) << c.value;
    dialog.OnOk();
    uint32_t v = 1234;
    // What OK stores is what was shown.
    ASSERT_TRUE(f.file.Dword(kSettingsKey, kPicPosValue, &v)) << c.value;
    EXPECT_EQ(v, static_cast<uint32_t>(c.shown)) << c.value;
  }

  // The second part drives the selection: 1 is accepted, 3 is one past the last entry and leaves 1
  // in place, so OK stores 1, which is kFit.
  Fixture f;
  auto dialog = f.Open();
  dialog.OnPositionSelected(1);
  dialog.OnPositionSelected(3);  // not an entry
  EXPECT_EQ(dialog.SelectedPosition(), 1);
  dialog.OnOk();
  uint32_t v = 0;
  ASSERT_TRUE(f.file.Dword(kSettingsKey, kPicPosValue, &v));
  EXPECT_EQ(v, kFit);
  EXPECT_EQ(f.cache.Get(f.store), kFit);  // the cache follows the save
}

// Two stores share one file so that the value can change behind the cache. The first cache still
// answers kFill after the other store wrote kStretch, while a new cache reading through the first
// store gets kStretch. The old answer is therefore held by the cache and not by the store.
TEST(SettingsDialogModel, PicturePositionIsReadOncePerProcess) {
  SettingsFile file;
  settings::SettingsStore store(file.Path());
  PicturePositionCache cache;
  testing::internal::CaptureStderr();
  EXPECT_EQ(cache.Get(store), kFill);  // preset
  testing::internal::GetCapturedStderr();
  settings::SettingsStore other(file.Path());
  ASSERT_TRUE(WriteSetting(other, kStretch, kPicPosValue));
  EXPECT_EQ(cache.Get(store), kFill);  // not read again
  PicturePositionCache fresh;
  EXPECT_EQ(fresh.Get(store), kStretch);
  // Save has to update the cache as well as the file; with the file alone, the next Get would
  // still answer kStretch.
  EXPECT_TRUE(fresh.Save(store, kFit));
  EXPECT_EQ(fresh.Get(store), kFit);
  uint32_t v = 0;
  EXPECT_TRUE(file.Dword(kSettingsKey, kPicPosValue, &v));
  EXPECT_EQ(v, kFit);
}

// The display dialog edits f.screens in place, and its own OK merely keeps those edits there.
// Cancel in the settings dialog must then put back the state from its opening, for both edited
// monitors and the reverse-order flag.
TEST(SettingsDialogModel, CancelDiscardsTheDisplayDialogsChanges) {
  Fixture f;
  testing::internal::CaptureStderr();
  auto dialog = f.Open();
  testing::internal::GetCapturedStderr();
  const ScreenConfig atOpening = f.screens;
  auto& display = dialog.OpenDisplaySettings();
  display.OnModeSelected(3);
  display.OnTabChanged(1);
  display.OnNothingOnMonitor(true);
  display.OnReverseOrder(true);
  display.OnOk();
  // Without a change at this point the comparisons after Cancel would pass with nothing to undo.
  ASSERT_NE(f.screens.adapters, atOpening.adapters);
  dialog.OnCancel();
  EXPECT_EQ(f.screens.adapters, atOpening.adapters);
  EXPECT_EQ(f.screens.reverseOrder, atOpening.reverseOrder);
}

// Follows the edits through both dialogs: the display dialog leaves them in the shared screens,
// and the settings dialog's OK writes those to the file. The tab change matters because commands
// act on the current monitor: the mode goes to monitor 0 and the black screen to monitor 1.
TEST(SettingsDialogModel, OkWritesTheDisplayDialogsChanges) {
  Fixture f;
  testing::internal::CaptureStderr();
  auto dialog = f.Open();
  testing::internal::GetCapturedStderr();
  auto& display = dialog.OpenDisplaySettings();
  display.OnModeSelected(2);  // 800 x 600, R5G6B5
  display.OnTabChanged(1);
  display.OnNothingOnMonitor(true);
  display.OnReverseOrder(true);
  display.OnOk();
  dialog.OnOk();
  struct Expect {
    size_t monitor;
    const char* name;
    uint32_t value;
  };
  // Monitor 1 had no mode chosen, so its Width is 0, the stored form of Automatic. Monitor 0 was
  // not blacked out, and its Leave Black is still written, as 0.
  const Expect expected[] = {{0, "Width", 800}, {0, "Height", 600}, {0, "Format", 23}, {0, "Leave Black", 0},
                             {1, "Leave Black", 1}, {1, "Width", 0}};
  for (const Expect& e : expected) {
    uint32_t v = 999;
    EXPECT_TRUE(f.file.Dword(ScreenSubkey(kSettingsKey, e.monitor), e.name, &v)) << e.name;
    EXPECT_EQ(v, e.value) << e.monitor << " " << e.name;
  }
  uint32_t same = 0;
  EXPECT_TRUE(f.file.Dword(kSettingsKey, "AllScreensSame", &same));
  EXPECT_EQ(same, 1u);
}

// The inner Cancel undoes the chosen mode, so the outer OK writes Width 0 for Automatic instead of
// 800.
TEST(SettingsDialogModel, ADisplayDialogCancelledInsideKeepsNothing) {
  Fixture f;
  testing::internal::CaptureStderr();
  auto dialog = f.Open();
  testing::internal::GetCapturedStderr();
  auto& display = dialog.OpenDisplaySettings();
  display.OnModeSelected(2);
  display.OnCancel();
  dialog.OnOk();
  uint32_t v = 999;
  EXPECT_TRUE(f.file.Dword(ScreenSubkey(kSettingsKey, 0), "Width", &v));
  EXPECT_EQ(v, 0u);
}

TEST(SettingsDialogModel, WebsiteOpensTheMakersAddressWithTheQuery) {
  const std::string query = std::string(kWebsiteQuery);
  struct Case {
    const char* stored;  // nullptr: none
    std::string expected;
  };
  // The query is joined by what the address already has: a question mark when there is none, an
  // ampersand after existing parameters, and nothing when the address ends in a question mark. The
  // last three entries (another scheme, leading dashes, a space) are replaced whole by the default
  // address.
  const Case cases[] = {
      {nullptr, std::string(kDefaultWebsite) + "?" + query},
      {"https://maker.example.org/saver", "https://maker.example.org/saver?" + query},
      {"https://maker.example.org/p?ref=1", "https://maker.example.org/p?ref=1&" + query},
      {"http://maker.example.org/?", "http://maker.example.org/?" + query},
      {"javascript:alert(1)", std::string(kDefaultWebsite) + "?" + query},
      {"--help", std::string(kDefaultWebsite) + "?" + query},
      {"https://a b", std::string(kDefaultWebsite) + "?" + query},
  };
  for (const Case& c : cases) {
    // A new Fixture per case starts with opened empty, so the size check below proves one launch
    // for one press.
    Fixture f;
    if (c.stored) {
      ASSERT_TRUE(f.store.WriteString(kSettingsKey, kWebsiteValue, c.stored));
    }
    testing::internal::CaptureStderr();
    auto dialog = f.Open();
    testing::internal::GetCapturedStderr();
    dialog.OnWebsite();
    ASSERT_EQ(f.opened.size(), 1u);
    EXPECT_EQ(f.opened[0], c.expected) << (c.stored ? c.stored : "(none)");
  }
}

// A launch that reports false must lead to one message box whose text names both xdg-open and the
// address, so the user can still reach the page by hand.
TEST(SettingsDialogModel, WebsiteWithoutALauncherSaysSo) {
  Fixture f;
  f.launcherInstalled = false;
  testing::internal::CaptureStderr();
  auto dialog = f.Open();
  testing::internal::GetCapturedStderr();
  dialog.OnWebsite();
  ASSERT_EQ(f.shown.size(), 1u);
  EXPECT_EQ(f.shown[0].caption, "Saverloom");
  EXPECT_NE(f.shown[0].text.find("xdg-open"), std::string::npos) << f.shown[0].text;
  EXPECT_NE(f.shown[0].text.find(std::string(kDefaultWebsite)), std::string::npos) << f.shown[0].text;
}

TEST(SettingsDialogModel, ASaveThatFailsIsShownAndLosesNoStoredValue) {
  // A settings file that cannot be read (a folder in its place) is never written over: OK and
  // the sound dialog's OK each say so in a box; opening says nothing, as it writes nothing.
  {
    Fixture f;
    // A directory under the settings file's name makes the read fail differently from a missing
    // file, which OK would simply create.
    std::filesystem::create_directory(f.file.Path());
    testing::internal::CaptureStderr();
    auto dialog = f.Open();
    EXPECT_TRUE(f.shown.empty());
    dialog.OnPositionSelected(1);
    dialog.OnOk();
    ASSERT_EQ(f.shown.size(), 1u);
    EXPECT_NE(f.shown[0].text.find("not saved"), std::string::npos) << f.shown[0].text;
    EXPECT_NE(f.shown[0].text.find("cannot be read"), std::string::npos) << f.shown[0].text;
    // The sound dialog saves on its own but reports through the same callback, so its failure
    // becomes the second entry in shown.
    dialog.OpenSoundSettings().OnOk();
    EXPECT_EQ(f.shown.size(), 2u);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::filesystem::is_directory(f.file.Path()));
  }
  // A damaged file: opening and Cancel leave it as it is; OK keeps every value it holds and the
  // damaged file beside; nothing is shown.
  {
    Fixture f;
    // Each value differs from its default (Fill, full volume, not muted), so a save that fell back
    // to defaults would show. The numbers are hexadecimal: 00000021 is the 33 expected below. The
    // escaped quotes are part of the value names.
    const std::string text = "[" + std::string(kSettingsKey) + "]\n\"\\\"PicPos\\\"\"=dword:00000000\n" +
                             "\"\\\"SoundVolume\\\"\"=dword:00000021\n\"\\\"MuteSound\\\"\"=dword:00000001\n" +
                             "this line is damaged\n";
    { std::ofstream(f.file.Path(), std::ios::binary) << text; }
    testing::internal::CaptureStderr();
    {
      auto cancelled = f.Open();
      cancelled.OnCancel();
    }
    // The whole text is compared, so even a repaired copy written before OK would fail here.
    EXPECT_EQ(f.file.Text(), text);
    EXPECT_FALSE(std::filesystem::exists(f.file.Dir() / "settings.ini.damaged"));
    auto dialog = f.Open();
    dialog.OnOk();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(f.shown.empty());
    uint32_t v = 99;
    EXPECT_TRUE(f.file.Dword(kSettingsKey, kPicPosValue, &v) && v == 0);
    EXPECT_TRUE(f.file.Dword(kSettingsKey, kSoundVolumeValue, &v) && v == 33);
    EXPECT_TRUE(f.file.Dword(kSettingsKey, kMuteSoundValue, &v) && v == 1);
    // The damaged text did not hold this value, so finding it shows that OK added its own values
    // to those it kept.
    EXPECT_TRUE(f.file.Dword(kSettingsKey, "AllScreensSame", &v));
    std::ifstream aside(f.file.Dir() / "settings.ini.damaged", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), text);
  }
}

// ---------------------------------------------------------------------------------------------
// Sound dialog

TEST(SoundDialogModel, TheBarShowsTheVolumeUpsideDown) {
  struct Case {
    bool stored;
    uint32_t volume;
    uint32_t mute;
    int position;
    bool muted;
  };
  // The position is 100 minus the volume: 80 sits at 20 and 35 at 65. A nonzero mute counts as
  // muted, as the 2 shows. With volume 5000 and mute 1 the volume falls back to full while the
  // mute stays, so the two values are judged separately.
  const Case cases[] = {
      {false, 0, 0, 0, false},   // defaults: full volume at the top, not muted
      {true, 80, 0, 20, false},  {true, 100, 0, 0, false}, {true, 0, 1, 100, true},
      {true, 35, 2, 65, true},
      // past the range: the default, full volume at the top
      {true, 101, 0, 0, false},  {true, 150, 0, 0, false}, {true, 5000, 1, 0, true},
      {true, 0x80000000u, 0, 0, false}, {true, 0xFFFFFFFFu, 0, 0, false},
  };
  for (const Case& c : cases) {
    SettingsFile file;
    settings::SettingsStore store(file.Path());
    testing::internal::CaptureStderr();
    if (c.stored) {
      ASSERT_TRUE(WriteSetting(store, c.volume, kSoundVolumeValue));
      ASSERT_TRUE(WriteSetting(store, c.mute, kMuteSoundValue));
    }
    SoundDialogModel sound(store);
    testing::internal::GetCapturedStderr();
    const auto& page = sound.Page();
    EXPECT_EQ(page.rangeMin, 0);
    EXPECT_EQ(page.rangeMax, 100);
    EXPECT_EQ(page.pageSize, 10);
    EXPECT_EQ(page.position, c.position) << c.volume;
    EXPECT_EQ(page.muted, c.muted) << c.mute;
  }
}

TEST(SoundDialogModel, OkWritesTheBarsVolumeAndCancelWritesNothing) {
  struct Case {
    int moveTo;
    bool mute;
    uint32_t volume;
    uint32_t muteValue;
  };
  // Positions outside 0 to 100 are clamped before the volume is derived: -5 becomes 0 and stores
  // 100, while 130 becomes 100 and stores 0.
  const Case cases[] = {{20, false, 80, 0}, {0, true, 100, 1}, {100, false, 0, 0}, {-5, false, 100, 0}, {130, true, 0, 1}};
  for (const Case& c : cases) {
    SettingsFile file;
    settings::SettingsStore store(file.Path());
    testing::internal::CaptureStderr();
    SoundDialogModel sound(store);
    testing::internal::GetCapturedStderr();
    sound.OnPosition(c.moveTo);
    sound.OnMute(c.mute);
    sound.OnCancel();
    uint32_t v = 0;
    EXPECT_FALSE(file.Dword(kSettingsKey, kSoundVolumeValue, &v));
    // The same model goes on after Cancel without being set again, and OK must store the position
    // and mute from above. Cancel skips the write but does not reset them.
    sound.OnOk();
    ASSERT_TRUE(file.Dword(kSettingsKey, kSoundVolumeValue, &v));
    EXPECT_EQ(v, c.volume) << c.moveTo;
    ASSERT_TRUE(file.Dword(kSettingsKey, kMuteSoundValue, &v));
    EXPECT_EQ(v, c.muteValue);
    // The next opening shows what was stored.
    SoundDialogModel again(store);
    EXPECT_EQ(again.Page().position, 100 - static_cast<int>(c.volume));
    EXPECT_EQ(again.Page().muted, c.mute);
  }
}

// The sound dialog's OK writes straight to the file, outside what the settings dialog restores on
// Cancel. Moving the bar to 40 stores volume 60, and that must survive.
TEST(SoundDialogModel, OpenedFromTheSettingsDialogAndNotUndoneByItsCancel) {
  Fixture f;
  testing::internal::CaptureStderr();
  auto dialog = f.Open();
  testing::internal::GetCapturedStderr();
  auto& sound = dialog.OpenSoundSettings();
  EXPECT_EQ(sound.Page().position, 0);
  sound.OnPosition(40);
  sound.OnOk();
  dialog.OnCancel();
  uint32_t v = 0;
  ASSERT_TRUE(f.file.Dword(kSettingsKey, kSoundVolumeValue, &v));
  EXPECT_EQ(v, 60u);
  // A second opening reads the stored value again.
  EXPECT_EQ(dialog.OpenSoundSettings().Page().position, 40);
}

}  // namespace
}  // namespace saverloom::host
