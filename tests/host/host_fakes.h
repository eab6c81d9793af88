// Fakes for the host's tests: a scripted graphics system (adapters, modes, format checks and a
// device-creation rule), devices that count what the framework does with them and can be made
// lost, and a scene that records its frames.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/graphics_system.h"
#include "host/unit_scene.h"

namespace saverloom::host::testing {

struct DeviceLog {
  int presents = 0;
  int resets = 0;
  int draws = 0;
};

class FakeDevice final : public UnitDevice {
 public:
  FakeDevice(PresentParameters params, DeviceLog* log) : params_(params), log_(log) {}
  HResult TestCooperativeLevel() override { return level; }
  HResult Reset(const PresentParameters& p) override {
    ++log_->resets;
    params_ = p;
    if (resetResult == kOk) level = kOk;
    return resetResult;
  }
  HResult Present() override {
    ++log_->presents;
    return kOk;
  }
  DisplayMode BackBuffer() const override {
    return {params_.backBufferWidth ? params_.backBufferWidth : 600, params_.backBufferHeight ? params_.backBufferHeight : 400,
            0, params_.backBufferFormat};
  }
  void MakeCurrent() override {}
  gfx::Device* Drawing() override { return nullptr; }

  HResult level = kOk;
  HResult resetResult = kOk;
  const PresentParameters& params() const { return params_; }
  DeviceLog& log() { return *log_; }

 private:
  PresentParameters params_;
  DeviceLog* log_;
};

struct FakeAdapter {
  window::MonitorHandle monitor = 0;
  DisplayMode desktop{1024, 768, 60, Format::X8R8G8B8};
  std::vector<DisplayMode> modes{{640, 480, 60, Format::X8R8G8B8}, {1024, 768, 60, Format::X8R8G8B8}};
  bool hardware = true;
  bool software = false;
  bool bumpEnvMap = true;
  bool v8u8 = true;
  std::string description = "Fake GPU";
};

struct CreateCall {
  uint32_t adapter;
  DeviceType type;
  uint32_t width, height;
  Format format;
  bool windowed;
  HResult result;
};

class FakeGraphics final : public GraphicsSystem {
 public:
  std::vector<FakeAdapter> adapters;
  // Decides each creation; kOk by default.
  std::function<HResult(const CreateCall&)> createRule;
  std::vector<CreateCall> calls;
  std::vector<FakeDevice*> devices;  // alive ones (the framework owns them)
  DeviceLog log;

  uint32_t AdapterCount() override { return static_cast<uint32_t>(adapters.size()); }
  bool GetAdapterIdentifier(uint32_t a, AdapterIdentifier* out) override {
    out->description = adapters[a].description;
    out->deviceIdentifier[0] = static_cast<uint8_t>(a + 1);
    return true;
  }
  bool GetAdapterDisplayMode(uint32_t a, DisplayMode* out) override {
    *out = adapters[a].desktop;
    return true;
  }
  window::MonitorHandle GetAdapterMonitor(uint32_t a) override { return adapters[a].monitor; }
  uint32_t GetAdapterModeCount(uint32_t a, Format) override { return static_cast<uint32_t>(adapters[a].modes.size()); }
  bool EnumAdapterModes(uint32_t a, Format, uint32_t i, DisplayMode* out) override {
    *out = adapters[a].modes[i];
    return true;
  }
  bool Has(uint32_t a, DeviceType t) const {
    return (t == kHardware && adapters[a].hardware) || (t == kSoftware && adapters[a].software);
  }
  bool GetDeviceCaps(uint32_t a, DeviceType t, DeviceCaps* out) override {
    if (!Has(a, t)) return false;
    out->hardwareTransformAndLight = t == kHardware;
    out->pureDevice = t == kHardware;
    out->bumpEnvMap = adapters[a].bumpEnvMap;
    return true;
  }
  bool CheckDeviceType(uint32_t a, DeviceType t, Format, Format, bool) override { return Has(a, t); }
  bool CheckTextureFormat(uint32_t a, DeviceType t, Format, Format f) override {
    return Has(a, t) && (f != Format::V8U8 || adapters[a].v8u8);
  }
  bool CheckDepthFormat(uint32_t a, DeviceType t, Format, Format, Format depth) override {
    return Has(a, t) && depth == Format::D24S8;
  }
  std::unique_ptr<UnitDevice> CreateDevice(uint32_t a, DeviceType t, window::WindowId, uint32_t,
                                           const PresentParameters& p, HResult* result) override {
    CreateCall call{a, t, p.backBufferWidth, p.backBufferHeight, p.backBufferFormat, p.windowed, kOk};
    call.result = createRule ? createRule(call) : kOk;
    calls.push_back(call);
    *result = call.result;
    if (call.result != kOk) return nullptr;
    auto device = std::make_unique<FakeDevice>(p, &log);
    devices.push_back(device.get());
    return device;
  }
};

// What every fake scene did, by the order the scenes were made in.
struct SceneRecord {
  std::vector<uint8_t> document;     // its own copy
  const uint8_t* documentData = nullptr;
  std::vector<float> frames;         // show times drawn
  int selects = 0, releases = 0, restores = 0, musicStarts = 0;
  bool still = false;                // a playing scene whose picture does not change
  std::vector<int> mediaEvents;
  bool destroyed = false;
};

class FakeScene final : public UnitScene {
 public:
  FakeScene(SceneRecord* record, bool failLoad) : record_(record), failLoad_(failLoad) {}
  ~FakeScene() override { record_->destroyed = true; }
  void Select() override { ++record_->selects; }
  void DrawFrame(float t) override {
    record_->frames.push_back(t);
    if (phase_ == Phase::ShowLoadingPicture)
      phase_ = Phase::Load;
    else if (phase_ == Phase::Load)
      phase_ = failLoad_ ? Phase::Failed : Phase::Playing;
  }
  bool DrawFrameIfChanged(float t, bool force) override {
    if (phase_ == Phase::Playing && record_->still && !force) return false;
    DrawFrame(t);
    return true;
  }
  void ReleaseDeviceObjects() override { ++record_->releases; }
  void RestoreDeviceObjects() override { ++record_->restores; }
  Phase phase() const override { return phase_; }
  uint32_t errorCode() const override { return phase_ == Phase::Failed ? kMediaNotLoaded : 0; }
  const std::string& errorText() const override { return text_; }
  void StartMusic(std::function<saverloom::SoundSettings()>) override { ++record_->musicStarts; }
  void OnMediaEvent(int code) override { record_->mediaEvents.push_back(code); }

 private:
  SceneRecord* record_;
  bool failLoad_;
  Phase phase_ = Phase::ShowLoadingPicture;
  std::string text_ = "broken";
};

}  // namespace saverloom::host::testing
