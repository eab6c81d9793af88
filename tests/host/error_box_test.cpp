// The error mode: the texts, the box placed on every monitor, its drift and bounces, and what
// is painted.
#include <gtest/gtest.h>

#include "host_test_support.h"

namespace saverloom::host::testing {
namespace {

// The last member is the expected return value: true when the code has a message of its own, false
// when it gets the general sentence.
struct TextCase {
  HResult code;
  const char* text;
  bool own;
};

class HostErrorTexts : public ::testing::TestWithParam<TextCase> {};

// The text is compared for both return values, since GetErrorText must fill it in even when it
// returns false.
TEST_P(HostErrorTexts, MapsCodesToTheirMessages) {
  std::string text;
  EXPECT_EQ(GetErrorText(GetParam().code, &text), GetParam().own);
  EXPECT_EQ(text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, HostErrorTexts,
    ::testing::Values(
        TextCase{kFail, "There was an unspecified problem with this screen saver.", false},
        TextCase{kUnitResourcesFailed, "There was an unspecified problem with this screen saver.", false},
        TextCase{0x12345678, "There was an unspecified problem with this screen saver.", false},
        TextCase{kNoDirect3D, "Direct3D 8.0 could not be initialized.  Please install the latest version of DirectX.", true},
        TextCase{kCouldNotInitialize, "Could not initialize the screen saver.", true},
        TextCase{kCreateDeviceFailed, "Could not create the Direct3D device.", true},
        TextCase{kNoCompatibleDevices, "Could not find any compatible Direct3D devices.", true},
        TextCase{kNoHardwareDevice, "No hardware-accelerated Direct3D devices were found.", true},
        TextCase{kNoHardwareFeatures,
                 "This screen saver requires functionality that is not available on your Direct3D hardware accelerator.",
                 true},
        TextCase{kNoFeaturesAtDesktopMode,
                 "This screen saver requires functionality that is not available on your Direct3D hardware "
                 "accelerator with the current desktop display settings.",
                 true},
        TextCase{kMediaNotLoaded, "Could not load required media.", true},
        TextCase{kResetFailed, "Could not reset the Direct3D device.", true},
        TextCase{kOutOfMemory, "Not enough memory.", true},
        TextCase{kOutOfVideoMemory, "Not enough video memory.", true},
        TextCase{kNoPreview, "No preview available", true}));

// Two 1000 x 800 monitors side by side, and no usable device.
struct BoxRig : SaverRig {
  CVivuzScreensaver& StartBroken(StartMode mode, uint64_t parent = 0) {
    AddMonitors({{0, 0, 1000, 800}, {1000, 0, 2000, 800}});
    // The loop reaches only adapters already in the list, so it has to run after the monitors are
    // added and before Start. Without bump mapping no adapter qualifies, which puts the saver in
    // error mode.
    for (FakeAdapter& a : graphics.adapters) a.bumpEnvMap = false;
    return Start(mode, parent);
  }
};

// The time to let pass, then the position and speed expected after the next move. Speeds are in
// pixels per second.
struct Step {
  uint32_t ms;
  float x, y, speedX, speedY;
};

TEST(HostErrorBox, DriftsAndBouncesOnEveryMonitor) {
  BoxRig rig;
  CVivuzScreensaver& saver = rig.StartBroken(StartMode::FullScreenMode);
  ASSERT_EQ(saver.errorCode(), kNoCompatibleDevices);
  // The first call only places the box: x is (1000 - 300) / 2 = 350 and y is (800 - 150) / 2 =
  // 325. Later calls move it by the time passed since the previous one.
  saver.MoveErrorBox();
  for (const MonitorRecord& m : saver.monitors()) {
    // Centred in the window's own client coordinates, 300 x 150, a tenth and a twentieth of
    // the area per second.
    EXPECT_FLOAT_EQ(m.errorBoxX, 350);
    EXPECT_FLOAT_EQ(m.errorBoxY, 325);
    EXPECT_FLOAT_EQ(m.errorBoxWidth, 300);
    EXPECT_FLOAT_EQ(m.errorBoxHeight, 150);
    EXPECT_FLOAT_EQ(m.errorBoxSpeedX, 100);
    EXPECT_FLOAT_EQ(m.errorBoxSpeedY, 40);
  }
  // Each row continues from the one before, so their order matters. Each axis bounces by itself:
  // when a move would pass an edge, the speed changes sign and the full distance is travelled the
  // other way in the same call. In the fourth row y would become 485 + 220 = 705, and 705 + 150
  // passes 800, so it goes to 485 - 220 = 265 instead. Touching an edge exactly does not turn the
  // box.
  const Step steps[] = {
      {1000, 450, 365, 100, 40},    // drifting
      {2000, 650, 445, 100, 40},    // right edge at 700: not yet passed
      {1000, 550, 485, -100, 40},   // 750 + 300 would pass 1000: turns back
      {5500, 0, 265, -100, -40},    // reaches the left edge exactly; would pass the bottom: turns up
      {100, 10, 261, 100, -40},     // would pass the left edge: turns right
  };
  for (const Step& s : steps) {
    rig.windows.AdvanceTime(s.ms);
    saver.MoveErrorBox();
    // Both monitors must give the same numbers although the second one starts at x = 1000, because
    // positions are relative to each window.
    for (const MonitorRecord& m : saver.monitors()) {
      EXPECT_NEAR(m.errorBoxX, s.x, 1e-3) << s.ms;
      EXPECT_NEAR(m.errorBoxY, s.y, 1e-3) << s.ms;
      EXPECT_FLOAT_EQ(m.errorBoxSpeedX, s.speedX);
      EXPECT_FLOAT_EQ(m.errorBoxSpeedY, s.speedY);
    }
  }
  // Each window painted its own box with the message, and the rest of its monitor black.
  for (const MonitorRecord& m : saver.monitors()) {
    const auto& ops = rig.windows.paints[m.window];
    // Stops the test here if too little was painted, since the checks below index the first three
    // operations.
    ASSERT_GE(ops.size(), 3u);
    EXPECT_EQ(ops[0].kind, window::FakeWindowSystem::PaintOp::Fill);
    EXPECT_EQ(ops[0].rgb, 0xFFFFFFu);
    EXPECT_EQ(ops[1].kind, window::FakeWindowSystem::PaintOp::Frame);
    EXPECT_EQ(ops[2].kind, window::FakeWindowSystem::PaintOp::Text);
    EXPECT_EQ(ops[2].text, "Could not find any compatible Direct3D devices.");
    // 47 characters: two fake lines of 20 pixels, centred in the 150-pixel box.
    EXPECT_EQ(ops[2].rect.top, ops[0].rect.top + 55);
    // MoveErrorBox has run six times by now, once to place the box and once per step; one paint
    // fewer than that is expected.
    EXPECT_EQ(rig.windows.paintCount[m.window], 5);
  }
}

TEST(HostErrorBox, ThePaintLeavesOnlyTheBoxUnblackened) {
  BoxRig rig;
  CVivuzScreensaver& saver = rig.StartBroken(StartMode::FullScreenMode);
  saver.MoveErrorBox();
  rig.windows.AdvanceTime(1000);
  saver.MoveErrorBox();
  WindowId w = saver.monitors()[1].window;
  const auto& ops = rig.windows.paints[w];
  window::Rect box = ops[0].rect;
  // One second after being centred, the box has moved by 100 and 40 pixels, from 350 to 450 and
  // from 325 to 365. The second monitor's window is used, so an offset by the monitor's position
  // would show.
  EXPECT_EQ(box, (window::Rect{450, 365, 750, 515}));
  // Sums the areas of the black fills, which must come to 800000 - 45000 = 755000 pixels. Painting
  // black under the box or leaving out a strip would change the total, and the split into
  // rectangles is left open.
  int64_t black = 0;
  for (const auto& op : ops)
    if (op.kind == window::FakeWindowSystem::PaintOp::Fill && op.rgb == 0) black += int64_t{op.rect.Width()} * op.rect.Height();
  EXPECT_EQ(black, 1000 * 800 - 300 * 150);
}

TEST(HostErrorBox, PreviewFillsThePaneAndStaysStill) {
  BoxRig rig;
  WindowId pane = rig.windows.AddForeignWindow(152, 112);
  CVivuzScreensaver& saver = rig.StartBroken(StartMode::PreviewMode, pane);
  saver.MoveErrorBox();
  // Long enough to reveal any drift: at a tenth of the width per second, a 152-pixel pane would
  // have moved its box by 76 pixels.
  rig.windows.AdvanceTime(5000);
  saver.MoveErrorBox();
  const MonitorRecord& m = saver.monitors()[0];
  EXPECT_FLOAT_EQ(m.errorBoxX, 0);
  EXPECT_FLOAT_EQ(m.errorBoxY, 0);
  EXPECT_FLOAT_EQ(m.errorBoxWidth, 152);
  EXPECT_FLOAT_EQ(m.errorBoxHeight, 112);
  EXPECT_EQ(rig.windows.paintCount[m.window], 1) << "painted once";
  // The preview lives in the one pane it was given, so the second monitor's record stays without a
  // window.
  EXPECT_FALSE(saver.monitors()[1].window);
}

TEST(HostErrorBox, TheLoopShowsTheBoxUntilInterrupted) {
  BoxRig rig;
  CVivuzScreensaver& saver = rig.StartBroken(StartMode::FullScreenMode);
  // Presses a key at the fortieth sleep, which gives the loop time to paint before it is told to
  // end. The hook must be set before the loop runs, and the equality makes it push the key just
  // once.
  rig.windows.onSleep = [&](window::FakeWindowSystem& ws) {
    if (ws.sleeps == 40) ws.Push({saver.mainWindow(), window::MessageType::KeyDown, 0, 0});
  };
  ASSERT_TRUE(rig.RunUntilQuit());
  // The list records each creation attempt, failed ones too, so an empty list means that the
  // framework never even asked.
  EXPECT_TRUE(rig.graphics.calls.empty()) << "no device is made in error mode";
  EXPECT_TRUE(rig.windows.errorBoxes.empty()) << "the error shows in the windows, not in a message box";
  EXPECT_EQ(saver.errorText(), "Could not find any compatible Direct3D devices.");
  EXPECT_GT(rig.windows.paintCount[saver.monitors()[0].window], 0);
}

}  // namespace
}  // namespace saverloom::host::testing
