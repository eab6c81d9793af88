// Adapters, modes and devices on the fake graphics system: the adapter list, the mode choice and
// its fall-back chain, device loss, and every monitor playing its own copy of the scene.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host_test_support.h"
#include "lights/water_ring_light.h"
#include "scene/scene_player.h"
#include "support/test_env.h"

namespace saverloom::host::testing {
namespace {

// The 32-bit and the 16-bit format of the mode lists below; which of the two a mode has decides
// its place in the fall-back chain.
constexpr Format X8 = Format::X8R8G8B8;
constexpr Format R565 = Format::R5G6B5;

// A mode as the tests write it: width, height, format.
struct Mode {
  // The defaults matter: an empty Mode{} is 0 x 0 and Unknown, which stands for "no saved choice"
  // as a desired mode and for "nothing works" as the mode that succeeds.
  uint32_t width = 0, height = 0;
  Format format = Format::Unknown;
  // Needed to compare whole vectors of creation attempts with EXPECT_EQ.
  bool operator==(const Mode&) const = default;
};

// Gives every mode the same refresh rate of 60, so two entries with equal size and format are
// exact duplicates.
std::vector<DisplayMode> Modes(std::initializer_list<Mode> list) {
  std::vector<DisplayMode> out;
  for (const Mode& m : list) out.push_back({m.width, m.height, 60, m.format});
  return out;
}

TEST(HostDevices, AdapterListKeepsDistinctModesOfUsableSizesSorted) {
  SaverRig rig;
  rig.AddMonitors({{0, 0, 1024, 768}});
  // Eight entries go in and five must remain: the second 800 x 600 is a duplicate, 319 x 480 is
  // one pixel too narrow and 640 x 239 one too low. The entry of exactly 320 x 240 shows that both
  // limits are inclusive.
  rig.graphics.adapters[0].modes = Modes({{1024, 768, X8}, {320, 240, X8}, {800, 600, X8}, {640, 480, X8},
                                          {800, 600, X8}, {640, 400, X8}, {319, 480, X8}, {640, 239, X8}});
  CVivuzScreensaver& saver = rig.Start(StartMode::FullScreenMode);
  ASSERT_EQ(saver.adapters().size(), 1u);
  const AdapterRecord& a = saver.adapters()[0];
  EXPECT_EQ(a.monitorIndex, 0);
  EXPECT_EQ(saver.monitors()[0].adapterIndex, 0);
  EXPECT_TRUE(a.hasHardware && a.hardwareUsable);
  EXPECT_FALSE(a.hasSoftware || a.softwareUsable);
  ASSERT_EQ(a.devices.size(), 1u);
  const DeviceRecord& d = a.devices[0];
  EXPECT_EQ(d.typeName, "HAL");
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  for (const ModeRecord& m : d.modes) sizes.push_back({m.width, m.height});
  EXPECT_EQ(sizes,
            (std::vector<std::pair<uint32_t, uint32_t>>{{320, 240}, {640, 400}, {640, 480}, {800, 600}, {1024, 768}}));
  // An index into the sorted list, not into the list handed in: 320 x 240 is 0, 640 x 400 is 1 and
  // 640 x 480 is 2. A change to the sort order or the size filter shifts it.
  EXPECT_EQ(d.currentMode, 2u) << "the 640 x 480 mode";
  EXPECT_TRUE(d.canWindowed);
  // Pure hardware vertex processing, and the depth format the device offers.
  EXPECT_EQ(d.modes[0].behaviour, behaviour::kPureDevice | behaviour::kHardwareVertexProcessing);
  EXPECT_EQ(d.modes[0].depthFormat, Format::D24S8);
}

TEST(HostDevices, ASmallScreenRunsFullScreenInItsOwnMode) {
  // The second screen, 300 x 200, lies below both size limits of the list test above. It must
  // still run, because its one mode is the size of the monitor itself.
  for (const window::Rect screen : {window::Rect{0, 0, 320, 240}, window::Rect{0, 0, 300, 200}}) {
    SaverRig rig;
    rig.AddMonitors({screen});
    rig.graphics.adapters[0].modes = Modes({{static_cast<uint32_t>(screen.Width()), static_cast<uint32_t>(screen.Height()), X8}});
    CVivuzScreensaver& saver = rig.Start(StartMode::FullScreenMode);
    ASSERT_EQ(saver.InitDevices(), kOk);
    EXPECT_FALSE(saver.errorMode()) << screen.Width() << " x " << screen.Height() << ": " << saver.errorCode();
    ASSERT_EQ(saver.unitCount(), 1u);
    // Three passes are the least that show the scene: the loading picture, the load, then the
    // show's first frame.
    for (int i = 0; i < 3; ++i) saver.RenderAllUnits();
    EXPECT_EQ(saver.unit(0).player->phase(), ScenePlayer::Phase::Playing);
  }
}

// One row for each requirement an adapter can miss. The other requirements are met in that row, so
// the error can come from nothing else.
struct NoDeviceCase {
  const char* name;
  std::vector<DisplayMode> modes;
  bool bumpEnvMap, v8u8;
};

class HostNoDevice : public ::testing::TestWithParam<NoDeviceCase> {};

TEST_P(HostNoDevice, ReportsNoCompatibleDevices) {
  const NoDeviceCase& c = GetParam();
  SaverRig rig;
  rig.AddMonitors({{0, 0, 1024, 768}});
  rig.graphics.adapters[0].modes = c.modes;
  rig.graphics.adapters[0].bumpEnvMap = c.bumpEnvMap;
  rig.graphics.adapters[0].v8u8 = c.v8u8;
  CVivuzScreensaver& saver = rig.Start(StartMode::FullScreenMode);
  // The error is already set when Start returns; InitDevices is not called here, so no device
  // creation is involved.
  EXPECT_TRUE(saver.errorMode()) << c.name;
  EXPECT_EQ(saver.errorCode(), kNoCompatibleDevices) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, HostNoDevice,
                         ::testing::Values(NoDeviceCase{"only small modes", Modes({{300, 240, X8}, {800, 239, X8}}), true, true},
                                           NoDeviceCase{"no bump mapping", Modes({{800, 600, X8}}), false, true},
                                           NoDeviceCase{"no V8U8 textures", Modes({{800, 600, X8}}), true, false}));

// One walk through the mode choice: what the adapter offers, what the user had saved, which single
// mode can be created, and the exact sequence of creation attempts expected.
struct ChainCase {
  const char* name;
  bool software;
  std::vector<DisplayMode> modes;
  // Left empty, its zero size makes the saver choose the starting mode itself.
  Mode desired;
  Mode works;  // the only mode whose creation succeeds; 0 x 0: none
  // Holds failures too, in order; where some mode works, that mode is the last entry because the
  // walk stops there.
  std::vector<Mode> tries;
};

class HostModeFallback : public ::testing::TestWithParam<ChainCase> {};

TEST_P(HostModeFallback, StepsDownUntilAModeWorks) {
  const ChainCase& c = GetParam();
  SaverRig rig;
  rig.AddMonitors({{0, 0, 1024, 768}});
  FakeAdapter& fa = rig.graphics.adapters[0];
  fa.modes = c.modes;
  fa.hardware = !c.software;
  fa.software = c.software;
  // Refuses every creation except the one for c.works. With works at 0 x 0 no listed mode matches,
  // so the whole chain fails.
  rig.graphics.createRule = [&](const CreateCall& call) {
    return call.width == c.works.width && call.height == c.works.height && call.format == c.works.format ? kOk : kFail;
  };
  std::vector<std::pair<uint32_t, Mode>> remembered;
  // Copies the adapter's desired fields at the moment of the call. The check below then proves
  // that the saver had already replaced them with the mode that worked.
  rig.services.rememberMode = [&](uint32_t monitor, const AdapterRecord& a) {
    remembered.push_back({monitor, {a.desiredWidth, a.desiredHeight, a.desiredFormat}});
  };
  // Plays the part of the saved settings. It indexes adapters()[0], so the saver has to call it
  // after building the adapter list and before choosing a mode.
  rig.services.loadScreenSettings = [&](CD3DScreensaver& s) {
    s.adapters()[0].desiredWidth = c.desired.width;
    s.adapters()[0].desiredHeight = c.desired.height;
    s.adapters()[0].desiredFormat = c.desired.format;
  };
  CVivuzScreensaver& saver = rig.Start(StartMode::FullScreenMode);
  ASSERT_FALSE(saver.errorMode()) << c.name;
  // The result is not asserted, since in the "nothing works" case this call is meant to fail; the
  // unit count and the error state are checked instead.
  saver.InitDevices();
  std::vector<Mode> tries;
  for (const CreateCall& call : rig.graphics.calls) tries.push_back({call.width, call.height, call.format});
  EXPECT_EQ(tries, c.tries) << c.name;
  bool worked = c.works.width != 0;
  EXPECT_EQ(saver.unitCount(), worked ? 1u : 0u) << c.name;
  EXPECT_EQ(saver.errorMode(), !worked) << c.name;
  if (!worked) {
    EXPECT_EQ(saver.errorCode(), kCreateDeviceFailed);
  }
  // A mode is remembered only after a fall-back. In "desired mode refused" the attempts are 800 x
  // 600 and then 640 x 480, so monitor 0 is stored with 640 x 480. If the first attempt succeeds,
  // or none does, the saved choice must stay untouched.
  if (worked && tries.size() > 1) {
    ASSERT_EQ(remembered.size(), 1u) << c.name;
    EXPECT_EQ(remembered[0].first, 0u);
    EXPECT_EQ(remembered[0].second, c.works) << c.name;
  } else {
    EXPECT_TRUE(remembered.empty()) << c.name;
  }
}

// With no saved choice the walk starts at the desktop size, 1024 x 768, in 32 bits if offered,
// then tries the same size in 16 bits before smaller ones. In the 16-bit case 800 x 600 (480,000
// pixels) is tried after 1024 x 768 although 640 x 1000 (640,000 pixels) is larger, because the
// latter is 16-bit. A refused 800 x 600 goes down to 640 x 480, never up to 1024 x 768. Software
// adapters skip the 400-line mode and begin at 480 lines.
INSTANTIATE_TEST_SUITE_P(
    Chains, HostModeFallback,
    ::testing::Values(
        ChainCase{"desktop size, 32-bit first", false,
                  Modes({{640, 480, X8}, {640, 480, R565}, {800, 600, X8}, {1024, 768, X8}, {1024, 768, R565}}),
                  {}, {1024, 768, X8}, {{1024, 768, X8}}},
        ChainCase{"down to the last", false,
                  Modes({{640, 480, X8}, {640, 480, R565}, {800, 600, X8}, {1024, 768, X8}, {1024, 768, R565}}),
                  {}, {640, 480, R565},
                  {{1024, 768, X8}, {1024, 768, R565}, {800, 600, X8}, {640, 480, X8}, {640, 480, R565}}},
        ChainCase{"nothing works", false, Modes({{640, 480, X8}, {800, 600, X8}, {1024, 768, X8}}), {},
                  {}, {{1024, 768, X8}, {800, 600, X8}, {640, 480, X8}}},
        // A 16-bit choice gives way to a 32-bit candidate even of smaller area.
        ChainCase{"32-bit preferred over a larger 16-bit", false,
                  Modes({{640, 1000, R565}, {800, 600, X8}, {1024, 768, R565}}), {}, {800, 600, X8},
                  {{1024, 768, R565}, {800, 600, X8}}},
        ChainCase{"desired mode first", false, Modes({{640, 480, X8}, {800, 600, X8}, {1024, 768, X8}}),
                  {800, 600, X8}, {800, 600, X8}, {{800, 600, X8}}},
        ChainCase{"desired mode refused", false, Modes({{640, 480, X8}, {800, 600, X8}, {1024, 768, X8}}),
                  {800, 600, X8}, {640, 480, X8}, {{800, 600, X8}, {640, 480, X8}}},
        ChainCase{"software: smallest height but 400", true,
                  Modes({{640, 400, X8}, {640, 480, X8}, {800, 600, X8}, {1024, 768, X8}}), {},
                  {640, 480, X8}, {{640, 480, X8}}},
        ChainCase{"software: a 16-bit mode of that height stays", true,
                  Modes({{640, 480, X8}, {640, 480, R565}, {1024, 768, X8}}), {}, {640, 480, R565},
                  {{640, 480, R565}}},
        ChainCase{"no mode of the desktop size: the first", false, Modes({{640, 480, X8}, {800, 600, X8}}),
                  {}, {640, 480, X8}, {{640, 480, X8}}}));

// A unit whose picture stands still is neither drawn nor presented; a window to paint, or a
// reset of its device, draws and presents it once more.
TEST(HostDevices, AStillUnitIsNotPresentedUntilAWindowNeedsPaintingOrItsDeviceIsReset) {
  SaverRig rig;
  rig.document = TinyShow(false);
  rig.AddMonitors({{0, 0, 800, 600}, {800, 0, 1600, 600}});
  CVivuzScreensaver& saver = rig.Start(StartMode::FullScreenMode);
  ASSERT_EQ(saver.InitDevices(), kOk);
  for (int i = 0; i < 3; ++i) saver.RenderAllUnits();  // the loading pictures, the loads, the shows' first frames
  ASSERT_EQ(rig.graphics.devices.size(), 2u);
  FakeDevice& still = *rig.graphics.devices[0];
  const FakeDevice& moving = *rig.graphics.devices[1];
  // One present for each of the three passes: even a still picture is presented while the scene is
  // being brought up.
  EXPECT_EQ(still.presents, 3);
  ASSERT_EQ(saver.unit(1).player->phase(), ScenePlayer::Phase::Playing);
  // Panning makes the second unit's picture change with time. The first unit has its own copy of
  // the document, so it keeps standing still.
  saver.unit(1).player->show()->currentSlide()->layer->camera.panEnabled.Ref() = 1;
  saver.RenderAllUnits();
  EXPECT_EQ(still.presents, 3) << "only the moving unit";
  EXPECT_EQ(moving.presents, 4);
  ASSERT_FALSE(rig.windows.created.empty());
  // The paint message is for the first window created, the one of the still unit. It buys exactly
  // one more present, from 3 to 4, and the pass after it adds none.
  saver.HandleMessage({rig.windows.created.front(), MessageType::Paint, 0, 0});
  saver.RenderAllUnits();
  EXPECT_EQ(still.presents, 4);
  EXPECT_EQ(moving.presents, 5);
  saver.RenderAllUnits();
  EXPECT_EQ(still.presents, 4);
  // The same pass has to reset the device and then draw and present the unit, although its picture
  // has not changed.
  still.level = kDeviceNotReset;  // the reset leaves its back buffer empty
  saver.RenderAllUnits();
  EXPECT_EQ(rig.graphics.log.resets, 1);
  EXPECT_EQ(still.presents, 5);
  saver.RenderAllUnits();
  EXPECT_EQ(still.presents, 5);
  // The moving unit is presented in each of the five passes after the first three, so 3 + 5 = 8.
  // The still unit gets 3, plus one for the paint and one for the reset, which makes 5.
  EXPECT_EQ(moving.presents, 8);
}

TEST(HostDevices, DeviceLossSkipsTheWholeFrameOnEveryMonitor) {
  SaverRig rig;
  rig.AddMonitors({{0, 0, 800, 600}, {800, 0, 1600, 600}, {1600, 0, 2400, 600}});
  CVivuzScreensaver& saver = rig.Start(StartMode::FullScreenMode);
  ASSERT_EQ(saver.InitDevices(), kOk);
  ASSERT_EQ(saver.unitCount(), 3u);
  ASSERT_EQ(rig.graphics.devices.size(), 3u);
  // This pass presents the loading picture on the three monitors and leaves the scenes waiting for
  // their load.
  saver.RenderAllUnits();
  EXPECT_EQ(rig.graphics.log.presents, 3);

  // The second monitor's device is lost: nothing is presented, the third unit is not drawn
  // (its scene still waits for its load).
  rig.graphics.devices[1]->level = kDeviceLost;
  saver.RenderAllUnits();
  saver.RenderAllUnits();
  // Unit 0 is drawn in both passes, which is how it reaches Playing below, yet its picture is not
  // presented either. Presenting waits until all units have been drawn, so the monitors change
  // together or not at all.
  EXPECT_EQ(rig.graphics.log.presents, 3);
  EXPECT_EQ(saver.unit(0).player->phase(), ScenePlayer::Phase::Playing);
  EXPECT_EQ(saver.unit(2).player->phase(), ScenePlayer::Phase::Load);
  EXPECT_EQ(rig.graphics.log.resets, 0) << "a lost device is left alone until it can be reset";

  // It can be reset: reset, drawn, and every unit presented again.
  rig.graphics.devices[1]->level = kDeviceNotReset;
  saver.RenderAllUnits();
  EXPECT_EQ(rig.graphics.log.resets, 1);
  // The three loading pictures from before the loss, plus one present for each monitor in this
  // single pass.
  EXPECT_EQ(rig.graphics.log.presents, 6);
  // Units 1 and 2 were still waiting in Load, so one pass is enough to load a scene and leave its
  // player in Playing.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(saver.unit(i).player->phase(), ScenePlayer::Phase::Playing) << i;
  EXPECT_FALSE(saver.errorMode());
}

// The scene's default-pool objects (here the scene copy a water layer draws through) are
// released before its device is reset: the drawing device refuses the reset otherwise.
TEST(HostDevices, AResetReleasesTheScenesDeviceObjectsFirst) {
  SaverRig rig;
  auto water = std::make_unique<DS_WaterRingLight>();
  // Switches the water to drawing through a copy of the scene, which is what creates the
  // default-pool object this test depends on.
  water->sceneMode.Ref() = 1;
  rig.document = TinyShow(false, std::move(water));
  rig.AddMonitors({{0, 0, 800, 600}});
  CVivuzScreensaver& saver = rig.Start(StartMode::FullScreenMode);
  ASSERT_EQ(saver.InitDevices(), kOk);
  for (int i = 0; i < 3; ++i) saver.RenderAllUnits();
  ASSERT_EQ(saver.unit(0).player->phase(), ScenePlayer::Phase::Playing) << saver.unit(0).player->errorText();
  FakeDevice& device = *rig.graphics.devices[0];
  // A precondition: with no such object alive the reset would succeed whatever the release order,
  // and the test would prove nothing.
  ASSERT_GT(device.Drawing()->DefaultPoolObjects(), 0u);
  device.level = kDeviceNotReset;
  saver.RenderAllUnits();
  EXPECT_EQ(rig.graphics.log.resets, 1);
  EXPECT_FALSE(saver.errorMode()) << "the reset was refused";
  // Three presents before the reset and one in the pass that did it, so the released objects were
  // made again within that same pass.
  EXPECT_EQ(device.presents, 4);
  EXPECT_EQ(saver.unit(0).player->phase(), ScenePlayer::Phase::Playing);
}

TEST(HostDevices, AFailedResetEntersErrorMode) {
  SaverRig rig;
  rig.AddMonitors({{0, 0, 800, 600}});
  CVivuzScreensaver& saver = rig.Start(StartMode::WindowedMode);
  saver.InitDevices();
  saver.RenderAllUnits();
  rig.graphics.devices[0]->level = kDeviceNotReset;
  // The device reports that it can be reset, but the reset itself fails. That differs from a lost
  // device, which is skipped and tried again later.
  rig.graphics.devices[0]->resetResult = kFail;
  saver.RenderAllUnits();
  EXPECT_TRUE(saver.errorMode());
  std::string text;
  saver.GetErrorText(saver.errorCode(), &text);
  // The failed reset has no message of its own, so its code maps to the general text.
  EXPECT_EQ(text, "There was an unspecified problem with this screen saver.");
}

TEST(HostDevices, EveryMonitorLoadsItsOwnCopyOfTheDocument) {
  SaverRig rig;
  rig.AddMonitors({{0, 0, 800, 600}, {800, 0, 1824, 768}});
  CVivuzScreensaver& saver = rig.Start(StartMode::FullScreenMode);
  ASSERT_EQ(saver.InitDevices(), kOk);
  for (int i = 0; i < 3; ++i) saver.RenderAllUnits();
  ASSERT_EQ(saver.unitCount(), 2u);
  // Two monitors with three passes each; loading on one does not hold back presenting on the
  // other.
  EXPECT_EQ(rig.graphics.log.presents, 6);
  for (uint32_t i = 0; i < 2; ++i) {
    const AppUnit& u = saver.unit(i);
    ASSERT_TRUE(u.player);
    EXPECT_EQ(u.player->phase(), ScenePlayer::Phase::Playing) << u.player->errorText();
    Document* document = u.player->document();
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(document->show->audioFiles.size(), 2u);
    EXPECT_EQ(document->show->audioFiles[1]->name, u"track 2");
    ASSERT_TRUE(u.music) << "each unit starts its music when its scene starts";
    // The position is already 1 once the music has started, which is the base for the track-end
    // check further down.
    EXPECT_EQ(u.music->playlistPosition(), 1u);
    EXPECT_TRUE(u.loadingShown);
    EXPECT_TRUE(u.sceneStarted);
    // Drawn on its own device: the picture fills its back buffer.
    gfx::Device& drawing = *rig.graphics.devices[i]->Drawing();
    std::vector<uint32_t> pixels;
    ASSERT_EQ(drawing.ReadSurface(*drawing.GetBackBuffer(), &pixels), gfx::Result::Ok);
    // The index lands at the left end of the middle row: for 800 x 600 it is 240,000, which is row
    // 300, column 0. A picture with a border at the side would fail here. The top byte is forced
    // to 0xFF because an X8 format gives it no meaning.
    EXPECT_EQ(pixels[pixels.size() / 2] | 0xFF000000u, kPictureColor) << "unit " << i;
  }
  // Documents and their resources must be distinct objects, since each unit plays and changes its
  // scene independently on its own device.
  EXPECT_NE(saver.unit(0).player->document(), saver.unit(1).player->document());
  EXPECT_NE(saver.unit(0).player->document()->resources.get(), saver.unit(1).player->document()->resources.get());
  // A track's end moves on the music of the current unit only.
  saver.SelectDisplayUnit(0);
  // The event carries no unit, so it goes to the one selected just before. Unit 0 moves from 1 to
  // 2 while unit 1 stays at 1.
  saver.OnMediaEvent(1);
  EXPECT_EQ(saver.unit(0).music->playlistPosition(), 2u);
  EXPECT_EQ(saver.unit(1).music->playlistPosition(), 1u);
  EXPECT_EQ(saver.renderTotalRect(), (window::Rect{0, 0, 1824, 768}));
  // Full-screen devices use the desktop size of their own monitor and one present per blank.
  EXPECT_EQ(rig.graphics.calls[1].width, 1024u);
  EXPECT_FALSE(rig.graphics.calls[1].windowed);
  EXPECT_EQ(rig.graphics.devices[0]->params().presentationInterval, 1u);
}

// A file that cannot be opened yields an empty string, so a missing ready file shows up as a
// failed comparison.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file SAVERLOOM_READY_FILE names gets one line once every monitor has presented a frame of
// the playing scene: the loading picture and the load do not count.
TEST(HostDevices, TheReadyFileSaysOnceWhenEveryMonitorHasPresentedTheScene) {
  // The process id in the name keeps test processes that run side by side from reading each
  // other's file.
  const std::filesystem::path file =
      std::filesystem::path(::testing::TempDir()) / ("saverloom-ready-" + std::to_string(::getpid()));
  // A file left behind under the same name would break the check that nothing has been written
  // yet.
  std::filesystem::remove(file);
  // Set before the saver is built, and unset at the end so that later tests in this process do not
  // write the file.
  saverloom::test::SetEnv("SAVERLOOM_READY_FILE", file.string());
  SaverRig rig;
  rig.AddMonitors({{0, 0, 800, 600}, {800, 0, 1824, 768}});
  CVivuzScreensaver& saver = rig.Start(StartMode::FullScreenMode);
  ASSERT_EQ(saver.InitDevices(), kOk);
  // The loading picture, the load, the scene's first frame drawn.
  for (int i = 0; i < 3; ++i) saver.RenderAllUnits();
  EXPECT_FALSE(std::filesystem::exists(file)) << "said before the scene's frame was presented";
  // The fourth pass is the first to find that the scene's frame has been presented everywhere, and
  // it writes the line.
  saver.RenderAllUnits();
  EXPECT_EQ(ReadText(file), "scene\n");
  for (int i = 0; i < 5; ++i) saver.RenderAllUnits();
  EXPECT_EQ(ReadText(file), "scene\n") << "said once";
  saverloom::test::UnsetEnv("SAVERLOOM_READY_FILE");
  std::filesystem::remove(file);
}

TEST(HostDevices, ADocumentThatCannotBeLoadedShowsMessage2108WithTheFileAndTheReason) {
  SaverRig rig;
  rig.AddMonitors({{0, 0, 800, 600}});
  // The opening bytes of a JPEG file, enough for the loader to name what it was given instead of
  // just refusing it.
  rig.document = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'};
  rig.services.sceneName = "/home/me/holiday.sld";
  CVivuzScreensaver& saver = rig.Start(StartMode::WindowedMode);
  saver.InitDevices();
  // The first pass only shows the loading picture; the document is not read until the second, so
  // the error cannot appear yet.
  saver.RenderAllUnits();
  EXPECT_FALSE(saver.errorMode());
  EXPECT_EQ(saver.unit(0).player->phase(), ScenePlayer::Phase::Load);
  saver.RenderAllUnits();
  EXPECT_TRUE(saver.errorMode());
  EXPECT_EQ(saver.errorCode(), kMediaNotLoaded);
  // Called directly in place of the run loop. It builds the text checked below, from the general
  // message, the scene name and the loader's reason, and it lets go of the devices.
  saver.MoveErrorBox();
  EXPECT_EQ(saver.errorText(),
            "Could not load required media.\n/home/me/holiday.sld: this is not a scene document: it looks like a "
            "JPEG picture at byte offset 0");
  // The count falls to 0 but the unit's record can still be read, which lets the next lines check
  // that player and music were dropped as well.
  EXPECT_EQ(saver.unitCount(), 0u) << "the error box releases every device";
  EXPECT_FALSE(saver.unit(0).player) << "the player went before its device";
  EXPECT_FALSE(saver.unit(0).music);
}

TEST(HostDevices, WindowedPrefersAHardwareMonitorAndDisabledHardwareBlacksOut) {
  SaverRig rig;
  rig.AddMonitors({{0, 0, 800, 600}, {800, 0, 1600, 600}});
  rig.graphics.adapters[0].hardware = false;
  rig.graphics.adapters[0].software = true;
  rig.graphics.adapters[0].description = "Soft";
  CVivuzScreensaver& saver = rig.Start(StartMode::WindowedMode);
  // Monitor 0 has software rendering only, so the window goes to monitor 1 even though it is not
  // the first.
  EXPECT_EQ(saver.ChooseWindowedAdapter(), 1);
  saver.InitDevices();
  // A single window needs one device, whatever the number of monitors.
  ASSERT_EQ(rig.graphics.calls.size(), 1u);
  EXPECT_EQ(rig.graphics.calls[0].adapter, 1u);
  EXPECT_TRUE(rig.graphics.calls[0].windowed);
  // The text joins device type, vertex processing and adapter description. Adapter 0 is described
  // as "Soft", so a wrong choice would show here.
  EXPECT_EQ(saver.units()[0].deviceText, "HAL (pure hw vp): Fake GPU");

  SaverRig full;
  full.AddMonitors({{0, 0, 800, 600}, {800, 0, 1600, 600}});
  // Adapter 1 then has neither usable hardware nor a software device to fall back on. It gets no
  // unit, is marked to be left black, and drops out of the total rectangle, which is 800 wide
  // instead of 1600.
  full.services.loadScreenSettings = [](CD3DScreensaver& s) { s.adapters()[1].disableHardware = true; };
  CVivuzScreensaver& saver2 = full.Start(StartMode::FullScreenMode);
  saver2.InitDevices();
  EXPECT_EQ(saver2.unitCount(), 1u);
  EXPECT_TRUE(saver2.adapters()[1].leaveBlack);
  EXPECT_EQ(saver2.renderTotalRect(), (window::Rect{0, 0, 800, 600}));
}

TEST(HostDevices, SoftwareDeviceText) {
  SaverRig rig;
  rig.AddMonitors({{0, 0, 800, 600}});
  rig.graphics.adapters[0].hardware = false;
  rig.graphics.adapters[0].software = true;
  CVivuzScreensaver& saver = rig.Start(StartMode::WindowedMode);
  saver.InitDevices();
  ASSERT_EQ(saver.unitCount(), 1u);
  // Unlike the hardware text above, this one ends without an adapter description.
  EXPECT_EQ(saver.units()[0].deviceText, "SW (sw vp)");
}

TEST(HostClock, ShowTimeFollowsTheClockAndALongGapCountsAsOneFrame) {
  SaverRig rig;
  rig.AddMonitors({{0, 0, 800, 600}});
  CVivuzScreensaver& saver = rig.Start(StartMode::WindowedMode);
  // The hook runs during the sleep that precedes a frame, so time added in the third sleep appears
  // in the third frame, frames[2]. The Destroy queued in the eighth sleep still lets the eighth
  // frame be presented.
  rig.windows.onSleep = [&](window::FakeWindowSystem& ws) {
    if (ws.sleeps == 3) ws.AdvanceTime(600);    // a slow frame on a loaded machine
    if (ws.sleeps == 5) ws.AdvanceTime(10000);  // stopped for ten seconds
    if (ws.sleeps == 8) ws.Push({saver.mainWindow(), window::MessageType::Destroy, 0, 0});
  };
  std::vector<float> frames;  // the show time of every frame presented
  rig.graphics.log.onPresent = [&] { frames.push_back(saver.appTime()); };
  uint32_t startMs = rig.windows.Milliseconds();
  ASSERT_TRUE(rig.RunUntilQuit());
  ASSERT_EQ(frames.size(), 8u);
  EXPECT_NEAR(frames[0], 0.030f, 1e-4);
  // Three sleeps of 30 ms plus the extra 600 ms give 0.690 s. The 600 ms gap is still counted in
  // full; the 10 second one below is not.
  EXPECT_NEAR(frames[2], 0.690f, 1e-4) << "a slow frame keeps show time with the clock";
  EXPECT_NEAR(frames[3], 0.720f, 1e-4);
  // The clock moved 10,030 ms here but show time moves 30 ms, from 0.720 to 0.750. Otherwise the
  // show would leap ahead after the machine had been stopped.
  EXPECT_NEAR(frames[4] - frames[3], 0.030f, 1e-4) << "the ten seconds count as one ordinary frame step";
  EXPECT_NEAR(frames[7] - frames[4], 0.090f, 1e-4);
  // Real time keeps both gaps: 240 ms of sleeps plus 10,600 ms makes 10,840 ms, against 0.840 s of
  // show time.
  EXPECT_EQ(rig.windows.Milliseconds() - startMs, 8u * 30u + 10600u) << "30 ms sleep before every frame";
}

}  // namespace
}  // namespace saverloom::host::testing
