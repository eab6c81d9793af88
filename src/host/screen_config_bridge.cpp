// The framework's records to and from the screen settings (see the header).
#include "host/screen_config_bridge.h"

namespace saverloom::host {

// Copies the framework's monitor and adapter records into a plain ScreenConfig, and writes the
// setting fields back afterwards. Both lists keep the framework's order, because monitors name
// their adapter by index and ApplyScreenConfig pairs adapters by position alone. Capabilities,
// modes and monitors travel one way only.
ScreenConfig MakeScreenConfig(const CD3DScreensaver& saver) {
  ScreenConfig config;
  config.reverseOrder = saver.reverseOrder();
  config.oneScreenOnly = saver.oneScreenOnly;
  for (const MonitorRecord& m : saver.monitors()) {
    ScreenMonitor s;
    s.adapterName = m.adapterName;
    s.monitorName = m.monitorName;
    s.attached = m.monitorHandle != 0;
    s.adapterIndex = m.adapterIndex;
    config.monitors.push_back(s);
  }
  for (const AdapterRecord& a : saver.adapters()) {
    ScreenAdapter s;
    s.identifier = a.identifier.deviceIdentifier;
    s.hasHardware = a.hasHardware;
    s.hardwareUsable = a.hardwareUsable;
    s.hasSoftware = a.hasSoftware;
    s.softwareUsable = a.softwareUsable;
    // With currentDevice past the end of devices, as when that list is empty, modes stays empty
    // and nothing is read out of bounds.
    if (a.currentDevice < a.devices.size())
      for (const ModeRecord& m : a.devices[a.currentDevice].modes) s.modes.push_back({m.width, m.height, static_cast<uint32_t>(m.format)});
    s.leaveBlack = a.leaveBlack;
    s.disableHardware = a.disableHardware;
    s.desiredWidth = a.desiredWidth;
    s.desiredHeight = a.desiredHeight;
    s.desiredFormat = static_cast<uint32_t>(a.desiredFormat);  // the stored DWORD
    config.adapters.push_back(std::move(s));
  }
  return config;
}

void ApplyScreenConfig(const ScreenConfig& config, CD3DScreensaver& saver) {
  saver.setReverseOrder(config.reverseOrder);
  auto& adapters = saver.adapters();
  // Stops at the shorter list: with three adapters in saver and two in config, the third keeps its
  // settings.
  for (size_t i = 0; i < adapters.size() && i < config.adapters.size(); ++i) {
    const ScreenAdapter& s = config.adapters[i];
    adapters[i].leaveBlack = s.leaveBlack;
    adapters[i].disableHardware = s.disableHardware;
    adapters[i].desiredWidth = s.desiredWidth;
    adapters[i].desiredHeight = s.desiredHeight;
    adapters[i].desiredFormat = static_cast<Format>(s.desiredFormat);
  }
}

}  // namespace saverloom::host
