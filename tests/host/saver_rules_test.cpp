// The window procedure's rules on the fake window system: what ends the saver in each mode,
// mouse jitter, the preview pause, closing and destroying windows, the shutdown order.
#include <gtest/gtest.h>

#include "host_test_support.h"

namespace saverloom::host::testing {
namespace {

using window::Message;
using window::MessageType;
using window::MakePointParam;

// One message sent to a running saver in one mode. For ActivateApp a wParam of 0 means the program
// is losing activation; for PowerBroadcast 4 is the suspend notice.
struct InputCase {
  const char* name;
  StartMode mode;
  MessageType type;
  uint64_t wParam;
  bool ends;
};

class HostInputRules : public ::testing::TestWithParam<InputCase> {};

TEST_P(HostInputRules, EndsOnlyWhereItShould) {
  const InputCase& c = GetParam();
  SaverRig rig;
  rig.AddMonitors({{0, 0, 1024, 768}});
  // Preview draws into a window of another program, so it needs a parent that exists; the other
  // modes get 0.
  uint64_t parent = c.mode == StartMode::PreviewMode ? rig.windows.AddForeignWindow(160, 120) : 0;
  CVivuzScreensaver& saver = rig.Start(c.mode, parent);
  ASSERT_FALSE(saver.errorMode());
  ASSERT_EQ(saver.InitDevices(), kOk);
  ASSERT_EQ(saver.unitCount(), 1u);
  // The count is taken after start-up and compared as a difference, so only a quit caused by the
  // message under test is seen.
  int quitsBefore = rig.windows.quitPosts;
  // Goes straight to the window procedure without the message queue, so its effects can be checked
  // as soon as the call returns.
  saver.Dispatch({saver.mainWindow(), c.type, c.wParam, 0});
  EXPECT_EQ(rig.windows.quitPosts - quitsBefore, c.ends ? 1 : 0) << c.name;
  // Ending releases every device first.
  EXPECT_EQ(saver.unitCount(), c.ends ? 0u : 1u) << c.name;
}

// Full screen ends on a key press, a mouse button, deactivation, suspend or Terminate, but not on
// the wheel, a key release or a system key. There Destroy posts no quit, while in windowed and
// preview mode it is what ends the program. Preview also ignores suspend, which the other two
// modes obey.
INSTANTIATE_TEST_SUITE_P(
    Messages, HostInputRules,
    ::testing::Values(
        InputCase{"full key", StartMode::FullScreenMode, MessageType::KeyDown, 0, true},
        InputCase{"full left", StartMode::FullScreenMode, MessageType::LButtonDown, 0, true},
        InputCase{"full right", StartMode::FullScreenMode, MessageType::RButtonDown, 0, true},
        InputCase{"full middle", StartMode::FullScreenMode, MessageType::MButtonDown, 0, true},
        InputCase{"full deactivated", StartMode::FullScreenMode, MessageType::ActivateApp, 0, true},
        InputCase{"full activated", StartMode::FullScreenMode, MessageType::ActivateApp, 1, false},
        InputCase{"full suspend", StartMode::FullScreenMode, MessageType::PowerBroadcast, 4, true},
        InputCase{"full other power", StartMode::FullScreenMode, MessageType::PowerBroadcast, 7, false},
        InputCase{"full wheel", StartMode::FullScreenMode, MessageType::MouseWheel, 0, false},
        InputCase{"full key up", StartMode::FullScreenMode, MessageType::KeyUp, 0, false},
        InputCase{"full system key", StartMode::FullScreenMode, MessageType::SysKeyDown, 0, false},
        InputCase{"full destroyed", StartMode::FullScreenMode, MessageType::Destroy, 0, false},
        InputCase{"full terminate", StartMode::FullScreenMode, MessageType::Terminate, 0, true},
        InputCase{"windowed key", StartMode::WindowedMode, MessageType::KeyDown, 0, false},
        InputCase{"windowed click", StartMode::WindowedMode, MessageType::LButtonDown, 0, false},
        InputCase{"windowed deactivated", StartMode::WindowedMode, MessageType::ActivateApp, 0, false},
        InputCase{"windowed suspend", StartMode::WindowedMode, MessageType::PowerBroadcast, 4, true},
        InputCase{"windowed destroyed", StartMode::WindowedMode, MessageType::Destroy, 0, true},
        InputCase{"preview key", StartMode::PreviewMode, MessageType::KeyDown, 0, false},
        InputCase{"preview click", StartMode::PreviewMode, MessageType::RButtonDown, 0, false},
        InputCase{"preview deactivated", StartMode::PreviewMode, MessageType::ActivateApp, 0, false},
        InputCase{"preview suspend", StartMode::PreviewMode, MessageType::PowerBroadcast, 4, false},
        InputCase{"preview destroyed", StartMode::PreviewMode, MessageType::Destroy, 0, true},
        InputCase{"preview terminate", StartMode::PreviewMode, MessageType::Terminate, 0, true}));

// A series of mouse positions, with the number of moves that should be counted and whether they
// end the saver.
struct JitterCase {
  const char* name;
  StartMode mode;
  std::vector<std::pair<int, int>> moves;
  bool ends;
  uint32_t count;
};

class HostMouseJitter : public ::testing::TestWithParam<JitterCase> {};

TEST_P(HostMouseJitter, CountsMovesToNewPositions) {
  const JitterCase& c = GetParam();
  SaverRig rig;
  rig.AddMonitors({{0, 0, 1024, 768}, {1024, 0, 2048, 768}});
  uint64_t parent = c.mode == StartMode::PreviewMode ? rig.windows.AddForeignWindow(160, 120) : 0;
  CVivuzScreensaver& saver = rig.Start(c.mode, parent);
  ASSERT_EQ(saver.InitDevices(), kOk);
  for (size_t i = 0; i < c.moves.size(); ++i) {
    // Alternate between the monitors' windows: the previous position is shared by all.
    WindowId w = saver.monitors()[i % 2].window ? saver.monitors()[i % 2].window : saver.mainWindow();
    // In modes that give the monitors no window of their own, the moves all go to the main window
    // instead.
    saver.Dispatch({w, MessageType::MouseMove, 0, MakePointParam(c.moves[i].first, c.moves[i].second)});
  }
  // Exactly one quit is expected, so reaching the limit must not post it twice.
  EXPECT_EQ(rig.windows.quitPosts, c.ends ? 1 : 0) << c.name;
  EXPECT_EQ(saver.mouseMoveCount(), c.count) << c.name;
}

// A move counts when its position differs from the one just before, and the sixth counted move
// ends full screen. Eight repeats of 7,7 count once; going back and forth between two points
// counts each time, so it reaches 6. The starting "previous" position is -1,-1, so a first move to
// that point is not counted and six moves give 5. Windowed mode counts nothing; preview counts all
// 7 but stays.
INSTANTIATE_TEST_SUITE_P(
    Moves, HostMouseJitter,
    ::testing::Values(
        JitterCase{"five", StartMode::FullScreenMode, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}, false, 5},
        JitterCase{"six", StartMode::FullScreenMode, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}, true, 6},
        JitterCase{"repeats", StartMode::FullScreenMode,
                   {{7, 7}, {7, 7}, {7, 7}, {7, 7}, {7, 7}, {7, 7}, {7, 7}, {7, 7}}, false, 1},
        JitterCase{"back and forth", StartMode::FullScreenMode, {{1, 1}, {2, 2}, {1, 1}, {2, 2}, {1, 1}, {2, 2}}, true, 6},
        JitterCase{"first at -1,-1", StartMode::FullScreenMode,
                   {{-1, -1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}, false, 5},
        JitterCase{"negative coordinates", StartMode::FullScreenMode,
                   {{-5, 3}, {-6, 3}, {-7, 3}, {-8, 3}, {-9, 3}, {-10, 3}}, true, 6},
        JitterCase{"windowed ignores", StartMode::WindowedMode,
                   {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}, false, 0},
        JitterCase{"preview counts but stays", StartMode::PreviewMode,
                   {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}, false, 7}));

TEST(HostWindowRules, FullScreenSwallowsSystemCommandsAndHidesTheCursor) {
  SaverRig rig;
  rig.AddMonitors({{0, 0, 800, 600}});
  CVivuzScreensaver& saver = rig.Start(StartMode::FullScreenMode);
  WindowId w = saver.mainWindow();
  // A result of 0 says the command was handled, so it goes no further.
  for (uint64_t command : {0xF060u, 0xF040u, 0xF050u, 0xF140u}) {
    EXPECT_EQ(saver.Dispatch({w, MessageType::SysCommand, command, 0}), 0);
  }
  Message m;
  // Checked through the queue, because the default handling of a close command would have left a
  // message there.
  EXPECT_FALSE(rig.windows.PeekMessage(&m)) << "the close command reached the default procedure";
  // The value 1 tells the window system that the cursor is dealt with, so it does not put the
  // arrow back.
  EXPECT_EQ(saver.Dispatch({w, MessageType::SetCursor, 0, 0}), 1);
  EXPECT_EQ(rig.windows.cursorHidden, 1);
  EXPECT_EQ(saver.Dispatch({w, MessageType::EraseBackground, 0, 0}), 1);
}

TEST(HostWindowRules, TheWindowedWindowFitsTheScreen) {
  struct Case {
    window::Rect screen, client;
  };
  // The normal client area is 600 x 400 at 50,50. A 666 x 466 screen still has 16 pixels beyond
  // its right and bottom edges, so it stays. On 640 x 480 the size is kept but centred: (640 -
  // 600) / 2 = 20 and (480 - 400) / 2 = 40. On 320 x 240 it shrinks to 264 x 176, still 3 : 2,
  // centred at 28,32.
  const Case cases[] = {
      {{0, 0, 1024, 768}, {50, 50, 650, 450}},
      {{0, 0, 666, 466}, {50, 50, 650, 450}},
      // Smaller screens: the 3 : 2 client area shrunk to fit, centred.
      {{0, 0, 640, 480}, {20, 40, 620, 440}},
      {{0, 0, 320, 240}, {28, 32, 292, 208}},
  };
  for (const Case& c : cases) {
    SaverRig rig;
    rig.AddMonitors({c.screen});
    CVivuzScreensaver& saver = rig.Start(StartMode::WindowedMode);
    const window::Rect r = rig.windows.windows[saver.mainWindow()].windowSpec.rect;
    EXPECT_EQ(r, c.client) << c.screen.Width() << " x " << c.screen.Height() << ": " << r.left << "," << r.top << " "
                           << r.right << "," << r.bottom;
    EXPECT_TRUE(r.left >= c.screen.left && r.right <= c.screen.right && r.top >= c.screen.top && r.bottom <= c.screen.bottom);
  }
}

TEST(HostWindowRules, ClosingTheWindowedWindowEndsTheProgram) {
  SaverRig rig;
  rig.AddMonitors({{0, 0, 1024, 768}});
  CVivuzScreensaver& saver = rig.Start(StartMode::WindowedMode);
  WindowId w = saver.mainWindow();
  EXPECT_EQ(rig.windows.windows[w].windowSpec.rect, (window::Rect{50, 50, 650, 450}));
  EXPECT_EQ(rig.windows.windows[w].windowSpec.kind, window::WindowKind::Captioned);
  rig.windows.onSleep = [&](window::FakeWindowSystem& ws) {
    // The same close command that full screen swallows. Here it must lead to the window being
    // destroyed, and the destruction posts the one quit.
    if (ws.sleeps == 5) ws.Push({w, MessageType::SysCommand, 0xF060, 0});
  };
  ASSERT_TRUE(rig.RunUntilQuit());
  EXPECT_FALSE(rig.windows.IsWindow(w));
  EXPECT_EQ(rig.windows.quitPosts, 1);
  EXPECT_TRUE(rig.windows.screenSaverRunning.empty()) << "only full screen sets the running flag";
}

TEST(HostWindowRules, PreviewWaitsHalfASecondThenEndsWithItsParent) {
  SaverRig rig;
  rig.AddMonitors({{0, 0, 1024, 768}});
  WindowId parent = rig.windows.AddForeignWindow(152, 112);
  CVivuzScreensaver& saver = rig.Start(StartMode::PreviewMode, parent);
  EXPECT_FALSE(saver.waitingForPreviewPause());
  // The pause runs on the fake clock and is over when Start returns, so the test itself does not
  // wait.
  EXPECT_GE(rig.windows.Milliseconds(), kPreviewPauseMs);
  // The drawing area comes from the parent's size, not from the monitor's.
  EXPECT_EQ(saver.renderTotalRect(), (window::Rect{0, 0, 152, 112}));
  rig.windows.onSleep = [&](window::FakeWindowSystem& ws) {
    // The parent vanishes during the fourth sleep. The frame after that sleep is still presented
    // before the saver ends, hence four frames below.
    if (ws.sleeps == 4) ws.DestroyForeignWindow(parent);
  };
  std::vector<const BackgroundMusic*> music;  // the unit's music at every frame presented
  // Stores the raw pointer for each frame so that the checks can tell one lasting music object
  // from one that was made anew.
  rig.graphics.log.onPresent = [&] { music.push_back(saver.unit(0).music.get()); };
  ASSERT_TRUE(rig.RunUntilQuit());
  ASSERT_EQ(music.size(), 4u) << "four frames, the last after the parent went away";
  EXPECT_EQ(music[0], nullptr) << "the loading picture";
  EXPECT_NE(music[1], nullptr) << "started with the scene";
  EXPECT_EQ(music[2], music[1]);
  EXPECT_EQ(music[3], music[1]);
}

TEST(HostWindowRules, PreviewOfSomethingThatIsNotAWindowSaysSoAndEnds) {
  SaverRig rig;
  rig.AddMonitors({{0, 0, 1024, 768}});
  CVivuzScreensaver& saver = rig.Start(StartMode::PreviewMode, 0xDEAD);
  EXPECT_TRUE(saver.errorMode());
  EXPECT_EQ(saver.errorCode(), kNoPreview);
  // The limit of 50 turns a saver that never quits into a failed test instead of a hang.
  ASSERT_TRUE(rig.RunUntilQuit(50)) << "the saver kept running with nowhere to draw";
  ASSERT_EQ(rig.windows.errorBoxes.size(), 1u);
  EXPECT_EQ(rig.windows.errorBoxes[0], "No preview available");
}

// Shutdown order: the running flag, each unit's release and destroy, then the one-time release.
class LoggingSaver : public CD3DScreensaver {
 public:
  using CD3DScreensaver::CD3DScreensaver;
  // The overrides below append to this list, so the order of its entries is the order of the
  // calls.
  std::vector<std::string> log;
  // Has to be set before Start, because ReleaseOnce reads the running flag through it.
  window::FakeWindowSystem* windows = nullptr;
  HResult ReleaseUnitResources() override {
    log.push_back("release");
    return kOk;
  }
  HResult DestroyUnitResources() override {
    log.push_back("destroy");
    return kOk;
  }
  void ReleaseOnce() override {
    // Looks at the last running flag written. Plain "once" means the flag was already cleared;
    // back() relies on full-screen mode having set it at least once.
    log.push_back(windows->screenSaverRunning.back() ? "once while running" : "once");
    log.push_back(graphicsAlive() ? "graphics alive" : "graphics gone");
  }
  HResult DrawUnit() override {
    log.push_back("draw");
    return kOk;
  }
};

TEST(HostWindowRules, ShutdownOrder) {
  SaverRig rig;
  rig.AddMonitors({{0, 0, 800, 600}, {800, 0, 1600, 600}});
  // Built by hand because the rig's own saver is of another class. The factory hands over a
  // forwarding wrapper, so the saver can destroy its graphics system while the fake behind it
  // lives on for the checks.
  LoggingSaver saver(rig.windows, [&]() -> std::unique_ptr<GraphicsSystem> {
    return std::make_unique<ForwardingGraphics>(rig.graphics);
  });
  saver.windows = &rig.windows;
  LaunchOptions o;
  o.mode = StartMode::FullScreenMode;
  saver.Start(o);
  rig.windows.onSleep = [&](window::FakeWindowSystem& ws) {
    // Both inputs are queued before the first frame: the key should end the saver, and the click
    // is left waiting behind it during shutdown.
    if (ws.sleeps == 1) {
      ws.Push({saver.mainWindow(), MessageType::KeyDown, 0, 0});
      ws.Push({saver.mainWindow(), MessageType::LButtonDown, 0, 0});
    }
    // A stop for the case that the key does not work, so that the loop cannot run for ever.
    if (ws.sleeps > 20) ws.Push({0, MessageType::Terminate, 0, 0});
  };
  saver.Execute();
  // The two draws are one frame on two monitors. After that each unit is released and destroyed
  // before the next is touched, and the one-time release comes last, with the running flag cleared
  // and the graphics system already gone.
  EXPECT_EQ(saver.log, (std::vector<std::string>{"draw", "draw", "release", "destroy", "release", "destroy", "once",
                                                 "graphics gone"}));
  EXPECT_EQ(rig.windows.screenSaverRunning, (std::vector<bool>{true, false}));
  EXPECT_EQ(rig.windows.quitPosts, 1) << "input queued behind the first key must not end it twice";
  EXPECT_EQ(rig.windows.exitCode, 0);
}

TEST(HostWindowRules, QuietNoticeAndPasswordModesShowNothing) {
  for (StartMode mode : {StartMode::QuietMode, StartMode::NoticeMode, StartMode::PasswordMode}) {
    SaverRig rig;
    rig.AddMonitors({{0, 0, 800, 600}});
    // The parent value 42 belongs to no window, yet it must raise no error box, since these modes
    // finish without looking for a place to draw.
    CVivuzScreensaver& saver = rig.Start(mode, 42);
    EXPECT_EQ(saver.Execute(), 0);
    EXPECT_TRUE(rig.windows.created.empty());
    EXPECT_TRUE(rig.windows.errorBoxes.empty());
    EXPECT_EQ(rig.windows.sleeps, 0u);
  }
}

TEST(HostWindowRules, MusicPlaysInFullScreenWindowedAndXScreenSaversRunOnly) {
  struct Case {
    StartMode mode;
    bool xscreensaverRun;
    bool music;
  };
  const Case cases[] = {
      {StartMode::FullScreenMode, false, true},
      {StartMode::WindowedMode, false, true},
      {StartMode::PreviewMode, true, true},    // -root, XSCREENSAVER_WINDOW
      {StartMode::PreviewMode, false, false},  // /p, -window-id
      {StartMode::SettingsMode, false, false},
  };
  for (const Case& c : cases) {
    SaverRig rig;
    rig.AddMonitors({{0, 0, 800, 600}});
    window::WindowId pane = rig.windows.AddForeignWindow(320, 240);
    int opened = 0;
    // The comma expression counts the call and then reports success.
    rig.services.openMusicPlayer = [&] { return ++opened, true; };
    rig.Make();
    // Filled in by hand, because the rig's Start takes just a mode and a parent, and the two
    // preview rows differ only in xscreensaverRun.
    LaunchOptions options;
    options.mode = c.mode;
    options.parentWindow = c.mode == StartMode::PreviewMode ? pane : 0;
    options.xscreensaverRun = c.xscreensaverRun;
    rig.saver->Start(options);
    EXPECT_EQ(opened, c.music ? 1 : 0) << "mode " << static_cast<int>(c.mode) << ", XScreenSaver " << c.xscreensaverRun;
  }
}

// One saver process per monitor: only the one that holds the display's music lease opens the
// audio and the music player; another asks again (at most once a second) and takes over once
// the holder has gone.
TEST(HostWindowRules, OnlyTheProcessHoldingTheMusicLeaseOpensTheSound) {
  SaverRig rig;
  rig.AddMonitors({{0, 0, 800, 600}});
  int audio = 0, music = 0, asked = 0;
  bool free = false;
  rig.services.openAudio = [&] { return ++audio, true; };
  rig.services.openMusicPlayer = [&] { return ++music, true; };
  // Stands for the lease: it counts each request and refuses until free is set.
  rig.services.takeMusic = [&] { return ++asked, free; };
  CVivuzScreensaver& saver = rig.Start(StartMode::WindowedMode);
  EXPECT_EQ(music, 0) << "another process plays";
  int askedWhileHeld = -1;
  rig.windows.onSleep = [&](window::FakeWindowSystem& ws) {
    if (ws.sleeps == 60) {  // 1.8 s of frames: the holder is still there
      EXPECT_EQ(audio, 0);
      EXPECT_EQ(music, 0);
      askedWhileHeld = asked;
      free = true;  // the holder ends
    }
    // Leaves another 60 sleeps, 1.8 s, after the lease is freed, which is enough for the next
    // once-a-second request to come round.
    if (ws.sleeps == 120) ws.Push({saver.mainWindow(), window::MessageType::Destroy, 0, 0});
  };
  ASSERT_TRUE(rig.RunUntilQuit());
  // One request at start and one after a second make 2 within the 1.8 s; the third allows for how
  // the seconds fall. Asking at every frame would give about 60.
  EXPECT_GE(askedWhileHeld, 2);
  EXPECT_LE(askedWhileHeld, 3) << "asked about once a second, not every frame";
  // Opened once and then kept, although frames go on running after the takeover.
  EXPECT_EQ(audio, 1) << "taken over";
  EXPECT_EQ(music, 1);
}

TEST(HostWindowRules, SettingsModeWithoutGraphicsShowsTheMessageBox) {
  SaverRig rig;
  rig.AddMonitors({{0, 0, 800, 600}});
  // Must be set before Start, where the saver tries to get its graphics system.
  rig.graphicsAvailable = false;
  bool dialogShown = false;
  rig.services.showSettingsDialog = [&](CD3DScreensaver&) { dialogShown = true; };
  CVivuzScreensaver& saver = rig.Start(StartMode::SettingsMode);
  saver.Execute();
  // The dialog needs the adapters of a working graphics system, so the message box appears in its
  // place, not in addition.
  EXPECT_FALSE(dialogShown);
  ASSERT_EQ(rig.windows.errorBoxes.size(), 1u);
  EXPECT_EQ(rig.windows.errorBoxes[0],
            "Direct3D 8.0 could not be initialized.  Please install the latest version of DirectX.");
}

}  // namespace
}  // namespace saverloom::host::testing
