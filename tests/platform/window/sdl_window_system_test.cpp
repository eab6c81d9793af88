// The SDL2 + X11 window system on a real X server (xvfb-run): how it names monitors, which the
// Display Settings dialog shows so that they can be told apart.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/window/sdl2/sdl_window_system.h"

// After gtest: Xlib's macros (None, Bool, ...) would break its headers.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace saverloom::window {
namespace {

// Splits the screen into RandR monitors as `xrandr --setmonitor` does; the first keeps the output.
void SplitMonitors(Display* x, const std::vector<std::pair<const char*, Rect>>& parts) {
  ::Window root = DefaultRootWindow(x);
  XRRScreenResources* resources = XRRGetScreenResources(x, root);
  ASSERT_TRUE(resources && resources->noutput > 0);
  RROutput output = resources->outputs[0];
  for (size_t i = 0; i < parts.size(); ++i) {
    XRRMonitorInfo* info = XRRAllocateMonitor(x, i == 0 ? 1 : 0);
    info->name = XInternAtom(x, parts[i].first, False);
    info->primary = i == 0;
    info->x = parts[i].second.left;
    info->y = parts[i].second.top;
    info->width = parts[i].second.Width();
    info->height = parts[i].second.Height();
    info->mwidth = info->width / 4;
    info->mheight = info->height / 4;
    if (i == 0) info->outputs[0] = output;
    XRRSetMonitor(x, root, info);
    XRRFreeMonitors(info);
  }
  XRRFreeScreenResources(resources);
  XSync(x, False);
}

TEST(SdlWindowSystem, MonitorsAreNamedByOutputAndSize) {
  Display* x = XOpenDisplay(nullptr);
  if (!x) GTEST_SKIP() << "no X display (run under xvfb-run)";
  std::string why;
  std::unique_ptr<WindowSystem> windows = CreateSdlWindowSystem(&why);
  ASSERT_TRUE(windows) << why;

  std::vector<DisplayDevice> one = windows->DisplayDevices();
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].adapterName, one[0].monitorName + " (1280 \u00d7 480)");
  EXPECT_EQ(one[0].adapterName.find("X11 display"), std::string::npos);

  SplitMonitors(x, {{"LEFT-1", {0, 0, 800, 480}}, {"RIGHT-1", {800, 0, 1280, 480}}});
  std::vector<DisplayDevice> two = windows->DisplayDevices();
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].adapterName, "LEFT-1 (800 \u00d7 480)");
  EXPECT_EQ(two[1].adapterName, "RIGHT-1 (480 \u00d7 480)");
  XCloseDisplay(x);
}

}  // namespace
}  // namespace saverloom::window
