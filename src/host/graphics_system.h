// The saver's view of the graphics system, shaped as the Direct3D 9 object the framework
// enumerates: adapters with identifiers, desktop modes, monitors and display modes; device
// types with capabilities and format checks; and device creation for a saver window. The GL
// implementation (gl_graphics_system.cpp) maps it onto SDL displays and OpenGL contexts; the
// tests use a scripted fake.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "host/host_codes.h"
#include "platform/gfx/device_types.h"
#include "platform/window/window_system.h"

namespace saverloom::gfx {
class Device;
}


namespace saverloom::host {

// Display and surface formats: the drawing code's, by their Direct3D numbers.
using gfx::Format;

// 16-bit formats: the three display ones, or also the 4-4-4-4 ones for the software rule.
bool Is16BitDisplayFormat(Format format);
bool Is16BitFormat(Format format);
// 32 for X8R8G8B8 and A8R8G8B8, else 16.
uint32_t FormatBits(Format format);

enum DeviceType : int32_t { kHardware = 1, kReference = 2, kSoftware = 3 };

// Behaviour (creation) flags.
namespace behaviour {
constexpr uint32_t kMultithreaded = 0x4;
constexpr uint32_t kSoftwareVertexProcessing = 0x20;
constexpr uint32_t kHardwareVertexProcessing = 0x40;
constexpr uint32_t kMixedVertexProcessing = 0x80;
constexpr uint32_t kPureDevice = 0x10;
}  // namespace behaviour

struct DisplayMode {
  uint32_t width = 0, height = 0, refreshRate = 0;
  Format format = Format::Unknown;
};

struct AdapterIdentifier {
  std::string driver;
  std::string description;
  std::array<uint8_t, 16> deviceIdentifier{};  // stable per adapter, kept with the stored mode
};

struct DeviceCaps {
  uint32_t adapterOrdinal = 0;
  DeviceType deviceType = kHardware;
  bool hardwareTransformAndLight = false;
  bool pureDevice = false;
  bool bumpEnvMap = false;  // texture operations include bump-environment mapping
};

struct PresentParameters {
  uint32_t backBufferWidth = 0, backBufferHeight = 0;  // 0 x 0: the window's client size
  Format backBufferFormat = Format::Unknown;
  uint32_t backBufferCount = 1;
  uint32_t swapEffect = 1;  // 1 discard, 3 copy
  window::WindowId deviceWindow = 0;
  bool windowed = true;
  bool autoDepthStencil = false;
  Format depthFormat = Format::Unknown;
  uint32_t flags = 0;
  uint32_t refreshRate = 0;
  uint32_t presentationInterval = 0;  // 0 default, 1 one present per vertical blank
};

// A created device, as the framework drives it.
class UnitDevice {
 public:
  virtual ~UnitDevice() = default;
  // Ok, kDeviceLost or kDeviceNotReset.
  virtual HResult TestCooperativeLevel() = 0;
  virtual HResult Reset(const PresentParameters& params) = 0;
  virtual HResult Present() = 0;
  // The size and format of the back buffer.
  virtual DisplayMode BackBuffer() const = 0;
  // Makes the device current for the drawing that follows.
  virtual void MakeCurrent() = 0;
  // The drawing device the unit's scene plays on; null when it has none (error mode).
  virtual gfx::Device* Drawing() = 0;
};

class GraphicsSystem {
 public:
  virtual ~GraphicsSystem() = default;

  virtual uint32_t AdapterCount() = 0;
  virtual bool GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier* out) = 0;
  virtual bool GetAdapterDisplayMode(uint32_t adapter, DisplayMode* out) = 0;
  // The monitor the adapter drives (window-system handle), 0 if none.
  virtual window::MonitorHandle GetAdapterMonitor(uint32_t adapter) = 0;
  // The adapter's display modes in a format (refresh rates count as separate modes).
  virtual uint32_t GetAdapterModeCount(uint32_t adapter, Format format) = 0;
  virtual bool EnumAdapterModes(uint32_t adapter, Format format, uint32_t index, DisplayMode* out) = 0;
  // False when the device type does not exist on the adapter.
  virtual bool GetDeviceCaps(uint32_t adapter, DeviceType type, DeviceCaps* out) = 0;
  virtual bool CheckDeviceType(uint32_t adapter, DeviceType type, Format displayFormat, Format backBufferFormat,
                               bool windowed) = 0;
  // A texture format on the device for a display format (no usage flags).
  virtual bool CheckTextureFormat(uint32_t adapter, DeviceType type, Format displayFormat, Format textureFormat) = 0;
  // The depth format is usable as a depth-stencil surface and matches the back-buffer format.
  virtual bool CheckDepthFormat(uint32_t adapter, DeviceType type, Format displayFormat, Format backBufferFormat,
                                Format depthFormat) = 0;
  // Null with *result set on failure.
  virtual std::unique_ptr<UnitDevice> CreateDevice(uint32_t adapter, DeviceType type, window::WindowId focusWindow,
                                                   uint32_t behaviourFlags, const PresentParameters& params,
                                                   HResult* result) = 0;
};

}  // namespace saverloom::host
