// The window-system contract the saver's host runs on: display devices and monitors, the
// saver windows, one message queue with timers, painting of the error box, the cursor, the
// "a screen saver is running" flag, the clock and message boxes. Two backends: SDL2 + X11
// (sdl2/) for the real program and a scripted fake (fake/) for the host's tests. Everything is
// called from the one host thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace saverloom::window {

// Our own windows and foreign X11 windows share one id space: X11 window ids.
using WindowId = uint64_t;
// Identifies a monitor; 0 means none.
using MonitorHandle = uint64_t;

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  bool operator==(const Rect&) const = default;
};
Rect UnionRect(const Rect& a, const Rect& b);  // an empty rectangle does not count

// One display device of the system (an output of the X server), as it is walked by index.
struct DisplayDevice {
  std::string adapterName;   // description of the adapter driving it
  std::string monitorName;   // description of its first monitor
  bool mirroring = false;    // a mirroring pseudo-device: never gets a monitor record
  bool attachedToDesktop = true;
  bool primary = false;
  Rect settings;             // current position and size from its display settings
};

enum class MessageType : uint32_t {
  Destroy,          // the window is gone (ours destroyed, or a foreign target window vanished)
  Paint,            // the window needs painting
  EraseBackground,
  ActivateApp,      // wParam 1: the application is activated, 0: deactivated
  KeyDown,
  KeyUp,
  SysKeyDown,
  LButtonDown,
  RButtonDown,
  MButtonDown,
  MouseMove,        // lParam: MakePointParam(x, y) in client coordinates
  MouseWheel,
  SetCursor,
  SysCommand,       // wParam: the command (0xF060 close, 0xF040 next window, ...)
  Timer,            // wParam: the timer id
  PowerBroadcast,   // wParam 4: suspend requested
  Close,            // the user asks to close the window (default: destroy it)
  User,             // the host's own start-up message
  App,              // posted by the music player when it has an event
  Terminate,        // the process was asked to end (SIGTERM, SIGINT)
  Quit,             // ends the message loop; wParam is the exit code
};

struct Message {
  WindowId window = 0;
  MessageType type = MessageType::Paint;
  uint64_t wParam = 0;
  int64_t lParam = 0;
};

// Packs a position as the low and high signed 16-bit halves of a parameter.
constexpr int64_t MakePointParam(int32_t x, int32_t y) {
  return static_cast<int64_t>(static_cast<uint16_t>(x)) | (static_cast<int64_t>(static_cast<uint16_t>(y)) << 16);
}
constexpr int16_t PointParamX(int64_t lParam) { return static_cast<int16_t>(lParam & 0xFFFF); }
constexpr int16_t PointParamY(int64_t lParam) { return static_cast<int16_t>((lParam >> 16) & 0xFFFF); }

enum class WindowKind {
  Preview,     // drawing into the foreign window `parent` (preview pane, XScreenSaver window)
  FullScreen,  // a topmost borderless window exactly covering `rect`
  Captioned,   // an ordinary window with caption and minimise box whose client area is `rect`
};

struct WindowSpec {
  WindowKind kind = WindowKind::Captioned;
  Rect rect;
  WindowId parent = 0;  // Preview: the foreign window
  bool rootWindow = false;  // Preview: draw into the root window instead of parent
  WindowId owner = 0;   // FullScreen: the first saver window
  std::string title;
};

// Draws the error box between BeginPaint and EndPaint. Colours are 0xRRGGBB.
class Painter {
 public:
  virtual ~Painter() = default;
  virtual void FillRect(const Rect& rect, uint32_t rgb) = 0;
  // A one-pixel black frame just inside rect.
  virtual void FrameRect(const Rect& rect) = 0;
  // Height of text word-wrapped to the width of rect.
  virtual int32_t MeasureTextHeight(const Rect& rect, const std::string& text) = 0;
  // Text word-wrapped to the width of rect, each line centred, black, starting at rect.top.
  virtual void DrawText(const Rect& rect, const std::string& text) = 0;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // --- displays and monitors ---------------------------------------------------------------
  // The display devices in index order (monitor enumeration at start-up).
  virtual std::vector<DisplayDevice> DisplayDevices() = 0;
  // The monitor that contains most of rect, 0 if none.
  virtual MonitorHandle MonitorFromRect(const Rect& rect) = 0;
  // The monitor nearest to the window, 0 if none.
  virtual MonitorHandle MonitorFromWindow(WindowId window) = 0;
  // The monitor's current rectangle in virtual-screen coordinates; false if it is gone.
  virtual bool MonitorRect(MonitorHandle monitor, Rect* rect) = 0;

  // --- windows -----------------------------------------------------------------------------
  // 0 on failure (a Preview parent that is not a window, no display, ...); LastError says why.
  virtual WindowId CreateSaverWindow(const WindowSpec& windowSpec) = 0;
  // Destroys one of our windows (a Destroy message follows); a foreign target is let go.
  virtual void DestroySaverWindow(WindowId window) = 0;
  virtual bool IsWindow(WindowId window) = 0;
  // The client rectangle, origin (0, 0).
  virtual bool ClientRect(WindowId window, Rect* rect) = 0;
  // Converts a virtual-screen rectangle to the window's client coordinates.
  virtual Rect ScreenToClient(WindowId window, const Rect& rect) = 0;
  // Moves the window to rect, topmost, without activating it.
  virtual void MoveTopmost(WindowId window, const Rect& rect) = 0;
  // The SDL_Window* a GL device draws into (null for the fake).
  virtual void* NativeWindow(WindowId window) = 0;
  // The program icon on every saver window: 0xAARRGGBB pixels, rows top first.
  virtual void SetProgramIcon(const std::vector<uint32_t>& argb, uint32_t width, uint32_t height) = 0;

  // --- messages ----------------------------------------------------------------------------
  // Removes the next waiting message; false when none is waiting.
  virtual bool PeekMessage(Message* message) = 0;
  // Waits for the next message; false when it is Quit.
  virtual bool WaitMessage(Message* message) = 0;
  virtual void PostMessage(const Message& message) = 0;
  virtual void PostQuitMessage(int exitCode) = 0;
  // What the system does with a message the saver leaves alone (Close destroys the window).
  virtual void DefaultProcedure(const Message& message) = 0;
  // Timer messages for window every milliseconds until killed.
  virtual void SetTimer(WindowId window, uint64_t id, uint32_t milliseconds) = 0;
  virtual void KillTimer(WindowId window, uint64_t id) = 0;

  // --- painting ----------------------------------------------------------------------------
  virtual void InvalidateRect(WindowId window, const Rect& rect) = 0;
  // True when part of the window was invalidated since it was last painted.
  virtual bool NeedsPaint(WindowId window) = 0;
  // A painter for the window (null if it cannot be painted); EndPaint validates the window.
  virtual std::unique_ptr<Painter> BeginPaint(WindowId window) = 0;
  virtual void EndPaint(WindowId window) = 0;

  // --- system ------------------------------------------------------------------------------
  virtual void ShowCursor(bool show) = 0;
  // Tells the system (and other screen savers) whether the saver is running full screen.
  virtual void SetScreenSaverRunning(bool running) = 0;
  // Monotonic clock in seconds, and a millisecond tick count.
  virtual double Seconds() = 0;
  virtual uint32_t Milliseconds() = 0;
  virtual void Sleep(uint32_t milliseconds) = 0;
  // The text on standard error, and a modal error box owned by owner when owner is 0 or one
  // of our own windows (never over a foreign window or a window id that is not ours).
  virtual void ErrorBox(WindowId owner, const std::string& text, const std::string& caption) = 0;

  // Why the last call failed.
  virtual const std::string& LastError() const = 0;
};

}  // namespace saverloom::window
