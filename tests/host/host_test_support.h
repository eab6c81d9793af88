// A saver on the fake window system and the fake graphics system, its units playing small
// documents on headless devices, for the host's tests.
#pragma once

#include <memory>
#include <vector>

#include "scene/document.h"
#include "host/saver_application.h"
#include "host_fakes.h"
#include "platform/gfx/texture_codecs.h"
#include "platform/window/fake/fake_window_system.h"
#include "playback/slide_show.h"

namespace saverloom::host::testing {

constexpr uint32_t kPictureColor = 0xFF3060C0u;

// One slide without fades whose layer (a plain image layer unless given) shows a 4 x 4
// picture of kPictureColor, and two background tracks ("track 1", "track 2"; bytes no player
// decodes). A panning camera draws every frame; a plain layer without one draws the show's
// first frame and then nothing until something asks.
inline std::vector<uint8_t> TinyShow(bool panning, std::unique_ptr<DS_2D_Light> layer = nullptr) {
  Document document;
  auto slide = std::make_unique<DS_SlideContainer>();
  slide->fadeInSeconds.Ref() = 0;
  slide->showSeconds.Ref() = 1000;
  slide->fadeOutSeconds.Ref() = 0;
  if (layer) slide->layer = std::move(layer);
  slide->layer->camera.panEnabled.Ref() = panning ? 1 : 0;
  const FileLinkValue link{u"picture.png", 1};
  slide->layer->picture.value = link;
  ModuleFileData picture;
  picture.path = link.path;
  picture.data = gfx::EncodePng(std::vector<uint32_t>(16, kPictureColor), 4, 4, false);
  document.resources->imageFiles[link] = {picture};
  document.show->slides.push_back(std::move(slide));
  for (const char16_t* name : {u"track 1", u"track 2"}) {
    auto track = std::make_unique<DS_AudioFile>();
    track->name = name;
    track->file.data = {1, 2, 3, 4};
    document.show->audioFiles.push_back(std::move(track));
  }
  return SaveDocument(document);
}

// Forwards to a graphics system the test keeps, so that the test still sees it after the saver
// released "the Direct3D object".
class ForwardingGraphics final : public GraphicsSystem {
 public:
  explicit ForwardingGraphics(FakeGraphics& g) : g_(g) {}
  uint32_t AdapterCount() override { return g_.AdapterCount(); }
  bool GetAdapterIdentifier(uint32_t a, AdapterIdentifier* o) override { return g_.GetAdapterIdentifier(a, o); }
  bool GetAdapterDisplayMode(uint32_t a, DisplayMode* o) override { return g_.GetAdapterDisplayMode(a, o); }
  window::MonitorHandle GetAdapterMonitor(uint32_t a) override { return g_.GetAdapterMonitor(a); }
  uint32_t GetAdapterModeCount(uint32_t a, Format f) override { return g_.GetAdapterModeCount(a, f); }
  bool EnumAdapterModes(uint32_t a, Format f, uint32_t i, DisplayMode* o) override { return g_.EnumAdapterModes(a, f, i, o); }
  bool GetDeviceCaps(uint32_t a, DeviceType t, DeviceCaps* o) override { return g_.GetDeviceCaps(a, t, o); }
  bool CheckDeviceType(uint32_t a, DeviceType t, Format d, Format b, bool w) override {
    return g_.CheckDeviceType(a, t, d, b, w);
  }
  bool CheckTextureFormat(uint32_t a, DeviceType t, Format d, Format f) override {
    return g_.CheckTextureFormat(a, t, d, f);
  }
  bool CheckDepthFormat(uint32_t a, DeviceType t, Format d, Format b, Format z) override {
    return g_.CheckDepthFormat(a, t, d, b, z);
  }
  std::unique_ptr<UnitDevice> CreateDevice(uint32_t a, DeviceType t, window::WindowId w, uint32_t b,
                                           const PresentParameters& p, HResult* r) override {
    return g_.CreateDevice(a, t, w, b, p, r);
  }

 private:
  FakeGraphics& g_;
};

struct SaverRig {
  window::FakeWindowSystem windows;
  FakeGraphics graphics;
  bool graphicsAvailable = true;
  std::vector<uint8_t> document = TinyShow(true);  // what every unit plays
  AppServices services;
  std::unique_ptr<CVivuzScreensaver> saver;

  // One monitor per rectangle, each with its own adapter (hardware, modes 640x480 and the
  // monitor's size).
  void AddMonitors(const std::vector<window::Rect>& rects) {
    for (size_t i = 0; i < rects.size(); ++i) {
      window::MonitorHandle h = windows.AddMonitor(rects[i], i == 0);
      FakeAdapter a;
      a.monitor = h;
      a.desktop = {static_cast<uint32_t>(rects[i].Width()), static_cast<uint32_t>(rects[i].Height()), 60,
                   Format::X8R8G8B8};
      a.modes = {{640, 480, 60, Format::X8R8G8B8}, a.desktop};
      graphics.adapters.push_back(a);
    }
  }

  CVivuzScreensaver& Make() {
    services.document = document;
    saver = std::make_unique<CVivuzScreensaver>(
        windows,
        [this]() -> std::unique_ptr<GraphicsSystem> {
          if (!graphicsAvailable) return nullptr;
          return std::make_unique<ForwardingGraphics>(graphics);
        },
        services);
    return *saver;
  }

  CVivuzScreensaver& Start(StartMode mode, uint64_t parent = 0) {
    Make();
    LaunchOptions options;
    options.mode = mode;
    options.parentWindow = parent;
    saver->Start(options);
    return *saver;
  }

  // Runs the frame loop; the test's onSleep hook scripts it. A run that would never end is
  // stopped after maxFrames with a Terminate, and reported by the returned flag.
  bool RunUntilQuit(int maxFrames = 200) {
    bool stopped = false;
    auto script = windows.onSleep;
    windows.onSleep = [&, script](window::FakeWindowSystem& w) {
      if (script) script(w);
      if (static_cast<int>(w.sleeps) >= maxFrames && !stopped) {
        stopped = true;
        w.Push({0, window::MessageType::Terminate, 0, 0});
      }
    };
    saver->Execute();
    windows.onSleep = script;
    return !stopped;
  }
};

}  // namespace saverloom::host::testing
