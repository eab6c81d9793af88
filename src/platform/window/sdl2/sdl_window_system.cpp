// SDL2 + X11 backend of the window-system contract (see the header). SDL events become the
// saver's messages; our own X connection watches foreign target windows for destruction and
// draws the error box; RandR 1.5 monitors (xrandr --setmonitor) are the monitors when the
// server has them, else SDL's displays.
#include "platform/window/sdl2/sdl_window_system.h"

#include <SDL.h>
#include <SDL_syswm.h>
#ifdef _WIN32
#include <windows.h>
#undef CreateWindow
#undef DrawText
#undef MessageBox
#undef PeekMessage
#undef PostMessage
#else
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#endif

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "platform/dialogs/dialog_views.h"
#include "platform/window/sdl2/end_signals.h"

namespace saverloom::window {

namespace {

#ifndef _WIN32
// X errors on any connection of the process land here. Xlib's default handler would end the
// process, and a preview target can vanish at any moment, so errors are only counted; the
// window's destruction arrives as a DestroyNotify.
int g_xErrors = 0;
unsigned long g_lastBadResource = 0;
// Returning lets Xlib carry on, and the failed request reports failure to its caller.
// CreateSaverWindow and ClientRect compare g_xErrors before and after a query to learn whether it
// went wrong.
int CountXError(Display*, XErrorEvent* event) {
  ++g_xErrors;
  g_lastBadResource = event->resourceid;
  return 0;
}
#endif

constexpr uint32_t kFocusGraceMs = 150;  // focus moving between our own windows is not a deactivation

// How the settings dialogs name a monitor: its output and size, "DP-1 (1920 × 1080)".
std::string MonitorDescription(const std::string& output, const Rect& rect) {
  return output + " (" + std::to_string(rect.Width()) + " \u00d7 " + std::to_string(rect.Height()) + ")";
}

// Shared area in pixels, 0 when the rectangles merely touch. {0,0,1920,1080} and
// {1900,0,3820,1080} share 20 x 1080 = 21600. Both sides are tested because two negative ones
// would multiply to a positive area.
int64_t Overlap(const Rect& a, const Rect& b) {
  int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
  int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

// Lines that fit the rectangle, by `width` in pixels: broken at blanks and at line breaks, and
// a word too long for a line (a file's path) where it reaches the edge.
std::vector<std::string> WrapLines(const Rect& rect, const std::string& text,
                                   const std::function<int(const std::string&)>& Width) {
  std::vector<std::string> lines;
  // Leaves 8 pixels of margin: a rectangle 100 wide gives 92. The lower bound of 1 keeps the limit
  // positive for rectangles narrower than the margin.
  int room = std::max(1, rect.Width() - 8);
  size_t paragraph = 0;
  // An empty paragraph adds no line, so "a\n\nb" gives two lines and empty text gives none.
  while (paragraph <= text.size()) {
    size_t paragraphEnd = text.find('\n', paragraph);
    if (paragraphEnd == std::string::npos) paragraphEnd = text.size();
    std::string line;
    size_t at = paragraph;
    while (at < paragraphEnd) {
      // find returns npos after the last blank, or a blank of a later paragraph; the minimum holds
      // the word inside this one.
      size_t end = std::min(text.find(' ', at), paragraphEnd);
      std::string word = text.substr(at, end - at);
      at = end + 1;
      // A run of blanks yields empty words, which are skipped, so the run shrinks to the single
      // blank put between words.
      if (word.empty()) continue;
      std::string candidate = line.empty() ? word : line + " " + word;
      if (Width(candidate) <= room) {
        line = candidate;
        continue;
      }
      if (!line.empty()) lines.push_back(line);
      line.clear();
      // Cuts a word that is too wide into pieces. With room for 92 pixels and letters 10 wide, 25
      // letters become 9, 9 and a rest of 7. Each piece takes at least one byte, so the loop ends
      // even when a single character is wider than the room.
      while (Width(word) > room) {
        size_t cut = 1;
        while (cut < word.size() && Width(word.substr(0, cut + 1)) <= room) ++cut;
        while (cut < word.size() && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80) ++cut;  // whole UTF-8 characters
        lines.push_back(word.substr(0, cut));
        word.erase(0, cut);
      }
      // The rest of the word opens the next line, and the words after it may still join it.
      line = word;
    }
    if (!line.empty()) lines.push_back(line);
    paragraph = paragraphEnd + 1;
  }
  return lines;
}

#ifdef _WIN32
class GdiPainter;
#else
class XftPainter;
#endif

// A WindowId is the native handle itself, an X window id or an HWND, and windows_ maps it to SDL's
// window. PeekMessage merges posted messages, SDL events, native events, timers and paint requests
// into one stream. Entries stay in the map after their window has died, so methods test alive or
// sdl before they use one. Init must have succeeded before anything else is called.
class SdlWindowSystem final : public WindowSystem {
 public:
  ~SdlWindowSystem() override;
  bool Init(std::string* error);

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
  void* NativeWindow(WindowId window) override;
  void SetProgramIcon(const std::vector<uint32_t>& argb, uint32_t width, uint32_t height) override;
  bool PeekMessage(Message* message) override;
  bool WaitMessage(Message* message) override;
  // PeekMessage hands these out in order, ahead of its other sources.
  void PostMessage(const Message& message) override { posted_.push_back(message); }
  void PostQuitMessage(int exitCode) override;
  void DefaultProcedure(const Message& message) override;
  void SetTimer(WindowId window, uint64_t id, uint32_t milliseconds) override;
  void KillTimer(WindowId window, uint64_t id) override;
  void InvalidateRect(WindowId window, const Rect& rect) override;
  bool NeedsPaint(WindowId window) override;
  std::unique_ptr<Painter> BeginPaint(WindowId window) override;
  void EndPaint(WindowId window) override;
  void ShowCursor(bool show) override { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }
  void SetScreenSaverRunning(bool running) override {
    // While we run full screen, nothing else may blank the screen or start another saver.
    if (running)
      SDL_DisableScreenSaver();
    else
      SDL_EnableScreenSaver();
  }
  // The counter starts at an arbitrary point, so differences between two calls are what carries
  // meaning.
  double Seconds() override {
    return static_cast<double>(SDL_GetPerformanceCounter()) / static_cast<double>(SDL_GetPerformanceFrequency());
  }
  uint32_t Milliseconds() override { return SDL_GetTicks(); }
  void Sleep(uint32_t milliseconds) override { SDL_Delay(milliseconds); }
  void ErrorBox(WindowId owner, const std::string& text, const std::string& caption) override;
  const std::string& LastError() const override { return lastError_; }

 private:
  // alive turns false as soon as destruction is requested or noticed; sdl turns null later, in
  // DestroyDeadWindows. In between, the host handles Destroy with SDL's window still there. A
  // living entry therefore has a non-null sdl.
  struct Entry {
    SDL_Window* sdl = nullptr;
    WindowKind kind = WindowKind::Captioned;
    bool foreign = false;  // drawing into a window someone else owns
    bool alive = true;
    bool invalid = false;
  };
  struct MonitorEntry {
    DisplayDevice device;
    Rect rect;
  };
  // due is a reading of SDL_GetTicks, which wraps at 32 bits, so it must be compared by difference
  // as TakeTimer does.
  struct Timer {
    WindowId window;
    uint64_t id;
    uint32_t period;
    uint32_t due;
  };

  void RefreshMonitors();
  // Destroys the SDL windows of windows whose Destroy message has been handled.
  void DestroyDeadWindows();
  bool Translate(const SDL_Event& event, Message* message);
  WindowId FromSdlId(uint32_t id) const;
  bool OurWindowHasFocus() const;
  bool TakeXEvent(Message* message);
  bool TakeTimer(Message* message);
  bool TakePaint(Message* message);

#ifndef _WIN32
  Display* x_ = nullptr;
  XErrorHandler previousHandler_ = nullptr;
#endif
  // A MonitorHandle is an index into this list plus 1, which leaves 0 for "none". RefreshMonitors
  // rebuilds the list, so a handle obtained earlier may name another monitor afterwards.
  std::vector<MonitorEntry> monitors_;
  std::map<WindowId, Entry> windows_;
  std::deque<Message> posted_;
  std::vector<Timer> timers_;
  // Never cleared: once it is set and posted_ is empty, PeekMessage returns Quit at every call.
  bool quitPosted_ = false;
  bool terminateSent_ = false;  // an end signal has been turned into Terminate
  int exitCode_ = 0;
  // The last pointer position on the virtual screen, which Translate uses to drop motions that did
  // not move. INT32_MIN means none is known yet, so the first motion counts.
  int lastGlobalX_ = INT32_MIN, lastGlobalY_ = INT32_MIN;
  uint32_t focusLostAt_ = 0;
  bool focusCheckPending_ = false;
  SDL_Surface* icon_ = nullptr;
  // The pixels behind icon_. The surface refers to them without a copy, so they must stay in place
  // for as long as it exists.
  std::vector<uint32_t> iconPixels_;
  std::string lastError_;
#ifdef _WIN32
  // Preview: the child window made in the given window, and the window it was given.
  std::map<WindowId, HWND> previewParents_;
  HFONT font_ = nullptr;
  friend class GdiPainter;
#else
  // Opened by the first painter and shared by the later ones; it belongs to the connection x_.
  XftFont* font_ = nullptr;
  friend class XftPainter;
#endif
};

#ifdef _WIN32
// --- painting with GDI -----------------------------------------------------------------------

class GdiPainter final : public Painter {
 public:
  // The device context comes from GetDC and not from the Win32 BeginPaint, which is why
  // SdlWindowSystem::EndPaint has to validate the window itself. The negative font height asks for
  // characters 14 pixels high, not for a cell of that height.
  GdiPainter(SdlWindowSystem& system, HWND window) : window_(window), dc_(GetDC(window)) {
    if (!system.font_)
      system.font_ = CreateFontW(-14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial");
    if (dc_) {
      previous_ = SelectObject(dc_, system.font_);
      SetBkMode(dc_, TRANSPARENT);
      SetTextColor(dc_, RGB(0, 0, 0));
      GetTextMetricsW(dc_, &metrics_);
    }
  }
  ~GdiPainter() override {
    if (!dc_) return;
    // The shared font must not stay selected in a context that is given back, as the window system
    // deletes it later.
    SelectObject(dc_, previous_);
    ReleaseDC(window_, dc_);
  }
  bool ok() const { return dc_ != nullptr; }

  void FillRect(const Rect& rect, uint32_t rgb) override {
    if (rect.Empty()) return;
    // Takes the colour apart as 0xRRGGBB, because a Win32 colour holds its bytes the other way
    // round: 0xFF8000 gives red 255, green 128, blue 0.
    HBRUSH brush = CreateSolidBrush(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
    RECT r{rect.left, rect.top, rect.right, rect.bottom};
    ::FillRect(dc_, &r, brush);
    DeleteObject(brush);
  }
  void FrameRect(const Rect& rect) override {
    if (rect.Empty()) return;
    RECT r{rect.left, rect.top, rect.right, rect.bottom};
    ::FrameRect(dc_, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
  // Uses the same Wrap as DrawText, so the height agrees with the lines drawn in the same
  // rectangle.
  int32_t MeasureTextHeight(const Rect& rect, const std::string& text) override {
    return static_cast<int32_t>(Wrap(rect, text).size()) * LineHeight();
  }
  // Centres each line across the rectangle and stacks them from its top. Nothing is clipped at the
  // bottom, so a caller sizes the rectangle with MeasureTextHeight first.
  void DrawText(const Rect& rect, const std::string& text) override {
    int y = rect.top;
    for (const std::string& line : Wrap(rect, text)) {
      const std::wstring wide = Wide(line);
      const int x = rect.left + (rect.Width() - Width(line)) / 2;
      TextOutW(dc_, x, y, wide.c_str(), static_cast<int>(wide.size()));
      y += LineHeight();
    }
  }

 private:
  static std::wstring Wide(const std::string& s) {
    std::wstring out(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), static_cast<int>(out.size()));
    return out;
  }
  int LineHeight() const { return metrics_.tmHeight; }
  int Width(const std::string& s) {
    const std::wstring wide = Wide(s);
    SIZE size{};
    GetTextExtentPoint32W(dc_, wide.c_str(), static_cast<int>(wide.size()), &size);
    return size.cx;
  }
  std::vector<std::string> Wrap(const Rect& rect, const std::string& text) {
    return WrapLines(rect, text, [this](const std::string& line) { return Width(line); });
  }

  HWND window_;
  HDC dc_;
  HGDIOBJ previous_ = nullptr;
  TEXTMETRICW metrics_{};
};

#else
// --- painting with Xlib and Xft --------------------------------------------------------------

class XftPainter final : public Painter {
 public:
  // If the window has already gone, the attribute query fails and draw_ stays null; ok() then
  // reports it and BeginPaint returns no painter. The font is opened once, with the general sans
  // face as the second choice, and may still be null, which the text methods check.
  XftPainter(SdlWindowSystem& system, Display* x, ::Window window) : x_(x), window_(window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x_, window_, &attributes)) return;
    visual_ = attributes.visual;
    colormap_ = attributes.colormap;
    draw_ = XftDrawCreate(x_, window_, visual_, colormap_);
    if (!system.font_) system.font_ = XftFontOpenName(x_, DefaultScreen(x_), "Liberation Sans:pixelsize=14");
    if (!system.font_) system.font_ = XftFontOpenName(x_, DefaultScreen(x_), "sans:pixelsize=14");
    font_ = system.font_;
  }
  ~XftPainter() override {
    if (draw_) XftDrawDestroy(draw_);
    // Xlib buffers requests; without the flush the drawing could wait in the buffer until some
    // later call.
    XFlush(x_);
  }
  bool ok() const { return draw_ != nullptr; }

  void FillRect(const Rect& rect, uint32_t rgb) override {
    if (rect.Empty()) return;
    XftColor color = Color(rgb);
    XftDrawRect(draw_, &color, rect.left, rect.top, static_cast<unsigned>(rect.Width()), static_cast<unsigned>(rect.Height()));
  }
  // Four strips one pixel thick, drawn inside the rectangle because right and bottom are
  // exclusive. For {0,0,100,50} the lower strip lies at y 49 and the right one at x 99.
  void FrameRect(const Rect& rect) override {
    if (rect.Empty()) return;
    XftColor black = Color(0);
    int w = rect.Width(), h = rect.Height();
    XftDrawRect(draw_, &black, rect.left, rect.top, static_cast<unsigned>(w), 1);
    XftDrawRect(draw_, &black, rect.left, rect.bottom - 1, static_cast<unsigned>(w), 1);
    XftDrawRect(draw_, &black, rect.left, rect.top, 1, static_cast<unsigned>(h));
    XftDrawRect(draw_, &black, rect.right - 1, rect.top, 1, static_cast<unsigned>(h));
  }
  int32_t MeasureTextHeight(const Rect& rect, const std::string& text) override {
    if (!font_) return 0;
    return static_cast<int32_t>(Wrap(rect, text).size()) * (font_->ascent + font_->descent);
  }
  void DrawText(const Rect& rect, const std::string& text) override {
    if (!font_) return;
    XftColor black = Color(0);
    // Xft places text by its baseline, so the first line starts one ascent below the top edge.
    int y = rect.top + font_->ascent;
    for (const std::string& line : Wrap(rect, text)) {
      int x = rect.left + (rect.Width() - Width(line)) / 2;
      XftDrawStringUtf8(draw_, &black, font_, x, y, reinterpret_cast<const FcChar8*>(line.data()),
                        static_cast<int>(line.size()));
      y += font_->ascent + font_->descent;
    }
  }

 private:
  // The pixel straight from the visual's masks: a window's colormap may be private and full
  // (DirectColor), where allocating a colour fails and would paint black.
  static unsigned long Scale(uint32_t value, unsigned long mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    // Shifted down, the mask is the largest value its field can hold.
    unsigned long max = mask >> shift;
    // Scales 0..255 to the field and rounds to nearest. For a green mask of 0x07E0 the shift is 5
    // and the maximum 63; value 128 gives (128 * 63 + 127) / 255 = 32, stored as 0x0400.
    return ((value * max + 127) / 255) << shift;
  }
  XftColor Color(uint32_t rgb) {
    XftColor out{};
    uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    // Multiplying by 257 spreads 8 bits over 16 exactly: 0 stays 0 and 255 becomes 65535.
    out.color.red = static_cast<unsigned short>(r * 257);
    out.color.green = static_cast<unsigned short>(g * 257);
    out.color.blue = static_cast<unsigned short>(b * 257);
    out.color.alpha = 0xFFFF;
    out.pixel = Scale(r, visual_->red_mask) | Scale(g, visual_->green_mask) | Scale(b, visual_->blue_mask);
    return out;
  }
  int Width(const std::string& s) {
    XGlyphInfo extents;
    XftTextExtentsUtf8(x_, font_, reinterpret_cast<const FcChar8*>(s.data()), static_cast<int>(s.size()), &extents);
    // xOff is how far the pen advances, blanks included, where the width field would cover just
    // the inked part.
    return extents.xOff;
  }
  // Words to lines no wider than the rectangle less a small margin.
  std::vector<std::string> Wrap(const Rect& rect, const std::string& text) {
    return WrapLines(rect, text, [this](const std::string& line) { return Width(line); });
  }

  Display* x_;
  ::Window window_;
  Visual* visual_ = nullptr;
  Colormap colormap_ = 0;
  XftDraw* draw_ = nullptr;
  XftFont* font_ = nullptr;
};
#endif

// --- the backend -----------------------------------------------------------------------------

SdlWindowSystem::~SdlWindowSystem() {
  // SDL's windows go before its video subsystem is shut down, since destroying them needs it.
  for (auto& [id, e] : windows_)
    if (e.sdl) SDL_DestroyWindow(e.sdl);
  windows_.clear();
  if (icon_) SDL_FreeSurface(icon_);
#ifdef _WIN32
  if (font_) DeleteObject(font_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER);
  // SDL does not destroy a window it was given, so the preview children made by CreateSaverWindow
  // are removed here, after SDL has let go of them.
  for (auto& [child, parent] : previewParents_) DestroyWindow(reinterpret_cast<HWND>(child));
#else
  // Closing the font needs the connection, so this comes before XCloseDisplay.
  if (font_) XftFontClose(x_, font_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER);
  if (x_) XCloseDisplay(x_);
#endif
}

#ifdef _WIN32
bool SdlWindowSystem::Init(std::string* error) {
  // Preview windows are handed to SDL ready made; this hint has SDL prepare such windows for
  // OpenGL.
  SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
  // SDL blocks the system's screen saver by default once video starts. The hint leaves it alone,
  // so SetScreenSaverRunning decides.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  CatchEndSignals();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
    *error = std::string("SDL video cannot start: ") + SDL_GetError();
    return false;
  }
  RefreshMonitors();
  return true;
}
#else
// The connection and the error handler come first, because monitors and foreign windows are
// queried through them. The hints precede SDL's start so that they are in place when it reads
// them. After a false return *error holds the reason and the object is fit only for destruction.
bool SdlWindowSystem::Init(std::string* error) {
  x_ = XOpenDisplay(nullptr);
  if (!x_) {
    *error = "cannot open the X display (is DISPLAY set?)";
    return false;
  }
  previousHandler_ = XSetErrorHandler(CountXError);
  // The rest of this backend works with X window ids, and CreateSaverWindow rejects a window of
  // another SDL video driver.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // A close request is the window's own message (SysCommand close), which full screen ignores;
  // SDL would otherwise turn the last window's close into a quit.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // A DirectColor visual's private colormap is never installed without a window manager.
  SDL_SetHint("SDL_VIDEO_X11_NODIRECTCOLOR", "1");
  // The end signals are ours (SIGHUP too, and seen even while a frame runs long).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  CatchEndSignals();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
    *error = std::string("SDL video cannot start: ") + SDL_GetError();
    return false;
  }
  // SDL installed its own handler while starting; ours must stay in front.
  XSetErrorHandler(CountXError);
  RefreshMonitors();
  return true;
}
#endif

// Fills monitors_ from RandR and falls back to SDL's displays when RandR lists none. A display
// whose bounds cannot be read is left out, so positions in the list need not match SDL's display
// numbers.
void SdlWindowSystem::RefreshMonitors() {
  monitors_.clear();
#ifndef _WIN32
  ::Window root = DefaultRootWindow(x_);
  int count = 0;
  // True asks for active monitors only. The array belongs to the RandR library and is released
  // with XRRFreeMonitors below.
  XRRMonitorInfo* info = XRRGetMonitors(x_, root, True, &count);
  for (int i = 0; info && i < count; ++i) {
    MonitorEntry m;
    // A monitor of its own output is named after it ("DP-1"); xrandr --setmonitor names others.
    char* name = XGetAtomName(x_, info[i].name);
    m.device.monitorName = name ? name : "monitor";
    if (name) XFree(name);
    // Right and bottom are exclusive: a monitor at x 1920 that is 1280 wide ends at 3200.
    m.rect = {info[i].x, info[i].y, info[i].x + info[i].width, info[i].y + info[i].height};
    m.device.adapterName = MonitorDescription(m.device.monitorName, m.rect);
    // The framework puts the primary monitor at the origin, as it always is on Windows; X may
    // put it anywhere, so only one at the origin is reported as primary.
    m.device.primary = info[i].primary && info[i].x == 0 && info[i].y == 0;
    m.device.settings = m.rect;
    monitors_.push_back(m);
  }
  if (info) XRRFreeMonitors(info);
  if (!monitors_.empty()) return;
#endif
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(i, &r) != 0) continue;
    MonitorEntry m;
    const char* name = SDL_GetDisplayName(i);
    m.device.monitorName = name ? name : "monitor";
    m.rect = {r.x, r.y, r.x + r.w, r.y + r.h};
    m.device.adapterName = MonitorDescription(m.device.monitorName, m.rect);
    // SDL lists its primary display first; it too is reported as primary only at the origin.
    m.device.primary = i == 0 && r.x == 0 && r.y == 0;
    m.device.settings = m.rect;
    monitors_.push_back(m);
  }
}

// Reads the monitors afresh, so a changed layout is noticed here. The other monitor methods use
// the list as it was last read.
std::vector<DisplayDevice> SdlWindowSystem::DisplayDevices() {
  RefreshMonitors();
  std::vector<DisplayDevice> out;
  for (const MonitorEntry& m : monitors_) out.push_back(m.device);
  return out;
}

// Picks the monitor that shares the largest area with the rectangle. A rectangle from x 1800 to
// 2000 across monitors that meet at 1920 has 120 columns on the first and 80 on the second, so the
// first wins. An equal area keeps the earlier monitor, and no overlap gives 0.
MonitorHandle SdlWindowSystem::MonitorFromRect(const Rect& rect) {
  MonitorHandle best = 0;
  int64_t bestArea = 0;
  for (size_t i = 0; i < monitors_.size(); ++i) {
    int64_t area = Overlap(rect, monitors_[i].rect);
    if (area > bestArea) best = i + 1, bestArea = area;
  }
  return best;
}

// Falls back to the first monitor when the window is unknown, already destroyed or outside every
// monitor; 0 is returned only when there are no monitors.
MonitorHandle SdlWindowSystem::MonitorFromWindow(WindowId window) {
  auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.sdl) return monitors_.empty() ? 0 : 1;
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(it->second.sdl, &x, &y);
  SDL_GetWindowSize(it->second.sdl, &w, &h);
  MonitorHandle m = MonitorFromRect({x, y, x + w, y + h});
  return m ? m : (monitors_.empty() ? 0 : 1);
}

bool SdlWindowSystem::MonitorRect(MonitorHandle monitor, Rect* rect) {
  if (monitor == 0 || monitor > monitors_.size()) return false;
  *rect = monitors_[monitor - 1].rect;
  return true;
}

// Makes the window in one of three ways: a preview drawn into a window someone else owns, a
// borderless full-screen window, or a captioned one. Whichever way is taken, the native handle is
// read back from SDL and becomes the id. On failure it returns 0 and leaves the reason in
// lastError_.
WindowId SdlWindowSystem::CreateSaverWindow(const WindowSpec& windowSpec) {
  SDL_Window* sdl = nullptr;
  bool foreign = false;
  if (windowSpec.kind == WindowKind::Preview) {
#ifdef _WIN32
    // A child of the given window, as big as its client area, that SDL draws into.
    HWND parent = reinterpret_cast<HWND>(static_cast<uintptr_t>(windowSpec.parent));
    if (!parent) {
      lastError_ = "no window id given";
      return 0;
    }
    if (!::IsWindow(parent)) {
      lastError_ = std::to_string(windowSpec.parent) + " is not a window";
      return 0;
    }
    RECT client{};
    GetClientRect(parent, &client);
    // WS_DISABLED keeps the child from taking input, so mouse events over the preview go to the
    // window that contains it.
    HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_DISABLED, 0, 0, client.right, client.bottom,
                                 parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!child) {
      lastError_ = "cannot make a window in " + std::to_string(windowSpec.parent);
      return 0;
    }
    sdl = SDL_CreateWindowFrom(child);
    // The child is ours and not SDL's: it is destroyed at once if SDL refuses it, else remembered
    // with its parent so that TakeXEvent can follow the parent and the destructor can remove the
    // child.
    if (!sdl) DestroyWindow(child);
    else previewParents_[static_cast<WindowId>(reinterpret_cast<uintptr_t>(child))] = parent;
    foreign = true;
#else
    ::Window target = windowSpec.rootWindow ? DefaultRootWindow(x_) : static_cast<::Window>(windowSpec.parent);
    if (target == 0) {
      lastError_ = "no window id given";
      return 0;
    }
    XWindowAttributes attributes;
    // The first XSync brings in errors of earlier requests before the count is noted; the second
    // does the same for this query. A changed count then belongs to the query alone.
    XSync(x_, False);
    int errorsBefore = g_xErrors;
    Status ok = XGetWindowAttributes(x_, target, &attributes);
    XSync(x_, False);
    if (!ok || g_xErrors != errorsBefore) {
      char text[64];
      std::snprintf(text, sizeof text, "0x%lx is not a window", static_cast<unsigned long>(target));
      lastError_ = text;
      return 0;
    }
    // Its destruction (and size changes) reach us on our own connection.
    XSelectInput(x_, target, StructureNotifyMask);
    // Sends the event selection before SDL touches the window. X keeps a separate event mask for
    // each client, so what SDL selects on its own connection does not replace ours.
    XFlush(x_);
    sdl = SDL_CreateWindowFrom(reinterpret_cast<void*>(target));
    foreign = true;
#endif
  } else if (windowSpec.kind == WindowKind::FullScreen) {
    // A borderless window as large as the given rectangle covers the monitor without SDL's
    // full-screen mode, so the display mode is left as it is and several monitors can each have a
    // window.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR |
                   SDL_WINDOW_SHOWN;
    sdl = SDL_CreateWindow(windowSpec.title.c_str(), windowSpec.rect.left, windowSpec.rect.top, windowSpec.rect.Width(), windowSpec.rect.Height(), flags);
  } else {
    sdl = SDL_CreateWindow(windowSpec.title.c_str(), windowSpec.rect.left, windowSpec.rect.top, windowSpec.rect.Width(), windowSpec.rect.Height(),
                           SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  }
  if (!sdl) {
    lastError_ = std::string("cannot create the window: ") + SDL_GetError();
    return 0;
  }
  // SDL_GetWindowWMInfo fails unless the structure already carries the version it was compiled
  // for.
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
#ifdef _WIN32
  if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_WINDOWS) {
    lastError_ = "not a Win32 window";
    SDL_DestroyWindow(sdl);
    return 0;
  }
  WindowId id = static_cast<WindowId>(reinterpret_cast<uintptr_t>(info.info.win.window));
#else
  if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) {
    lastError_ = "not an X11 window";
    SDL_DestroyWindow(sdl);
    return 0;
  }
  WindowId id = static_cast<WindowId>(info.info.x11.window);
#endif
  Entry e;
  e.sdl = sdl;
  e.kind = windowSpec.kind;
  e.foreign = foreign;
  // The first Paint is thus produced by TakePaint even if no expose event arrives.
  e.invalid = true;
  windows_[id] = e;
  // A window that belongs to someone else keeps its own icon.
  if (icon_ && !foreign) SDL_SetWindowIcon(sdl, icon_);
  if (windowSpec.kind == WindowKind::FullScreen) {
    // Without the keyboard focus, key presses would go to another program and not reach the saver.
    SDL_RaiseWindow(sdl);
    SDL_SetWindowInputFocus(sdl);
  }
  // The pointer has not moved just because a window appeared under it.
#ifdef _WIN32
  POINT pointer{};
  if (GetCursorPos(&pointer)) {
    lastGlobalX_ = pointer.x;
    lastGlobalY_ = pointer.y;
  }
#else
  ::Window root = 0, child = 0;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned int buttons = 0;
  // Stores where the pointer is now, so that the motion SDL reports for the new window compares
  // equal in Translate and is dropped.
  if (XQueryPointer(x_, DefaultRootWindow(x_), &root, &child, &rootX, &rootY, &winX, &winY, &buttons)) {
    lastGlobalX_ = rootX;
    lastGlobalY_ = rootY;
  }
#endif
  return id;
}

// This method and TakeXEvent both clear alive before they report a Destroy and skip a window that
// is dead already, so closing a window twice does not produce a second message.
void SdlWindowSystem::DestroySaverWindow(WindowId window) {
  auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.alive) return;
  // As on Windows, the Destroy message is handled while the window still exists: the host
  // releases the devices drawing into it first. The window goes once the message is taken.
  it->second.alive = false;
  posted_.push_back({window, MessageType::Destroy, 0, 0});
}

// Runs at the start of PeekMessage, when the host has finished with the message it took before.
// While a window's Destroy is still queued its SDL window is kept; once the message has been
// taken, the next call frees it. The host must therefore handle a Destroy before it asks for
// another message.
void SdlWindowSystem::DestroyDeadWindows() {
  for (auto& [id, e] : windows_) {
    if (e.alive || !e.sdl) continue;
    const WindowId dead = id;
    if (std::any_of(posted_.begin(), posted_.end(),
                    [dead](const Message& m) { return m.window == dead && m.type == MessageType::Destroy; }))
      continue;
    // A foreign window stays: SDL lets it go without destroying it.
    SDL_DestroyWindow(e.sdl);
    e.sdl = nullptr;
  }
}

// False from the moment destruction is requested, although the native window exists until its
// Destroy message has been handled.
bool SdlWindowSystem::IsWindow(WindowId window) {
  auto it = windows_.find(window);
  return it != windows_.end() && it->second.alive;
}

bool SdlWindowSystem::ClientRect(WindowId window, Rect* rect) {
  auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.alive) return false;
  // The owner of a foreign window can resize it at any time, so the native system is asked at each
  // call and not SDL, whose record of the size may lag behind.
  if (it->second.foreign) {
#ifdef _WIN32
    RECT client{};
    if (!GetClientRect(reinterpret_cast<HWND>(static_cast<uintptr_t>(window)), &client)) return false;
    *rect = {0, 0, client.right, client.bottom};
    return true;
#else
    XWindowAttributes attributes;
    int errorsBefore = g_xErrors;
    if (!XGetWindowAttributes(x_, static_cast<::Window>(window), &attributes) || g_xErrors != errorsBefore) return false;
    *rect = {0, 0, attributes.width, attributes.height};
    return true;
#endif
  }
  int w = 0, h = 0;
  SDL_GetWindowSize(it->second.sdl, &w, &h);
  *rect = {0, 0, w, h};
  return true;
}

// Moves the rectangle by the window's position: with the window at (1920, 0), {2000,100,2100,200}
// becomes {80,100,180,200}. For a foreign or unknown window the rectangle comes back unchanged.
Rect SdlWindowSystem::ScreenToClient(WindowId window, const Rect& rect) {
  auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.sdl || it->second.foreign) return rect;
  int x = 0, y = 0;
  SDL_GetWindowPosition(it->second.sdl, &x, &y);
  return {rect.left - x, rect.top - y, rect.right - x, rect.bottom - y};
}

// Foreign windows are left alone, since their owner places them.
void SdlWindowSystem::MoveTopmost(WindowId window, const Rect& rect) {
  auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.sdl || it->second.foreign) return;
  SDL_SetWindowPosition(it->second.sdl, rect.left, rect.top);
  SDL_SetWindowSize(it->second.sdl, rect.Width(), rect.Height());
  SDL_SetWindowAlwaysOnTop(it->second.sdl, SDL_TRUE);
}

// Gives SDL's window pointer, not the X id or HWND, and null as soon as destruction has been
// requested.
void* SdlWindowSystem::NativeWindow(WindowId window) {
  auto it = windows_.find(window);
  return it == windows_.end() || !it->second.alive ? nullptr : it->second.sdl;
}

void SdlWindowSystem::SetProgramIcon(const std::vector<uint32_t>& argb, uint32_t width, uint32_t height) {
  // The pixel count must match the size exactly, because the surface below reads width * height
  // pixels straight from the vector.
  if (argb.size() != static_cast<size_t>(width) * height || width == 0) return;
  // The old surface points into iconPixels_, so it is freed before the assignment replaces those
  // pixels.
  if (icon_) SDL_FreeSurface(icon_);
  iconPixels_ = argb;
  icon_ = SDL_CreateRGBSurfaceWithFormatFrom(iconPixels_.data(), static_cast<int>(width), static_cast<int>(height), 32,
                                             static_cast<int>(width * 4), SDL_PIXELFORMAT_ARGB8888);
  for (auto& [id, e] : windows_)
    if (e.sdl && !e.foreign && icon_) SDL_SetWindowIcon(e.sdl, icon_);
}

// Finds our id for SDL's window number. 0 means the event belongs to no window we still hold.
WindowId SdlWindowSystem::FromSdlId(uint32_t id) const {
  for (const auto& [xid, e] : windows_)
    if (e.sdl && SDL_GetWindowID(e.sdl) == id) return xid;
  return 0;
}

bool SdlWindowSystem::OurWindowHasFocus() const {
  SDL_Window* focus = SDL_GetKeyboardFocus();
  if (!focus) return false;
  for (const auto& [xid, e] : windows_)
    if (e.sdl == focus) return true;
  return false;
}

// Turns one SDL event into a message. False means there is nothing to deliver: the event was of no
// interest, or it only changed state that a later step of PeekMessage looks at, as exposure and
// focus do. In that case the contents of *m are not to be used.
bool SdlWindowSystem::Translate(const SDL_Event& event, Message* m) {
  *m = {};
  switch (event.type) {
    case SDL_QUIT:
      m->type = MessageType::Terminate;
      return true;
    case SDL_WINDOWEVENT:
      m->window = FromSdlId(event.window.windowID);
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          m->type = MessageType::SysCommand;
          // The close command that DefaultProcedure recognises by the same value.
          m->wParam = 0xF060;
          return true;
        case SDL_WINDOWEVENT_EXPOSED:
          // Only a flag is set, so several exposures in a row end in a single Paint message.
          InvalidateRect(m->window, {});
          return false;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // Losing focus just starts a clock. If one of our windows gains it meanwhile the check
          // is cancelled, else PeekMessage looks again after kFocusGraceMs.
          focusLostAt_ = SDL_GetTicks();
          focusCheckPending_ = true;
          return false;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          focusCheckPending_ = false;
          return false;
        case SDL_WINDOWEVENT_ENTER:
          m->type = MessageType::SetCursor;
          return true;
        default:
          return false;
      }
    case SDL_KEYDOWN: {
      m->window = FromSdlId(event.key.windowID);
      SDL_Keycode k = event.key.keysym.sym;
      // Alt, keys pressed with Alt, and F10 count as system keys, as they do on Windows.
      bool system = (event.key.keysym.mod & KMOD_ALT) || k == SDLK_F10 || k == SDLK_LALT || k == SDLK_RALT;
      m->type = system ? MessageType::SysKeyDown : MessageType::KeyDown;
      // This is SDL's key code, not a Windows virtual-key code.
      m->wParam = static_cast<uint64_t>(k);
      return true;
    }
    case SDL_KEYUP:
      m->window = FromSdlId(event.key.windowID);
      m->type = MessageType::KeyUp;
      return true;
    case SDL_MOUSEBUTTONDOWN:
      m->window = FromSdlId(event.button.windowID);
      if (event.button.button == SDL_BUTTON_LEFT)
        m->type = MessageType::LButtonDown;
      else if (event.button.button == SDL_BUTTON_RIGHT)
        m->type = MessageType::RButtonDown;
      else if (event.button.button == SDL_BUTTON_MIDDLE)
        m->type = MessageType::MButtonDown;
      else
        return false;
      m->lParam = MakePointParam(event.button.x, event.button.y);
      return true;
    case SDL_MOUSEWHEEL:
      m->window = FromSdlId(event.wheel.windowID);
      m->type = MessageType::MouseWheel;
      return true;
    case SDL_MOUSEMOTION: {
      // Only a pointer that really moved counts: a window appearing under the pointer, or the
      // pointer crossing from one of our windows to the next, reports a motion too.
      int gx = event.motion.x, gy = event.motion.y;
      // Event positions are relative to the window, so its position is added before comparing. In
      // a window at (1920, 0) a motion to (10, 20) is (1930, 20) on the virtual screen, and a
      // second report of that spot is dropped whichever window it comes from.
      if (SDL_Window* w = SDL_GetWindowFromID(event.motion.windowID)) {
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(w, &wx, &wy);
        gx += wx;
        gy += wy;
      }
      if (gx == lastGlobalX_ && gy == lastGlobalY_) return false;
      lastGlobalX_ = gx;
      lastGlobalY_ = gy;
      m->window = FromSdlId(event.motion.windowID);
      m->type = MessageType::MouseMove;
      // The message itself carries the position inside the window.
      m->lParam = MakePointParam(event.motion.x, event.motion.y);
      return true;
    }
    default:
      return false;
  }
}

#ifdef _WIN32
// The preview's window going away, or changing its size, reaches us through its child.
bool SdlWindowSystem::TakeXEvent(Message* m) {
  for (auto& [child, parent] : previewParents_) {
    auto it = windows_.find(child);
    if (it == windows_.end() || !it->second.alive) continue;
    // Destroying a window destroys its children, so when the parent has gone the child has too,
    // and the host is told with a Destroy message.
    if (!::IsWindow(parent)) {
      it->second.alive = false;
      *m = {child, MessageType::Destroy, 0, 0};
      return true;
    }
    RECT want{}, have{};
    GetClientRect(parent, &want);
    GetClientRect(reinterpret_cast<HWND>(static_cast<uintptr_t>(child)), &have);
    // Keeps the child as large as the parent's client area. No message is returned for this; the
    // invalid flag makes TakePaint ask for a repaint.
    if (want.right != have.right || want.bottom != have.bottom) {
      SetWindowPos(reinterpret_cast<HWND>(static_cast<uintptr_t>(child)), nullptr, 0, 0, want.right, want.bottom,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      it->second.invalid = true;
    }
  }
  return false;
}
#else
bool SdlWindowSystem::TakeXEvent(Message* m) {
  // Reads what has arrived without blocking. A size change only marks the window for painting and
  // the loop goes on; a destroyed window ends it with a message, and later events wait for the
  // next call.
  while (XPending(x_)) {
    XEvent event;
    XNextEvent(x_, &event);
    if (event.type == DestroyNotify) {
      auto it = windows_.find(static_cast<WindowId>(event.xdestroywindow.window));
      if (it != windows_.end() && it->second.alive) {
        it->second.alive = false;
        // The X window is gone; SDL's record of it is dropped at shutdown (its X calls then
        // fail harmlessly).
        *m = {it->first, MessageType::Destroy, 0, 0};
        return true;
      }
    } else if (event.type == ConfigureNotify) {
      auto it = windows_.find(static_cast<WindowId>(event.xconfigure.window));
      if (it != windows_.end()) it->second.invalid = true;
    }
  }
  return false;
}
#endif

// Delivers at most one timer per call, the first due one in the order they were set.
bool SdlWindowSystem::TakeTimer(Message* m) {
  uint32_t now = SDL_GetTicks();
  for (Timer& t : timers_) {
    // The signed difference stays right when the tick count wraps: with now at 0xFFFFFFF0 and due
    // at 5 it is -21, so the timer is not due yet.
    if (static_cast<int32_t>(now - t.due) >= 0) {
      // Counts from now and not from the old due time, so missed periods are skipped instead of
      // arriving in a burst. A timer of 100 ms due at 1000 but served at 1350 is next due at 1450.
      t.due = now + t.period;
      *m = {t.window, MessageType::Timer, t.id, 0};
      return true;
    }
  }
  return false;
}

// The flag stays set until EndPaint clears it, so a host that takes a Paint without calling
// EndPaint is given the same Paint again.
bool SdlWindowSystem::TakePaint(Message* m) {
  for (auto& [id, e] : windows_) {
    if (e.alive && e.invalid) {
      *m = {id, MessageType::Paint, 0, 0};
      return true;
    }
  }
  return false;
}

// The order of the sources is the contract: posted messages, quit, an end signal, SDL events,
// native window events, a lasting loss of focus, timers, and painting when nothing else is
// waiting. It does not block; false means there is no message.
bool SdlWindowSystem::PeekMessage(Message* m) {
  DestroyDeadWindows();
  if (!posted_.empty()) {
    *m = posted_.front();
    posted_.pop_front();
    return true;
  }
  // Checked after posted_ so that messages queued before the quit, a Destroy among them, are still
  // handled.
  if (quitPosted_) {
    *m = {0, MessageType::Quit, static_cast<uint64_t>(exitCode_), 0};
    return true;
  }
  if (EndSignalReceived() && !terminateSent_) {
    *m = {0, MessageType::Terminate, 0, 0};
    terminateSent_ = true;
    return true;
  }
  SDL_Event event;
  while (SDL_PollEvent(&event))
    if (Translate(event, m)) return true;
  if (TakeXEvent(m)) return true;
  // Focus lost at 1000 is judged at 1150 or later. A window of ours that has the focus by then
  // means it merely moved between our windows; otherwise ActivateApp with wParam 0 reports the
  // deactivation.
  if (focusCheckPending_ && SDL_GetTicks() - focusLostAt_ >= kFocusGraceMs) {
    focusCheckPending_ = false;
    if (!OurWindowHasFocus()) {
      *m = {0, MessageType::ActivateApp, 0, 0};
      return true;
    }
  }
  if (TakeTimer(m)) return true;
  return TakePaint(m);
}

// Blocks until there is a message. False means Quit, and *m is filled in then as well, with the
// exit code in wParam.
bool SdlWindowSystem::WaitMessage(Message* m) {
  for (;;) {
    if (PeekMessage(m)) return m->type != MessageType::Quit;
    // A null event pointer leaves the event in SDL's queue for PeekMessage to read. The wait is
    // held to 10 ms because timers, end signals and events on our own X connection do not wake
    // SDL.
    SDL_WaitEventTimeout(nullptr, 10);
  }
}

void SdlWindowSystem::PostQuitMessage(int exitCode) {
  quitPosted_ = true;
  exitCode_ = exitCode;
}

// Closing takes several trips through the queue: the close command becomes Close, Close becomes
// DestroySaverWindow, and that posts Destroy. A host that does not pass one of these on stops the
// chain there.
void SdlWindowSystem::DefaultProcedure(const Message& m) {
  if (m.type == MessageType::SysCommand && m.wParam == 0xF060)
    posted_.push_back({m.window, MessageType::Close, 0, 0});
  else if (m.type == MessageType::Close)
    DestroySaverWindow(m.window);
}

void SdlWindowSystem::SetTimer(WindowId window, uint64_t id, uint32_t milliseconds) {
  // A window has one timer per id, so setting it again replaces the period and restarts the wait.
  KillTimer(window, id);
  timers_.push_back({window, id, milliseconds, SDL_GetTicks() + milliseconds});
}

void SdlWindowSystem::KillTimer(WindowId window, uint64_t id) {
  std::erase_if(timers_, [&](const Timer& t) { return t.window == window && t.id == id; });
}

// The rectangle is ignored and the whole window is painted again. An unknown id does nothing,
// which Translate relies on for exposures that match none of our windows.
void SdlWindowSystem::InvalidateRect(WindowId window, const Rect&) {
  auto it = windows_.find(window);
  if (it != windows_.end()) it->second.invalid = true;
}

bool SdlWindowSystem::NeedsPaint(WindowId window) {
  auto it = windows_.find(window);
  return it != windows_.end() && it->second.invalid;
}

// Returns null when the window is dead or cannot be drawn on. EndPaint is still needed after a
// null for a living window, since the invalid flag is cleared there and not here. The painter uses
// this object's font, and on X its connection, so it must not outlive it.
std::unique_ptr<Painter> SdlWindowSystem::BeginPaint(WindowId window) {
  auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.alive) return nullptr;
#ifdef _WIN32
  auto painter = std::make_unique<GdiPainter>(*this, reinterpret_cast<HWND>(static_cast<uintptr_t>(window)));
#else
  auto painter = std::make_unique<XftPainter>(*this, x_, static_cast<::Window>(window));
#endif
  if (!painter->ok()) return nullptr;
  return painter;
}

void SdlWindowSystem::EndPaint(WindowId window) {
  auto it = windows_.find(window);
  if (it != windows_.end()) it->second.invalid = false;
#ifdef _WIN32
  // GetDC does not validate anything, so without this call Windows would go on asking for a paint.
  ValidateRect(reinterpret_cast<HWND>(static_cast<uintptr_t>(window)), nullptr);
#else
  XFlush(x_);
#endif
}

void SdlWindowSystem::ErrorBox(WindowId owner, const std::string& text, const std::string& caption) {
  // Written before any test below, so the text is on record even when no box is shown.
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  auto it = windows_.find(owner);
  // A preview pane, XScreenSaver's window, or a window id that is not ours is no place for a
  // modal box: the text goes to standard error only.
  if (owner != 0 && (it == windows_.end() || it->second.foreign)) return;
  // The program's own message box (SDL's needs a helper program that may be missing).
  // Without a display for it, standard error has the text already.
  if (!dialogs::InitDialogs()) return;
  dialogs::ShowMessageBox({caption, text}, dialogs::MessageKind::Error);
}

}  // namespace

std::unique_ptr<WindowSystem> CreateSdlWindowSystem(std::string* error) {
  std::string local;
  // Init writes through the pointer without testing it, so a caller that passes null gets a local
  // string in its place.
  if (!error) error = &local;
  auto system = std::make_unique<SdlWindowSystem>();
  if (!system->Init(error)) return nullptr;
  return system;
}

}  // namespace saverloom::window
