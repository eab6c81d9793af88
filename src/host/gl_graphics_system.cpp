// The graphics system on OpenGL (see the header).
#include "host/gl_graphics_system.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_backend.h"

namespace saverloom::host {

namespace {

// Puts the framework's device interface over a drawing device that it owns. The pointer must not
// be null, since the methods use it unchecked; CreateDevice wraps a device only after testing it.
// Result codes pass through as plain casts, so both sides must use the same numbers.
class GlUnitDevice final : public UnitDevice {
 public:
  explicit GlUnitDevice(std::unique_ptr<gfx::Device> device) : device_(std::move(device)) {}
  HResult TestCooperativeLevel() override { return static_cast<HResult>(device_->TestCooperativeLevel()); }
  HResult Reset(const PresentParameters& p) override {
    // Starts from the parameters in force, so whatever is not set here survives the reset. Size
    // and depth buffer are the fields taken from the request; if either side is 0, the present
    // size stays.
    gfx::PresentParams params = device_->Params();
    if (p.backBufferWidth && p.backBufferHeight) {
      params.back_buffer_width = p.backBufferWidth;
      params.back_buffer_height = p.backBufferHeight;
    }
    params.auto_depth_stencil = p.autoDepthStencil;
    return static_cast<HResult>(device_->Reset(params));
  }
  HResult Present() override { return static_cast<HResult>(device_->Present()); }
  DisplayMode BackBuffer() const override {
    const gfx::PresentParams& p = device_->Params();
    // The refresh rate is given as 0, and the format is fixed, matching the one format the
    // adapters list.
    return {p.back_buffer_width, p.back_buffer_height, 0, Format::X8R8G8B8};
  }
  void MakeCurrent() override { device_->MakeCurrent(); }
  // The device stays owned here, so the pointer is good only as long as this object lives.
  gfx::Device* Drawing() override { return device_.get(); }

 private:
  std::unique_ptr<gfx::Device> device_;
};

// The index of a record in adapters_ is the adapter number used throughout the interface. Its
// first mode is the desktop's, with refresh rate 0.
struct Adapter {
  window::DisplayDevice device;
  window::MonitorHandle monitor = 0;
  std::vector<DisplayMode> modes;  // X8R8G8B8 only
  DisplayMode desktop;
};

class GlGraphicsSystem final : public GraphicsSystem {
 public:
  GlGraphicsSystem(window::WindowSystem& windows, std::string renderer, std::string version, bool software)
      : windows_(windows), renderer_(std::move(renderer)), version_(std::move(version)), software_(software) {
    // The list is built once, here; the other methods only read it.
    for (const window::DisplayDevice& d : windows_.DisplayDevices()) {
      // Skipped devices get no number, so adapter numbers can differ from positions in the window
      // system's list.
      if (d.mirroring || !d.attachedToDesktop) continue;
      Adapter a;
      a.device = d;
      a.monitor = windows_.MonitorFromRect(d.settings);
      a.desktop = {static_cast<uint32_t>(d.settings.Width()), static_cast<uint32_t>(d.settings.Height()), 0,
                   Format::X8R8G8B8};
      // Added before SDL is asked, so an adapter has at least one mode even if no SDL display
      // matches its monitor. The same size may follow again with a real refresh rate.
      a.modes.push_back(a.desktop);
      // SDL's modes of the display that is exactly this monitor (a monitor carved out of a
      // larger screen has only its own size).
      for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect r;
        if (SDL_GetDisplayBounds(i, &r) != 0) continue;
        if (r.x != d.settings.left || r.y != d.settings.top || r.w != d.settings.Width() || r.h != d.settings.Height())
          continue;
        for (int m = 0; m < SDL_GetNumDisplayModes(i); ++m) {
          SDL_DisplayMode mode;
          // The limit is 24 and not 32 because SDL counts only the colour bits of formats with an
          // unused byte, such as RGB888. Modes of 16 bits are dropped.
          if (SDL_GetDisplayMode(i, m, &mode) != 0 || SDL_BITSPERPIXEL(mode.format) < 24) continue;
          a.modes.push_back({static_cast<uint32_t>(mode.w), static_cast<uint32_t>(mode.h),
                             static_cast<uint32_t>(mode.refresh_rate), Format::X8R8G8B8});
        }
        // One display is enough: a second one with the same bounds would list its modes again.
        break;
      }
      adapters_.push_back(std::move(a));
    }
  }

  uint32_t AdapterCount() override { return static_cast<uint32_t>(adapters_.size()); }

  bool GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier* out) override {
    if (adapter >= adapters_.size()) return false;
    out->description = renderer_;
    out->driver = version_;
    // Stable for the same renderer on the same monitor: FNV-1a over both, spread over 16 bytes.
    std::string key = renderer_ + "|" + adapters_[adapter].device.monitorName;
    uint64_t h = 1469598103934665603ull;
    // The hash runs on from the first round into the second, so the two halves of the identifier
    // differ. Each round writes its eight bytes lowest first.
    for (int round = 0; round < 2; ++round) {
      // The cast matters where char is signed: a byte above 127 would otherwise be sign-extended
      // and change the upper bits of the hash too.
      for (char c : key) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
      for (int i = 0; i < 8; ++i) out->deviceIdentifier[round * 8 + i] = static_cast<uint8_t>(h >> (8 * i));
    }
    return true;
  }

  bool GetAdapterDisplayMode(uint32_t adapter, DisplayMode* out) override {
    if (adapter >= adapters_.size()) return false;
    *out = adapters_[adapter].desktop;
    return true;
  }

  window::MonitorHandle GetAdapterMonitor(uint32_t adapter) override {
    return adapter < adapters_.size() ? adapters_[adapter].monitor : 0;
  }

  uint32_t GetAdapterModeCount(uint32_t adapter, Format format) override {
    if (adapter >= adapters_.size() || format != Format::X8R8G8B8) return 0;
    return static_cast<uint32_t>(adapters_[adapter].modes.size());
  }

  bool EnumAdapterModes(uint32_t adapter, Format format, uint32_t index, DisplayMode* out) override {
    // The count is 0 for an unknown adapter or another format, so this one test covers all three
    // arguments.
    if (index >= GetAdapterModeCount(adapter, format)) return false;
    *out = adapters_[adapter].modes[index];
    return true;
  }

  // The one GL renderer is either the hardware device or the software one.
  bool HasType(DeviceType type) const { return type == (software_ ? kSoftware : kHardware); }

  bool GetDeviceCaps(uint32_t adapter, DeviceType type, DeviceCaps* out) override {
    if (adapter >= adapters_.size() || !HasType(type)) return false;
    // Both follow the kind of renderer: a software rasteriser claims neither.
    out->hardwareTransformAndLight = !software_;
    out->pureDevice = !software_;
    out->bumpEnvMap = true;  // the fixed-function emulation runs bump-environment stages on GL 3.3
    return true;
  }

  static bool Is32(Format f) { return f == Format::X8R8G8B8 || f == Format::A8R8G8B8; }

  bool CheckDeviceType(uint32_t adapter, DeviceType type, Format displayFormat, Format backBufferFormat,
                       bool) override {
    // The GL device draws into 8-bit-per-channel buffers only.
    return adapter < adapters_.size() && HasType(type) && Is32(displayFormat) && Is32(backBufferFormat);
  }

  bool CheckTextureFormat(uint32_t adapter, DeviceType type, Format, Format textureFormat) override {
    if (adapter >= adapters_.size() || !HasType(type)) return false;
    return textureFormat == Format::V8U8 || Is32(textureFormat);  // V8U8 is GL_RG8_SNORM
  }

  bool CheckDepthFormat(uint32_t adapter, DeviceType type, Format, Format, Format depthFormat) override {
    // The device's depth surface is always 24-bit depth with 8 bits of stencil.
    return adapter < adapters_.size() && HasType(type) &&
           (depthFormat == Format::D24S8 || depthFormat == Format::D24X8);
  }

  // The result is set to failure first, so each early return already reports it. The behaviour
  // flags are not used.
  std::unique_ptr<UnitDevice> CreateDevice(uint32_t adapter, DeviceType type, window::WindowId focusWindow, uint32_t,
                                           const PresentParameters& params, HResult* result) override {
    *result = kFail;
    if (adapter >= adapters_.size() || !HasType(type)) return nullptr;
    window::WindowId target = params.deviceWindow ? params.deviceWindow : focusWindow;
    // The cast holds only if the window system is the SDL one, whose native windows are SDL_Window
    // pointers.
    auto* sdl = static_cast<SDL_Window*>(windows_.NativeWindow(target));
    if (!sdl) return nullptr;
    gfx::PresentParams p;
    p.back_buffer_width = params.backBufferWidth;
    p.back_buffer_height = params.backBufferHeight;
    // One side of 0 is enough to take the window's client size for both. An empty client area
    // fails, since there would be nothing to draw into.
    if (p.back_buffer_width == 0 || p.back_buffer_height == 0) {
      window::Rect client;
      if (!windows_.ClientRect(target, &client) || client.Empty()) return nullptr;
      p.back_buffer_width = static_cast<uint32_t>(client.Width());
      p.back_buffer_height = static_cast<uint32_t>(client.Height());
    }
    p.auto_depth_stencil = params.autoDepthStencil;
    // SDL reads these attributes when it makes a window or a context, so they must be set before
    // the device is created. The swap interval set further down applies to whichever context is
    // current then, so no other may be made current in between.
    gfx::PrepareWindowGlAttributes();
    std::string error;
    std::unique_ptr<gfx::Device> device = gfx::CreateWindowDevice(sdl, p, &error);
    if (!device) {
      std::fprintf(stderr, "saverloom: cannot create the device: %s\n", error.c_str());
      return nullptr;
    }
    // Full-screen devices present once per vertical blank, windowed ones at once.
    SDL_GL_SetSwapInterval(params.presentationInterval == 1 ? 1 : 0);
    *result = kOk;
    return std::make_unique<GlUnitDevice>(std::move(device));
  }

 private:
  // Held by reference, so the window system must outlive the graphics system.
  window::WindowSystem& windows_;
  std::string renderer_, version_;
  bool software_;
  std::vector<Adapter> adapters_;
};

}  // namespace

bool IsSoftwareRenderer(const std::string& renderer) {
  // The name may stand anywhere in the string but must match in case: "llvmpipe (LLVM 15.0.7, 256
  // bits)" counts as software. A string with none of these names counts as hardware.
  for (const char* name : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "lavapipe"})
    if (renderer.find(name) != std::string::npos) return true;
  return false;
}

std::unique_ptr<GraphicsSystem> CreateGlGraphicsSystem(window::WindowSystem& windows, std::string* error) {
  // Must come before the probe window is created, as SDL chooses the window's pixel format from
  // these attributes.
  gfx::PrepareWindowGlAttributes();
  SDL_Window* probe = SDL_CreateWindow("saverloom probe", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!probe) {
    if (error) *error = std::string("cannot create a GL window: ") + SDL_GetError();
    return nullptr;
  }
  std::string renderer, version;
  {
    // The block ends the probe device before its window is destroyed, since the device draws
    // through that window. The two strings are copied out first, because they are needed
    // afterwards.
    gfx::PresentParams p;
    p.back_buffer_width = 16;
    p.back_buffer_height = 16;
    std::string why;
    std::unique_ptr<gfx::Device> device = gfx::CreateWindowDevice(probe, p, &why);
    if (!device) {
      SDL_DestroyWindow(probe);
      if (error) *error = why;
      return nullptr;
    }
    renderer = device->Info().renderer;
    version = device->Info().version;
  }
  SDL_DestroyWindow(probe);
  return std::make_unique<GlGraphicsSystem>(windows, renderer, version, IsSoftwareRenderer(renderer));
}

}  // namespace saverloom::host
