// The scripted window system of the host's tests (see the header).
#include "platform/window/fake/fake_window_system.h"

#include <algorithm>

namespace saverloom::window {

namespace {

// Appends each call to the operation list it is given and draws nothing. The list belongs to the
// window system: BeginPaint passes the window's entry in paints, and a std::map keeps an entry's
// address while others are added, so the pointer holds even when another window is painted
// meanwhile.
class FakePainter final : public Painter {
 public:
  explicit FakePainter(std::vector<FakeWindowSystem::PaintOp>* ops) : ops_(ops) {}
  void FillRect(const Rect& rect, uint32_t rgb) override { ops_->push_back({FakeWindowSystem::PaintOp::Fill, rect, rgb, {}}); }
  void FrameRect(const Rect& rect) override { ops_->push_back({FakeWindowSystem::PaintOp::Frame, rect, 0, {}}); }
  // Twenty pixels a line, a line per forty characters: enough to test the centring.
  int32_t MeasureTextHeight(const Rect&, const std::string& text) override {
    // Rounds up to whole lines: 40 characters give (40 + 39) / 40 = 1 line and 20 pixels, 41 give
    // 2 lines and 40 pixels, and an empty text gives 0. The width of the rectangle plays no part.
    return 20 * static_cast<int32_t>((text.size() + 39) / 40);
  }
  void DrawText(const Rect& rect, const std::string& text) override {
    ops_->push_back({FakeWindowSystem::PaintOp::Text, rect, 0, text});
  }

 private:
  std::vector<FakeWindowSystem::PaintOp>* ops_;
};

// Area shared by two rectangles. Both sides must be positive before they are multiplied, because
// two negative ones, from rectangles apart in both directions, would give a positive area. {0, 0,
// 100, 100} and {50, 50, 200, 200} share 50 * 50 = 2500.
int64_t Overlap(const Rect& a, const Rect& b) {
  int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
  int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

MonitorHandle FakeWindowSystem::AddMonitor(const Rect& rect, bool primary, std::string adapterName) {
  Monitor m;
  m.device.adapterName = std::move(adapterName);
  m.device.monitorName = "Fake monitor";
  m.device.primary = primary;
  m.device.settings = rect;
  m.handle = 0;
  // The new handle is one above the highest so far. Detached devices sit in the same list with
  // handle 0, so they use up no number: a monitor, a detached device and another monitor get 1, 0
  // and 2.
  for (const Monitor& other : monitors_) m.handle = std::max(m.handle, other.handle);
  m.handle += 1;
  monitors_.push_back(m);
  return m.handle;
}

// The handle stays 0, which makes the lookups by rectangle, window and handle pass over the
// device; DisplayDevices still lists it.
void FakeWindowSystem::AddDetachedDevice(bool mirroring) {
  Monitor m;
  m.device.adapterName = mirroring ? "Mirror driver" : "Detached adapter";
  m.device.mirroring = mirroring;
  m.device.attachedToDesktop = false;
  monitors_.push_back(m);
}

WindowId FakeWindowSystem::AddForeignWindow(int32_t width, int32_t height) {
  // Takes its id from the same counter as the saver's windows, so the two kinds cannot collide in
  // the map, but it is not entered in created.
  WindowId id = nextWindow_++;
  Window w;
  w.windowSpec.kind = WindowKind::Captioned;
  w.windowSpec.title = "foreign";
  w.screenRect = {0, 0, width, height};
  windows[id] = w;
  return id;
}

void FakeWindowSystem::DestroyForeignWindow(WindowId window) {
  // The foreign record is erased outright, while a preview window inside it is only marked dead
  // and keeps its record. The test of alive keeps a preview that was already destroyed from
  // getting a second Destroy message.
  windows.erase(window);
  for (auto& [id, w] : windows) {
    if (w.alive && w.windowSpec.kind == WindowKind::Preview && w.windowSpec.parent == window) {
      w.alive = false;
      queue_.push_back({id, MessageType::Destroy, 0, 0});
    }
  }
}

std::vector<DisplayDevice> FakeWindowSystem::DisplayDevices() {
  std::vector<DisplayDevice> out;
  for (const Monitor& m : monitors_) out.push_back(m.device);
  return out;
}

MonitorHandle FakeWindowSystem::MonitorFromRect(const Rect& rect) {
  MonitorHandle best = 0;
  int64_t bestArea = 0;
  for (const Monitor& m : monitors_) {
    if (!m.handle) continue;
    int64_t area = Overlap(rect, m.device.settings);
    // A strict comparison: with equal overlaps the monitor added first wins, and a rectangle that
    // touches no monitor leaves the result at 0.
    if (area > bestArea) best = m.handle, bestArea = area;
  }
  return best;
}

MonitorHandle FakeWindowSystem::MonitorFromWindow(WindowId window) {
  auto it = windows.find(window);
  if (it == windows.end()) return 0;
  MonitorHandle m = MonitorFromRect(it->second.screenRect);
  // A window outside all monitors gets the first one that has a handle; 0 remains when there is
  // none, or when the window is unknown.
  if (!m) {
    for (const Monitor& mon : monitors_)
      if (mon.handle) return mon.handle;
  }
  return m;
}

bool FakeWindowSystem::MonitorRect(MonitorHandle monitor, Rect* rect) {
  for (const Monitor& m : monitors_) {
    if (m.handle && m.handle == monitor) {
      *rect = m.device.settings;
      return true;
    }
  }
  return false;
}

WindowId FakeWindowSystem::CreateSaverWindow(const WindowSpec& windowSpec) {
  // The kind's numeric value is the index into failCreate, so the enum and that array must stay in
  // step. A refused creation returns before an id is taken or anything is recorded.
  if (failCreate[static_cast<int>(windowSpec.kind)]) {
    lastError_ = "window creation refused by the test";
    return 0;
  }
  Window w;
  w.windowSpec = windowSpec;
  if (windowSpec.kind == WindowKind::Preview) {
    auto parent = windows.find(windowSpec.parent);
    if (windowSpec.parent == 0 || parent == windows.end()) {
      lastError_ = "the parent is not a window";
      return 0;
    }
    // A copy of the parent's rectangle at this moment; moving the parent later does not move the
    // preview.
    w.screenRect = parent->second.screenRect;
  } else {
    w.screenRect = windowSpec.rect;
    w.topmost = windowSpec.kind == WindowKind::FullScreen;
  }
  WindowId id = nextWindow_++;
  windows[id] = w;
  created.push_back(id);
  return id;
}

void FakeWindowSystem::DestroySaverWindow(WindowId window) {
  auto it = windows.find(window);
  if (it == windows.end() || !it->second.alive) return;
  // IsWindow answers false from here on, although the Destroy message is still waiting in the
  // queue. The record stays in the map, so ClientRect and ScreenToClient go on answering for the
  // window.
  it->second.alive = false;
  queue_.push_back({window, MessageType::Destroy, 0, 0});
}

bool FakeWindowSystem::IsWindow(WindowId window) {
  auto it = windows.find(window);
  return it != windows.end() && it->second.alive;
}

bool FakeWindowSystem::ClientRect(WindowId window, Rect* rect) {
  auto it = windows.find(window);
  if (it == windows.end()) return false;
  *rect = {0, 0, it->second.screenRect.Width(), it->second.screenRect.Height()};
  return true;
}

Rect FakeWindowSystem::ScreenToClient(WindowId window, const Rect& rect) {
  auto it = windows.find(window);
  if (it == windows.end()) return rect;
  const Rect& s = it->second.screenRect;
  return {rect.left - s.left, rect.top - s.top, rect.right - s.left, rect.bottom - s.top};
}

void FakeWindowSystem::MoveTopmost(WindowId window, const Rect& rect) {
  auto it = windows.find(window);
  if (it == windows.end()) return;
  it->second.screenRect = rect;
  it->second.topmost = true;
}

void FakeWindowSystem::SetProgramIcon(const std::vector<uint32_t>&, uint32_t width, uint32_t height) {
  iconWidth = width;
  iconHeight = height;
}

bool FakeWindowSystem::TakeDueTimer(Message* message) {
  for (Timer& t : timers_) {
    if (t.due <= nowMs_) {
      // Counted from the present time, not from the missed due time, so a long jump yields one
      // message and no backlog: period 100, due at 1000, taken at 1350, next due at 1450.
      t.due = nowMs_ + t.period;
      *message = {t.window, MessageType::Timer, t.id, 0};
      return true;
    }
  }
  return false;
}

bool FakeWindowSystem::PeekMessage(Message* message) {
  if (!queue_.empty()) {
    *message = queue_.front();
    queue_.pop_front();
    return true;
  }
  return TakeDueTimer(message);
}

bool FakeWindowSystem::WaitMessage(Message* message) {
  // Nothing really waits here. When no message is ready, the clock jumps to the earliest due time,
  // and the next round finds that timer due. A timer due at 500 with the clock at 200 sets the
  // clock to 500 at once; onSleep is not called for this jump.
  for (;;) {
    if (PeekMessage(message)) return message->type != MessageType::Quit;
    if (timers_.empty()) {
      // Nothing would ever arrive: end the wait as a real system would at logoff.
      *message = {0, MessageType::Quit, 0, 0};
      return false;
    }
    uint64_t next = timers_.front().due;
    for (const Timer& t : timers_) next = std::min(next, t.due);
    nowMs_ = std::max(nowMs_, next);
  }
}

void FakeWindowSystem::PostQuitMessage(int code) {
  ++quitPosts;
  exitCode = code;
  // Queued behind what is already waiting, so earlier messages are still handled before the Quit.
  queue_.push_back({0, MessageType::Quit, static_cast<uint64_t>(code), 0});
}

// Closing takes two rounds through the queue: the system command becomes a Close message, and a
// Close that the host passes on here destroys the window.
void FakeWindowSystem::DefaultProcedure(const Message& message) {
  if (message.type == MessageType::SysCommand && message.wParam == 0xF060)
    queue_.push_back({message.window, MessageType::Close, 0, 0});
  else if (message.type == MessageType::Close)
    DestroySaverWindow(message.window);
}

void FakeWindowSystem::SetTimer(WindowId window, uint64_t id, uint32_t milliseconds) {
  // One timer per window and id: setting it again replaces the old one and starts its period
  // afresh.
  KillTimer(window, id);
  timers_.push_back({window, id, milliseconds, nowMs_ + milliseconds});
}

void FakeWindowSystem::KillTimer(WindowId window, uint64_t id) {
  std::erase_if(timers_, [&](const Timer& t) { return t.window == window && t.id == id; });
}

void FakeWindowSystem::InvalidateRect(WindowId window, const Rect&) {
  auto it = windows.find(window);
  if (it == windows.end()) return;
  // Only sets the flag and logs the call; no Paint message is queued, so a test that wants one
  // pushes it itself.
  it->second.invalid = true;
  invalidated.push_back(window);
}

bool FakeWindowSystem::NeedsPaint(WindowId window) {
  auto it = windows.find(window);
  return it != windows.end() && it->second.invalid;
}

std::unique_ptr<Painter> FakeWindowSystem::BeginPaint(WindowId window) {
  if (!IsWindow(window)) return nullptr;
  // Operations of later paints are appended to those of earlier ones, as the list is not cleared
  // here.
  return std::make_unique<FakePainter>(&paints[window]);
}

void FakeWindowSystem::EndPaint(WindowId window) {
  auto it = windows.find(window);
  if (it != windows.end()) it->second.invalid = false;
  ++paintCount[window];
}

void FakeWindowSystem::Sleep(uint32_t milliseconds) {
  nowMs_ += milliseconds;
  ++sleeps;
  if (onSleep) onSleep(*this);
}

void FakeWindowSystem::ErrorBox(WindowId, const std::string& text, const std::string&) {
  errorBoxes.push_back(text);
}

}  // namespace saverloom::window
