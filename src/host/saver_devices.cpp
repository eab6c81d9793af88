// The framework's graphics side: the adapter list, the device and mode choice with the
// full-screen fall-back, display units, the frame over every unit, lost-device recovery and
// release.
#include <algorithm>
#include <cstdio>

#include "host/saver_framework.h"

namespace saverloom::host {

// The narrower 16-bit test. BuildAdapterList uses it to settle a device's default 640 x 480 mode,
// so a 4-4-4-4 format does not count there.
bool Is16BitDisplayFormat(Format f) {
  return f == Format::R5G6B5 || f == Format::X1R5G5B5 || f == Format::A1R5G5B5;
}
// The wider test, with the 4-4-4-4 formats. The software mode choice and the fall-back in
// FindLowerMode go by this one.
bool Is16BitFormat(Format f) {
  return Is16BitDisplayFormat(f) || f == Format::A4R4G4B4 || f == Format::X4R4G4B4;
}
// Everything but the two 8-8-8-8 formats counts as 16, Format::Unknown too; only the frame-rate
// text prints the result.
uint32_t FormatBits(Format f) { return f == Format::X8R8G8B8 || f == Format::A8R8G8B8 ? 32 : 16; }

namespace {

bool Is32Bit(Format f) { return f == Format::X8R8G8B8 || f == Format::A8R8G8B8; }

const char* TypeName(DeviceType t) {
  switch (t) {
    case kHardware: return "HAL";
    case kSoftware: return "SW";
    case kReference: return "REF";
  }
  return "";
}

const char* DepthName(Format f) {
  switch (f) {
    case Format::D16: return " (D16)";
    case Format::D15S1: return " (D15S1)";
    case Format::D24X8: return " (D24X8)";
    case Format::D24S8: return " (D24S8)";
    case Format::D24X4S4: return " (D24X4S4)";
    case Format::D32: return " (D32)";
    default: return "";
  }
}

// The cast widens the product to 64 bits before the multiplication, so large modes compare
// correctly.
uint64_t Area(const ModeRecord& m) { return static_cast<uint64_t>(m.width) * m.height; }

}  // namespace

// Orders by width, then height, then the higher format value first. ChooseFullScreenMode takes
// entry 0 when its rules find nothing, so the order decides which mode that is: the narrowest.
void CD3DScreensaver::SortModes(std::vector<DisplayMode>& modes) {
  std::stable_sort(modes.begin(), modes.end(), [](const DisplayMode& a, const DisplayMode& b) {
    if (a.width != b.width) return a.width < b.width;
    if (a.height != b.height) return a.height < b.height;
    return a.format > b.format;
  });
}

// Asks AcceptDevice about each vertex-processing mode, from the most hardware to pure software,
// and returns the first set of flags not refused. 0 means that the format cannot be used on this
// device. CVivuzScreensaver::AcceptDevice ignores the flags, so there the first mode the caps
// allow gets the same answer as those after it.
uint32_t CD3DScreensaver::ChooseBehaviour(const DeviceCaps& caps, Format format) {
  using namespace behaviour;
  if (caps.hardwareTransformAndLight) {
    if (caps.pureDevice && !Failed(AcceptDevice(caps, kPureDevice | kHardwareVertexProcessing, format)))
      return kPureDevice | kHardwareVertexProcessing;
    if (!Failed(AcceptDevice(caps, kHardwareVertexProcessing, format))) return kHardwareVertexProcessing;
    if (!Failed(AcceptDevice(caps, kMixedVertexProcessing, format))) return kMixedVertexProcessing;
  }
  // Also reached by a device with hardware transform whose other modes were all refused.
  if (!Failed(AcceptDevice(caps, kSoftwareVertexProcessing, format))) return kSoftwareVertexProcessing;
  return 0;
}

// Takes the first candidate in table order that has enough depth and stencil bits and that the
// adapter supports. On false, *depthFormat is left as it was.
bool CD3DScreensaver::FindDepthFormat(uint32_t adapter, DeviceType type, Format backBufferFormat,
                                      Format* depthFormat) {
  struct Candidate {
    Format format;
    uint32_t maxDepth, maxStencil;
  };
  static constexpr Candidate kCandidates[] = {
      {Format::D16, 16, 0},   {Format::D15S1, 15, 1},   {Format::D24X8, 24, 0},
      {Format::D24S8, 24, 8}, {Format::D24X4S4, 24, 4}, {Format::D32, 32, 0},
  };
  for (const Candidate& c : kCandidates) {
    // With 16 depth and 4 stencil bits required, D16 (no stencil), D15S1 (15 and 1) and D24X8 (no
    // stencil) are passed over, and D24S8 is the first one put to the adapter.
    if (minDepthBits > c.maxDepth || minStencilBits > c.maxStencil) continue;
    if (graphics_->CheckDepthFormat(adapter, type, backBufferFormat, backBufferFormat, c.format)) {
      *depthFormat = c.format;
      return true;
    }
  }
  return false;
}

// Fills one AdapterRecord per adapter with its usable devices, each with its sorted modes. Every
// round of the outer loop pushes one record, even with no devices in it, so an index into
// adapters_ is also the adapter's ordinal; monitors_[i].adapterIndex and DisplayUnit::adapterIndex
// count on that. monitors_ must be filled before the call, or no monitor is linked to an adapter.
HResult CD3DScreensaver::BuildAdapterList() {
  adapters_.clear();
  uint32_t count = std::min(graphics_->AdapterCount(), kMaxAdapters);
  for (uint32_t a = 0; a < count; ++a) {
    AdapterRecord rec;
    graphics_->GetAdapterIdentifier(a, &rec.identifier);
    graphics_->GetAdapterDisplayMode(a, &rec.desktopMode);
    MonitorHandle monitor = graphics_->GetAdapterMonitor(a);
    for (size_t i = 0; i < monitors_.size(); ++i) {
      // Links both ways: the adapter learns its monitor and the monitor its adapter. A null handle
      // matches nothing, so such an adapter keeps its initial monitorIndex.
      if (monitor && monitors_[i].monitorHandle == monitor) {
        rec.monitorIndex = static_cast<int32_t>(i);
        monitors_[i].adapterIndex = static_cast<int32_t>(a);
      }
    }

    // Distinct modes of at least 320 x 240 and the desktop's own whatever its size (refresh
    // rates ignored), and the formats to test.
    std::vector<DisplayMode> modes;
    uint32_t n = graphics_->GetAdapterModeCount(a, Format::X8R8G8B8);
    for (uint32_t i = 0; i < n && modes.size() < kMaxDistinctModes; ++i) {
      DisplayMode m;
      if (!graphics_->EnumAdapterModes(a, Format::X8R8G8B8, i, &m)) continue;
      const bool desktop = m.width == rec.desktopMode.width && m.height == rec.desktopMode.height;
      if (!desktop && (m.width < kMinModeWidth || m.height < kMinModeHeight)) continue;
      bool seen = std::any_of(modes.begin(), modes.end(), [&](const DisplayMode& k) {
        return k.width == m.width && k.height == m.height && k.format == m.format;
      });
      if (!seen) modes.push_back(m);
    }
    // The desktop's format goes in first and stays at index 0; canWindowed below reads usable[0]
    // for that reason.
    std::vector<Format> formats{rec.desktopMode.format};
    for (const DisplayMode& m : modes)
      if (formats.size() < kMaxFormats && std::find(formats.begin(), formats.end(), m.format) == formats.end())
        formats.push_back(m.format);
    // Sorted before the devices are examined, because each device's mode list is copied from this
    // one in the same order.
    SortModes(modes);

    std::vector<DeviceType> types{kHardware, kSoftware};
    if (allowReference) types.push_back(kReference);
    for (DeviceType type : types) {
      DeviceRecord dev;
      dev.deviceType = type;
      dev.typeName = TypeName(type);
      if (!graphics_->GetDeviceCaps(a, type, &dev.caps)) continue;
      // AcceptDevice gets only the caps, and reads the adapter and the device type from them to
      // check texture formats. Both must be set before ChooseBehaviour runs.
      dev.caps.adapterOrdinal = a;
      dev.caps.deviceType = type;
      // Three lists parallel to formats: whether format f passed every test, and the behaviour
      // flags and depth format to use with it.
      std::vector<bool> usable(formats.size(), false);
      std::vector<uint32_t> behaviours(formats.size(), 0);
      std::vector<Format> depths(formats.size(), Format::Unknown);
      for (size_t f = 0; f < formats.size(); ++f) {
        if (!graphics_->CheckDeviceType(a, type, formats[f], formats[f], false)) continue;
        // Set as soon as one format passes the device check, before the behaviour and depth tests.
        // hardwareUsable and softwareUsable say more: that a device with at least one mode was
        // kept.
        if (type == kHardware) rec.hasHardware = true;
        if (type == kSoftware) rec.hasSoftware = true;
        uint32_t b = ChooseBehaviour(dev.caps, formats[f]);
        if (!b) continue;
        if (multithreaded) b |= behaviour::kMultithreaded;
        Format depth = Format::Unknown;
        // Without a depth buffer the format stays Unknown and rules nothing out.
        if (useDepthBuffer && !FindDepthFormat(a, type, formats[f], &depth)) continue;
        usable[f] = true;
        behaviours[f] = b;
        depths[f] = depth;
      }
      for (const DisplayMode& m : modes) {
        for (size_t f = 0; f < formats.size(); ++f) {
          if (!usable[f] || formats[f] != m.format || dev.modes.size() >= kMaxDeviceModes) continue;
          dev.modes.push_back({m.width, m.height, m.format, behaviours[f], depths[f]});
        }
      }
      // The default is a 640 x 480 mode, 16-bit if there is one: the search stops at the first
      // 16-bit match, otherwise the last 640 x 480 entry stands, and with none of that size entry
      // 0 does. Creating a full-screen device replaces this choice.
      dev.currentMode = 0;
      for (size_t i = 0; i < dev.modes.size(); ++i) {
        if (dev.modes[i].width == 640 && dev.modes[i].height == 480) {
          dev.currentMode = static_cast<uint32_t>(i);
          if (Is16BitDisplayFormat(dev.modes[i].format)) break;
        }
      }
      dev.canWindowed = usable[0];
      dev.windowed = dev.canWindowed;
      // A device without modes is dropped, so every record in rec.devices has at least one.
      // CreateFullScreenDevice indexes the list without checking and relies on this.
      if (!dev.modes.empty()) {
        if (type == kHardware) rec.hardwareUsable = true;
        if (type == kSoftware) rec.softwareUsable = true;
        rec.devices.push_back(std::move(dev));
      }
    }
    adapters_.push_back(std::move(rec));
  }
  return kOk;
}

// Returns the adapter of the first monitor with usable hardware, otherwise that of the last
// monitor with usable software, or -1. For monitors with software, software and hardware, in that
// order, it returns the third one's. A reference device alone does not count. InitDevices also
// uses it to pick the one screen when oneScreenOnly is set.
int32_t CD3DScreensaver::ChooseWindowedAdapter() const {
  int32_t remembered = -1;
  for (const MonitorRecord& m : monitors_) {
    if (m.adapterIndex < 0 || static_cast<size_t>(m.adapterIndex) >= adapters_.size()) continue;
    const AdapterRecord& a = adapters_[m.adapterIndex];
    if (a.hardwareUsable) return m.adapterIndex;
    if (a.softwareUsable) remembered = m.adapterIndex;
  }
  return remembered;
}

// Sets adapter.currentDevice: hardware ends the search unless disabled, then software, then the
// reference device if allowed and no software was taken. When nothing fits, currentDevice is left
// alone and an error returned.
HResult CD3DScreensaver::ChooseDeviceType(AdapterRecord& adapter, bool windowed) {
  int32_t chosen = -1;
  bool softwareTaken = false;
  for (size_t i = 0; i < adapter.devices.size(); ++i) {
    const DeviceRecord& d = adapter.devices[i];
    if (windowed && !d.canWindowed) continue;
    if (d.deviceType == kHardware && !adapter.disableHardware) {
      chosen = static_cast<int32_t>(i);
      break;
    }
    if (d.deviceType == kSoftware) {
      chosen = static_cast<int32_t>(i);
      softwareTaken = true;
    }
    if (d.deviceType == kReference && allowReference && !softwareTaken) chosen = static_cast<int32_t>(i);
  }
  if (chosen < 0) return kNoHardwareDevice;
  adapter.currentDevice = static_cast<uint32_t>(chosen);
  return kOk;
}

// Creates the device for a preview or a window. The mode list plays no part: the desktop's format
// is tried first as back buffer, then four fixed ones, and the first that passes the device,
// behaviour and depth tests is used. The unit's fields other than the device are written only on
// success.
HResult CD3DScreensaver::CreateWindowedDevice(DisplayUnit& unit, AdapterRecord& adapter) {
  HResult r = ChooseDeviceType(adapter, true);
  if (Failed(r)) return r;
  DeviceRecord& dev = adapter.devices[adapter.currentDevice];
  const Format candidates[] = {adapter.desktopMode.format, Format::A8R8G8B8, Format::X8R8G8B8,
                               Format::A1R5G5B5, Format::R5G6B5};
  Format format = Format::Unknown, depth = Format::Unknown;
  uint32_t flags = 0;
  bool found = false;
  for (Format f : candidates) {
    if (!graphics_->CheckDeviceType(unit.adapterIndex, dev.deviceType, adapter.desktopMode.format, f, true)) continue;
    uint32_t b = ChooseBehaviour(dev.caps, f);
    if (!b) continue;
    if (multithreaded) b |= behaviour::kMultithreaded;
    Format d = Format::Unknown;
    if (useDepthBuffer && !FindDepthFormat(unit.adapterIndex, dev.deviceType, f, &d)) continue;
    format = f, flags = b, depth = d, found = true;
    break;
  }
  if (!found) return kFail;
  PresentParameters p;
  // No size of its own is asked for. UpdateFrameRateText takes the zeros as the sign to print the
  // desktop mode instead.
  p.backBufferWidth = 0;
  p.backBufferHeight = 0;
  p.backBufferFormat = format;
  p.backBufferCount = 1;
  p.swapEffect = windowedSwapEffect;
  p.deviceWindow = adapter.window;
  p.windowed = true;
  p.autoDepthStencil = useDepthBuffer;
  p.depthFormat = depth;
  p.presentationInterval = 0;
  unit.device = graphics_->CreateDevice(unit.adapterIndex, dev.deviceType, mainWindow_, flags, p, &r);
  // A null device counts as a failure even if the result code does not say so.
  if (!unit.device) return Failed(r) ? r : kFail;
  unit.deviceType = dev.deviceType;
  unit.behaviour = flags;
  unit.presentParams = p;
  return kOk;
}

// Returns an index into dev.modes, which must not be empty. A desired mode must match in width,
// height and format together; if none does, the choice goes on by device type as if nothing had
// been desired.
uint32_t CD3DScreensaver::ChooseFullScreenMode(const AdapterRecord& adapter, const DeviceRecord& dev) {
  uint32_t sel = kNoMode;
  const auto& modes = dev.modes;
  if (adapter.desiredWidth || adapter.desiredHeight || adapter.desiredFormat != Format::Unknown) {
    for (size_t i = 0; i < modes.size(); ++i) {
      if (modes[i].width == adapter.desiredWidth && modes[i].height == adapter.desiredHeight &&
          modes[i].format == adapter.desiredFormat) {
        sel = static_cast<uint32_t>(i);
        break;
      }
    }
  }
  if (sel == kNoMode) {
    if (dev.deviceType == kSoftware) {
      // The smallest height but 400; among equal heights a 16-bit mode is kept once found.
      bool selected16 = false;
      // With 640x400, 640x480 in 32 bits, 640x480 in 16 bits and 800x600, in that order, the first
      // is skipped, the second taken, the third replaces it as a 16-bit mode of equal height, and
      // the last is too high.
      for (size_t i = 0; i < modes.size(); ++i) {
        if (modes[i].height == 400) continue;
        if (sel == kNoMode || modes[i].height < modes[sel].height ||
            (modes[i].height == modes[sel].height && !selected16)) {
          sel = static_cast<uint32_t>(i);
          selected16 = Is16BitFormat(modes[i].format);
        }
      }
    } else {
      // Looks for the desktop's size and stops at the first 32-bit mode; if there are only 16-bit
      // ones, the last of them stays.
      for (size_t i = 0; i < modes.size(); ++i) {
        if (modes[i].width == adapter.desktopMode.width && modes[i].height == adapter.desktopMode.height) {
          sel = static_cast<uint32_t>(i);
          if (Is32Bit(modes[i].format)) break;
        }
      }
    }
  }
  // Neither rule applied (no mode of the desktop size, say): the first of the sorted list.
  if (sel == kNoMode) sel = 0;
  return sel;
}

// Moves dev.currentMode one step down, or returns false and leaves it. A 32-bit mode first gives
// way to a 16-bit one of the same size; after that the area must shrink. Since neither step can be
// undone by a later one, the retry loop in CreateFullScreenDevice ends.
bool CD3DScreensaver::FindLowerMode(DeviceRecord& dev) {
  if (dev.currentMode >= dev.modes.size()) return false;
  const ModeRecord cur = dev.modes[dev.currentMode];
  if (Is32Bit(cur.format)) {
    for (size_t i = 0; i < dev.modes.size(); ++i) {
      if (dev.modes[i].width == cur.width && dev.modes[i].height == cur.height && Is16BitFormat(dev.modes[i].format)) {
        dev.currentMode = static_cast<uint32_t>(i);
        return true;
      }
    }
  }
  int64_t chosen = -1;
  for (size_t i = 0; i < dev.modes.size(); ++i) {
    if (i == dev.currentMode) continue;
    const ModeRecord& c = dev.modes[i];
    if (Area(c) >= Area(cur)) continue;
    bool replace;
    if (chosen < 0) {
      replace = true;
    } else {
      const ModeRecord& s = dev.modes[chosen];
      // A 32-bit choice yields only to a larger mode, a 16-bit one also to any 32-bit mode. So
      // after 1024x768 in 16 bits, with 800x600 in both depths as the only smaller modes, the
      // 32-bit one is chosen whichever comes first.
      if (Is32Bit(s.format))
        replace = Area(c) > Area(s);
      else
        replace = Area(c) > Area(s) || Is32Bit(c.format);
    }
    if (replace) chosen = static_cast<int64_t>(i);
  }
  if (chosen < 0) return false;
  dev.currentMode = static_cast<uint32_t>(chosen);
  return true;
}

// Tries the chosen mode and then, through FindLowerMode, lower ones until a device is created and
// accepted. The unit is filled only on success; when the modes run out, the error of the last
// attempt is returned.
HResult CD3DScreensaver::CreateFullScreenDevice(DisplayUnit& unit, AdapterRecord& adapter) {
  HResult r = ChooseDeviceType(adapter, false);
  if (Failed(r)) return r;
  DeviceRecord& dev = adapter.devices[adapter.currentDevice];
  dev.currentMode = kNoMode;
  dev.currentMode = ChooseFullScreenMode(adapter, dev);
  bool retried = false;
  for (;;) {
    const ModeRecord& mode = dev.modes[dev.currentMode];
    PresentParameters p;
    p.backBufferWidth = mode.width;
    p.backBufferHeight = mode.height;
    p.backBufferFormat = mode.format;
    p.backBufferCount = 1;
    p.swapEffect = fullScreenSwapEffect;
    p.deviceWindow = adapter.window;
    p.windowed = false;
    p.autoDepthStencil = useDepthBuffer;
    p.depthFormat = mode.depthFormat;
    p.presentationInterval = 1;
    HResult created = kOk;
    std::unique_ptr<UnitDevice> device =
        graphics_->CreateDevice(unit.adapterIndex, dev.deviceType, mainWindow_, mode.behaviour, p, &created);
    if (device) {
      HResult accepted = AcceptCreatedDevice(*device);
      if (Failed(accepted)) {
        // A refused device is destroyed here, before the next mode is tried, and its refusal
        // becomes the error of this attempt.
        device.reset();
        created = accepted;
      }
    } else if (!Failed(created)) {
      created = kFail;
    }
    if (device) {
      unit.device = std::move(device);
      unit.deviceType = dev.deviceType;
      unit.behaviour = mode.behaviour;
      unit.presentParams = p;
      // Only a mode reached by falling back is recorded. As the desired mode, it is what
      // ChooseFullScreenMode looks for first next time; with an empty registryPath_ it is kept in
      // memory only.
      if (retried) {
        adapter.desiredWidth = mode.width;
        adapter.desiredHeight = mode.height;
        adapter.desiredFormat = mode.format;
        if (!registryPath_.empty()) RememberWorkingMode(unit.monitorIndex, adapter);
      }
      return kOk;
    }
    r = created;
    if (!FindLowerMode(dev)) return r;
    retried = true;
  }
}

// Builds units_ from the adapter list: a single unit on the main window for a preview or window,
// otherwise one per usable monitor. BuildAdapterList must have run. It returns kOk in every case;
// failures are reported through EnterErrorMode, so a caller has to look at the error mode and not
// at the result.
HResult CD3DScreensaver::InitDevices() {
  if (mode_ == StartMode::PreviewMode || mode_ == StartMode::WindowedMode) {
    isWindowed_ = true;
    Rect client;
    windows_.ClientRect(mainWindow_, &client);
    renderTotalRect_ = client;
    renderUnitRect_ = client;
    int32_t a = ChooseWindowedAdapter();
    if (a < 0) {
      EnterErrorMode(kCreateDeviceFailed);
      return kOk;
    }
    AdapterRecord& adapter = adapters_[a];
    adapter.window = mainWindow_;
    DisplayUnit unit;
    unit.adapterIndex = static_cast<uint32_t>(a);
    unit.monitorIndex = static_cast<uint32_t>(std::max(adapter.monitorIndex, 0));
    HResult r = CreateWindowedDevice(unit, adapter);
    if (Failed(r)) {
      EnterErrorMode(mode_ == StartMode::PreviewMode ? kNoPreview : kCreateDeviceFailed);
      return kOk;
    }
    units_.push_back(std::move(unit));
  } else {
    isWindowed_ = false;
    if (oneScreenOnly) {
      // Every adapter is marked to stay black, then the chosen one is freed again.
      for (AdapterRecord& a : adapters_) a.leaveBlack = true;
      int32_t chosen = ChooseWindowedAdapter();
      if (chosen < 0) {
        EnterErrorMode(kNoCompatibleDevices);
        return kOk;
      }
      adapters_[chosen].leaveBlack = false;
    }
    for (size_t i = 0; i < monitors_.size() && units_.size() < kMaxUnits; ++i) {
      MonitorRecord& m = monitors_[i];
      if (m.adapterIndex < 0) continue;
      AdapterRecord& adapter = adapters_[m.adapterIndex];
      // Hardware is disabled and nothing may stand in for it. The monitor gets no unit, but its
      // window is still moved over it below.
      if (adapter.disableHardware && !adapter.softwareUsable && !allowReference) adapter.leaveBlack = true;
      if (adapter.leaveBlack || adapter.devices.empty()) continue;
      adapter.window = m.window;
      DisplayUnit unit;
      unit.adapterIndex = static_cast<uint32_t>(m.adapterIndex);
      unit.monitorIndex = static_cast<uint32_t>(i);
      HResult r = CreateFullScreenDevice(unit, adapter);
      if (Failed(r)) {
        EnterErrorMode(kCreateDeviceFailed);
        // One monitor's failure does not keep the others from getting their devices.
        continue;
      }
      units_.push_back(std::move(unit));
    }
  }
  for (MonitorRecord& m : monitors_) {
    Rect r;
    // Read again at this point because creating full-screen devices can change the size and place
    // of the monitors.
    if (m.monitorHandle && windows_.MonitorRect(m.monitorHandle, &r)) m.screenRect = r;
    if (!isWindowed_ && m.window) windows_.MoveTopmost(m.window, m.screenRect);
  }
  if (!isWindowed_) {
    renderTotalRect_ = {};
    // Only monitors with a unit count; those left black do not widen the total.
    for (const DisplayUnit& u : units_) renderTotalRect_ = window::UnionRect(renderTotalRect_, monitors_[u.monitorIndex].screenRect);
  }
  if (!errorMode_) {
    for (uint32_t i = 0; i < units_.size(); ++i) {
      SelectDisplayUnit(i);
      HResult r = CreateUnitResources();
      if (!Failed(r)) {
        // Marked before the restore step, so that ReleaseDevices destroys what was created even if
        // restoring fails.
        units_[i].resourcesCreated = true;
        r = RestoreUnitResources();
        if (!Failed(r)) units_[i].resourcesRestored = true;
      }
      if (Failed(r)) {
        EnterErrorMode(kUnitResourcesFailed);
        break;
      }
    }
  }
  UpdateDeviceText();
  mouseMoveCount_ = 0;
  return kOk;
}

// Makes one unit the current one: its device, back buffer, rectangle and texts. The unit hooks
// take no index and work on whatever is current, so this comes before each of them. In a window
// the rectangle stays the client area that InitDevices stored.
HResult CD3DScreensaver::SelectDisplayUnit(uint32_t index) {
  DisplayUnit& unit = units_[index];
  currentDevice_ = unit.device.get();
  if (!isWindowed_) renderUnitRect_ = monitors_[unit.monitorIndex].screenRect;
  if (currentDevice_) {
    currentDevice_->MakeCurrent();
    currentBackBuffer_ = currentDevice_->BackBuffer();
  }
  currentDeviceText_ = unit.deviceText;
  currentFrameRateText_ = unit.frameRateText;
  return OnUnitSelected(index);
}

// Draws every unit first and presents them in a second pass, so the monitors change close
// together. Clock and frame state advance once per round, not per unit, which gives all units the
// same time.
HResult CD3DScreensaver::RenderAllUnits() {
  ReadClock();
  AdvanceFrame();
  UpdateFrameRateText();
  for (uint32_t i = 0; i < units_.size() && !errorMode_; ++i) {
    SelectDisplayUnit(i);
    DisplayUnit& unit = units_[i];
    if (unit.device) {
      HResult level = unit.device->TestCooperativeLevel();
      // Leaving here also keeps repaint_ set, so the request is still there for the next round.
      if (level == kDeviceLost) return kOk;  // nothing is presented this frame
      if (level == kDeviceNotReset) {
        if (isWindowed_) graphics_->GetAdapterDisplayMode(unit.adapterIndex, &adapters_[unit.adapterIndex].desktopMode);
        // Direct3D wants such resources released before a reset. The flag is cleared at once, so
        // that they are not released a second time if the reset fails.
        if (unit.resourcesRestored) {
          ReleaseUnitResources();
          unit.resourcesRestored = false;
        }
        HResult r = unit.device->Reset(unit.presentParams);
        if (!Failed(r)) {
          r = RestoreUnitResources();
          if (!Failed(r)) unit.resourcesRestored = true;
        }
        if (Failed(r)) {
          EnterErrorMode(errorCode_);
          return kOk;
        }
      }
    }
    // For a unit that reports nothing new, the present is skipped and its last picture stays on
    // screen.
    unit.drawn = DrawUnit() != kNothingDrawn;
  }
  // Cleared only after the loop, so that each unit sees the same request.
  repaint_ = false;
  if (errorMode_) return kOk;
  for (uint32_t i = 0; i < units_.size(); ++i) {
    SelectDisplayUnit(i);
    if (units_[i].device && units_[i].drawn) units_[i].device->Present();
  }
  return kOk;
}

// Takes each unit down in the reverse order of its setup: restored resources, created resources,
// device. Selecting the unit first lets its objects go while their own device is current. A second
// call finds no units and does nothing, which the destructor of CVivuzScreensaver relies on; no
// device can be created afterwards, as graphics_ is gone.
void CD3DScreensaver::ReleaseDevices() {
  for (uint32_t i = 0; i < units_.size(); ++i) {
    SelectDisplayUnit(i);
    DisplayUnit& unit = units_[i];
    if (unit.resourcesRestored) {
      ReleaseUnitResources();
      unit.resourcesRestored = false;
    }
    if (unit.resourcesCreated) {
      DestroyUnitResources();
      unit.resourcesCreated = false;
    }
    unit.device.reset();
    // The device it pointed to has just been destroyed.
    currentDevice_ = nullptr;
  }
  units_.clear();
  currentDevice_ = nullptr;
  graphics_.reset();
}

// Builds texts such as "HAL (pure hw vp): " followed by the adapter's description. The pure case
// is tested before plain hardware processing, since its flags include that one; devices other than
// HAL are called simulated.
void CD3DScreensaver::UpdateDeviceText() {
  for (DisplayUnit& unit : units_) {
    std::string text = TypeName(unit.deviceType);
    bool hw = unit.deviceType == kHardware;
    uint32_t b = unit.behaviour;
    if ((b & behaviour::kHardwareVertexProcessing) && (b & behaviour::kPureDevice))
      text += hw ? " (pure hw vp)" : " (simulated pure hw vp)";
    else if (b & behaviour::kHardwareVertexProcessing)
      text += hw ? " (hw vp)" : " (simulated hw vp)";
    else if (b & behaviour::kMixedVertexProcessing)
      text += hw ? " (mixed vp)" : " (simulated mixed vp)";
    else if (b & behaviour::kSoftwareVertexProcessing)
      text += " (sw vp)";
    if (hw && unit.adapterIndex < adapters_.size()) text += ": " + adapters_[unit.adapterIndex].identifier.description;
    if (text.size() > 89) text.resize(89);  // the field holds 90 characters with its terminator
    unit.deviceText = text;
  }
}

void CD3DScreensaver::UpdateFrameRateText() {
  ++frameRateCount_;
  float since = appTime_ - frameRateLastTime_;
  if (since <= 1.0f) return;
  framesPerSecond_ = static_cast<float>(frameRateCount_) / since;
  frameRateLastTime_ = appTime_;
  frameRateCount_ = 0;
  for (DisplayUnit& unit : units_) {
    const AdapterRecord* a = unit.adapterIndex < adapters_.size() ? &adapters_[unit.adapterIndex] : nullptr;
    uint32_t w = unit.presentParams.backBufferWidth, h = unit.presentParams.backBufferHeight;
    Format f = unit.presentParams.backBufferFormat;
    // A windowed device was created with a zero size, so the desktop's mode is shown for it.
    if ((w == 0 || h == 0) && a) w = a->desktopMode.width, h = a->desktopMode.height, f = a->desktopMode.format;
    char line[80];
    std::snprintf(line, sizeof line, "%.02f fps (%ux%ux%u)", static_cast<double>(framesPerSecond_), w, h, FormatBits(f));
    std::string text = line;
    if (useDepthBuffer) text += DepthName(unit.presentParams.depthFormat);
    if (text.size() > 39) text.resize(39);
    unit.frameRateText = text;
  }
}

}  // namespace saverloom::host
