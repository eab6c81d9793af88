// Fakes for the host's tests: a scripted graphics system (adapters, modes, format checks and a
// device-creation rule), and devices that count what the framework does with them, can be made
// lost, and draw on a small headless device of their own.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/graphics_system.h"
#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_backend.h"

namespace saverloom::host::testing {

// Plays the part of the graphics system and its devices under a test's control. FakeGraphics
// answers queries from the adapters a test lists. Its CreateDevice asks createRule for a result,
// records the attempt and, on kOk, hands over a FakeDevice that reports to the shared DeviceLog.
// Tests then set a device's level or resetResult to play a loss and read the counters afterwards.
// Devices keep a plain pointer to the log inside FakeGraphics, so that object must outlive them.
// Adapter and mode indexes are not checked and must lie below the reported counts.
struct DeviceLog {
  int presents = 0;
  int resets = 0;
  std::function<void()> onPresent;  // after every present of any device
};

class FakeDevice final : public UnitDevice {
 public:
  FakeDevice(PresentParameters params, DeviceLog* log) : params_(params), log_(log) {}
  HResult TestCooperativeLevel() override { return level; }
  // The drawing device is reset too, which it refuses while default-pool objects are alive.
  HResult Reset(const PresentParameters& p) override {
    // Counted before the outcome is known, so refused resets count as well; the new parameters are
    // kept in that case too.
    ++log_->resets;
    params_ = p;
    // A scripted failure leaves both the drawing device and level untouched, so a lost device
    // stays lost.
    if (resetResult != kOk) return resetResult;
    if (drawing_ && drawing_->Reset(drawing_->Params()) != gfx::Result::Ok) return kFail;
    level = kOk;
    return kOk;
  }
  HResult Present() override {
    if (drawing_) drawing_->Present();
    ++presents;
    ++log_->presents;
    // Runs after both counters have gone up, so the hook sees the present that triggered it.
    if (log_->onPresent) log_->onPresent();
    return kOk;
  }
  DisplayMode BackBuffer() const override {
    // Width and height fall back separately: 800 x 0 reports 800 x 400. The drawing device's own
    // 32 x 24 is not reported here.
    return {params_.backBufferWidth ? params_.backBufferWidth : 600, params_.backBufferHeight ? params_.backBufferHeight : 400,
            0, params_.backBufferFormat};
  }
  void MakeCurrent() override {
    if (drawing_) drawing_->MakeCurrent();
  }
  // Made when first asked for, whatever the mode: 32 x 24 keeps the scene's frames cheap.
  gfx::Device* Drawing() override {
    if (!drawing_) {
      gfx::PresentParams p;
      p.back_buffer_width = 32;
      p.back_buffer_height = 24;
      std::string error;
      drawing_ = gfx::CreateHeadlessDevice(p, &error);
      // Marks the test as failed but lets it run on; the caller gets null, and the next call tries
      // again.
      if (!drawing_) ADD_FAILURE() << "headless EGL device could not be created: " << error;
    }
    return drawing_.get();
  }

  // Set by a test to the state the framework should find; a successful Reset puts it back to kOk.
  HResult level = kOk;
  HResult resetResult = kOk;
  int presents = 0;
  const PresentParameters& params() const { return params_; }

 private:
  PresentParameters params_;
  DeviceLog* log_;
  std::unique_ptr<gfx::Device> drawing_;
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
  // Still kOk while createRule looks at the call; the rule's answer is filled in afterwards.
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
    // Numbered from 1, so that adapters with the same description still differ.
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
  // The common gate for the capability and format checks below: a device type other than these two
  // is never present.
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
    // V8U8 is the one format an adapter can lack; other formats pass whenever the device type
    // exists.
    return Has(a, t) && (f != Format::V8U8 || adapters[a].v8u8);
  }
  bool CheckDepthFormat(uint32_t a, DeviceType t, Format, Format, Format depth) override {
    return Has(a, t) && depth == Format::D24S8;
  }
  std::unique_ptr<UnitDevice> CreateDevice(uint32_t a, DeviceType t, window::WindowId, uint32_t,
                                           const PresentParameters& p, HResult* result) override {
    // Filled by position, so the order must follow the fields of CreateCall.
    CreateCall call{a, t, p.backBufferWidth, p.backBufferHeight, p.backBufferFormat, p.windowed, kOk};
    call.result = createRule ? createRule(call) : kOk;
    // Recorded before the failure return, so that tests also see the refused attempts and their
    // order.
    calls.push_back(call);
    *result = call.result;
    if (call.result != kOk) return nullptr;
    auto device = std::make_unique<FakeDevice>(p, &log);
    devices.push_back(device.get());
    return device;
  }
};

}  // namespace saverloom::host::testing
