// A scripted window system for the host's tests: monitors and windows are plain records, the
// message queue is a deque the test fills, time moves only when the saver sleeps (or the test
// says so), timers fire from that time, and painting is recorded as a list of operations.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/window/window_system.h"

namespace saverloom::window {

class FakeWindowSystem final : public WindowSystem {
 public:
  struct Monitor {
    DisplayDevice device;
    MonitorHandle handle = 0;  // 0: the device has no monitor on the desktop
  };
  struct Window {
    WindowSpec windowSpec;
    Rect screenRect;  // where the client area is on the virtual screen
    bool alive = true;
    bool invalid = false;
    bool topmost = false;
  };
  struct PaintOp {
    enum Kind { Fill, Frame, Text } kind;
    Rect rect;
    uint32_t rgb = 0;
    std::string text;
  };

  // --- set-up by the test ------------------------------------------------------------------
  // Adds a monitor; handles are 1, 2, ... in order.
  MonitorHandle AddMonitor(const Rect& rect, bool primary = false, std::string adapterName = "Fake adapter");
  // Adds a display device without a monitor on the desktop (mirroring or detached).
  void AddDetachedDevice(bool mirroring);
  // A foreign window (a preview pane) with a client area of the given size.
  WindowId AddForeignWindow(int32_t width, int32_t height);
  // Destroys a foreign window: a saver window drawing into it gets a Destroy message.
  void DestroyForeignWindow(WindowId window);
  // Queues a message; PeekMessage returns queued messages before due timers.
  void Push(const Message& message) { queue_.push_back(message); }
  // Called at every Sleep after the time moved: the test injects input between frames.
  std::function<void(FakeWindowSystem&)> onSleep;
  // Windows of this kind fail to be created.
  bool failCreate[3] = {false, false, false};
  void AdvanceTime(uint32_t milliseconds) { nowMs_ += milliseconds; }

  // --- what the saver did ------------------------------------------------------------------
  std::map<WindowId, Window> windows;
  std::vector<WindowId> created;  // in creation order
  std::map<WindowId, std::vector<PaintOp>> paints;  // every operation since the start
  std::map<WindowId, int> paintCount;               // EndPaint calls
  std::vector<std::string> errorBoxes;
  std::vector<bool> screenSaverRunning;  // every SetScreenSaverRunning call
  int cursorHidden = 0;
  int quitPosts = 0;
  int exitCode = -1;
  uint32_t iconWidth = 0, iconHeight = 0;
  uint32_t sleeps = 0;
  std::vector<WindowId> invalidated;

  // --- WindowSystem ------------------------------------------------------------------------
  std::vector<DisplayDevice> DisplayDevices() override;
  MonitorHandle MonitorFromRect(const Rect& rect) override;
  MonitorHandle MonitorFromWindow(WindowId window) override;
  bool MonitorRect(MonitorHandle monitor, Rect* rect) override;
  WindowId CreateSaverWindow(const WindowSpec& windowSpec) override;
  void DestroySaverWindow(WindowId window) override;
  bool IsWindow(WindowId window) override;
  bool ClientRect(WindowId window, Rect* rect) override;
  Rect ScreenToClient(WindowId window, const Rect& rect) override;
  void MoveTopmost(WindowId window, const Rect& rect) override;
  void* NativeWindow(WindowId) override { return nullptr; }
  void SetProgramIcon(const std::vector<uint32_t>& argb, uint32_t width, uint32_t height) override;
  bool PeekMessage(Message* message) override;
  bool WaitMessage(Message* message) override;
  void PostMessage(const Message& message) override { queue_.push_back(message); }
  void PostQuitMessage(int exitCode) override;
  void DefaultProcedure(const Message& message) override;
  void SetTimer(WindowId window, uint64_t id, uint32_t milliseconds) override;
  void KillTimer(WindowId window, uint64_t id) override;
  void InvalidateRect(WindowId window, const Rect& rect) override;
  bool NeedsPaint(WindowId window) override;
  std::unique_ptr<Painter> BeginPaint(WindowId window) override;
  void EndPaint(WindowId window) override;
  void ShowCursor(bool show) override { cursorHidden += show ? -1 : 1; }
  void SetScreenSaverRunning(bool running) override { screenSaverRunning.push_back(running); }
  double Seconds() override { return nowMs_ / 1000.0; }
  uint32_t Milliseconds() override { return static_cast<uint32_t>(nowMs_); }
  void Sleep(uint32_t milliseconds) override;
  void ErrorBox(WindowId owner, const std::string& text, const std::string& caption) override;
  const std::string& LastError() const override { return lastError_; }

 private:
  struct Timer {
    WindowId window;
    uint64_t id;
    uint32_t period;
    uint64_t due;
  };
  bool TakeDueTimer(Message* message);

  std::vector<Monitor> monitors_;
  std::deque<Message> queue_;
  std::vector<Timer> timers_;
  WindowId nextWindow_ = 0x100;
  uint64_t nowMs_ = 0;
  std::string lastError_;
};

}  // namespace saverloom::window
