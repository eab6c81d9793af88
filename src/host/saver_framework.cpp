// The screen-saver framework (see the header): start-up and modes, windows and messages, the
// frame loop and the error box here; adapters, devices and display units in
// saver_devices.cpp.
#include "host/saver_framework.h"

#include <algorithm>
#include <cmath>

namespace saverloom::host {

CD3DScreensaver::CD3DScreensaver(window::WindowSystem& windows, GraphicsFactory graphics)
    : windows_(windows), graphicsFactory_(std::move(graphics)) {}

CD3DScreensaver::~CD3DScreensaver() = default;

void CD3DScreensaver::EnterErrorMode(HResult code) {
  if (errorMode_) return;  // entered once; the first cause is the one shown
  errorMode_ = true;
  errorCode_ = code;
}

HResult CD3DScreensaver::Start(const LaunchOptions& options) {
  mode_ = options.mode;
  parentWindow_ = options.parentWindow;
  xscreensaverTarget_ = options.xscreensaverTarget;
  drawOnRoot_ = options.drawOnRoot;
  xscreensaverRun_ = options.xscreensaverRun;
  heldShowTime_ = options.heldShowTime;

  EnumerateMonitors();

  if (mode_ == StartMode::PreviewMode || mode_ == StartMode::WindowedMode || mode_ == StartMode::FullScreenMode) {
    HResult r = CreateSaverWindows();
    // A target that is not a window reads as the preview's own failure.
    if (Failed(r)) EnterErrorMode(mode_ == StartMode::PreviewMode ? kNoPreview : r);
  }

  if (mode_ == StartMode::PreviewMode && mainWindow_) {
    waitingForPreviewPause_ = true;
    windows_.PostMessage({mainWindow_, MessageType::User, 0, 0});
    while (waitingForPreviewPause_) {
      Message m;
      if (!windows_.WaitMessage(&m)) {
        windows_.PostQuitMessage(static_cast<int>(m.wParam));
        break;
      }
      Dispatch(m);
    }
  }

  graphics_ = graphicsFactory_ ? graphicsFactory_() : nullptr;
  if (!graphics_) {
    EnterErrorMode(kNoDirect3D);
    return kOk;
  }
  HResult r = BeforeAdapterScan();
  if (Failed(r)) {
    EnterErrorMode(r);
    return kOk;
  }
  r = BuildAdapterList();
  if (Failed(r)) {
    EnterErrorMode(r);
    return kOk;
  }
  bool anyUsable = std::any_of(adapters_.begin(), adapters_.end(),
                               [](const AdapterRecord& a) { return a.hardwareUsable || a.softwareUsable; });
  if (!anyUsable) {
    EnterErrorMode(kNoCompatibleDevices);
    return kOk;
  }
  LoadSettings();
  // A preview plays no music; XScreenSaver's run of the saver is the full-screen one.
  if (mode_ == StartMode::FullScreenMode || mode_ == StartMode::WindowedMode || xscreensaverRun_) CreatePlaybackGraph();
  return kOk;
}

int CD3DScreensaver::Execute() {
  switch (mode_) {
    case StartMode::SettingsMode:
      if (errorMode_)
        DisplayErrorMsg(errorCode_);
      else
        ShowSettingsDialog();
      break;
    case StartMode::PreviewMode:
    case StartMode::WindowedMode:
    case StartMode::FullScreenMode: {
      HResult r = RunLoop();
      if (Failed(r)) DisplayErrorMsg(r);
      break;
    }
    case StartMode::PasswordMode:
      // The system's password change has no counterpart here: nothing is shown, as when the
      // library that offers it is missing.
      break;
    case StartMode::QuietMode:
      break;
    case StartMode::NoticeMode:
      ShowNoticeDialog(0);
      break;
  }
  adapters_.clear();
  graphics_.reset();
  return 0;
}

HResult CD3DScreensaver::DisplayErrorMsg(HResult code) {
  std::string text;
  GetErrorText(code, &text);
  // A preview whose pane could not be used names the pane as the owner: no box pops up
  // over someone else's window, the text goes to standard error.
  WindowId owner = mainWindow_ || mode_ != StartMode::PreviewMode ? mainWindow_ : parentWindow_;
  windows_.ErrorBox(owner, text, windowTitle_);
  return code;
}

bool CD3DScreensaver::GetErrorText(HResult code, std::string* text) { return host::GetErrorText(code, text); }

void CD3DScreensaver::EnumerateMonitors() {
  monitors_.clear();
  for (const window::DisplayDevice& device : windows_.DisplayDevices()) {
    if (device.mirroring) continue;
    MonitorRecord rec;
    rec.adapterName = device.adapterName;
    rec.monitorName = device.monitorName;
    rec.adapterIndex = -1;
    if (device.attachedToDesktop) {
      Rect r = device.settings;
      if (device.primary) r = {0, 0, device.settings.Width(), device.settings.Height()};
      rec.screenRect = r;
      rec.monitorHandle = windows_.MonitorFromRect(r);
    }
    monitors_.push_back(rec);
    if (monitors_.size() == kMaxMonitors) break;
  }
}

// The windowed mode's client area: 600 x 400 at (50, 50) of the first monitor, or on a
// screen too small for that, the same shape shrunk to fit inside it with a margin for the
// caption (at least 160 x 120 is kept).
Rect CD3DScreensaver::WindowedRect() const {
  Rect screen;
  for (const MonitorRecord& m : monitors_) {
    if (m.monitorHandle) {
      screen = m.screenRect;
      break;
    }
  }
  const Rect usual{screen.left + kWindowedOffset, screen.top + kWindowedOffset, screen.left + kWindowedOffset + 600,
                   screen.top + kWindowedOffset + 400};
  // The caption takes about two margins above the client area.
  if (screen.Empty() || (usual.right + kWindowedMargin <= screen.right && usual.bottom + kWindowedMargin <= screen.bottom))
    return usual;
  const int32_t roomW = screen.Width() - 2 * kWindowedMargin, roomH = screen.Height() - 4 * kWindowedMargin;
  const double scale = std::max(0.0, std::min({1.0, roomW / 600.0, roomH / 400.0}));
  const int32_t w = std::max<int32_t>(160, static_cast<int32_t>(600 * scale));
  const int32_t h = std::max<int32_t>(120, static_cast<int32_t>(400 * scale));
  const int32_t left = screen.left + std::max<int32_t>(0, (screen.Width() - w) / 2);
  const int32_t top = screen.top + std::max<int32_t>(0, (screen.Height() - h) / 2);
  return {left, top, left + w, top + h};
}

HResult CD3DScreensaver::CreateSaverWindows() {
  // Record 0 holds the only window of the preview and windowed modes.
  if (monitors_.empty()) monitors_.emplace_back();
  window::WindowSpec windowSpec;
  windowSpec.title = windowTitle_;
  switch (mode_) {
    case StartMode::PreviewMode: {
      windowSpec.kind = window::WindowKind::Preview;
      windowSpec.parent = parentWindow_;
      windowSpec.rootWindow = drawOnRoot_;
      WindowId w = windows_.CreateSaverWindow(windowSpec);
      if (w) {
        mainWindow_ = w;
        monitors_[0].window = w;
      }
      break;
    }
    case StartMode::FullScreenMode:
      for (MonitorRecord& m : monitors_) {
        if (!m.monitorHandle) continue;
        windowSpec.kind = window::WindowKind::FullScreen;
        windowSpec.rect = m.screenRect;
        windowSpec.owner = mainWindow_;
        WindowId w = windows_.CreateSaverWindow(windowSpec);
        if (!w) return kFail;
        if (!mainWindow_) mainWindow_ = w;
        m.window = w;
      }
      break;
    case StartMode::WindowedMode: {
      windowSpec.kind = window::WindowKind::Captioned;
      windowSpec.rect = WindowedRect();
      WindowId w = windows_.CreateSaverWindow(windowSpec);
      if (w) {
        mainWindow_ = w;
        monitors_[0].window = w;
      }
      break;
    }
    default:
      break;
  }
  if (!mainWindow_) return kFail;
  if (mode_ != StartMode::FullScreenMode) {
    Rect client;
    windows_.ClientRect(mainWindow_, &client);
    renderTotalRect_ = client;
    renderUnitRect_ = client;
  }
  return kOk;
}

// --- the frame loop -------------------------------------------------------------------------

void CD3DScreensaver::StartClock() {
  clockBase_ = clockLast_ = windows_.Seconds();
  clockStarted_ = true;
  appTime_ = heldShowTime_ ? *heldShowTime_ : 0;
  elapsedTime_ = 0;
}

void CD3DScreensaver::ReadClock() {
  if (!clockStarted_) StartClock();
  double now = windows_.Seconds();
  double step = std::max(0.0, now - clockLast_);
  clockLast_ = now;
  // Show time is the clock since the start, however slow the frames. A gap longer than
  // kMaxClockGap (a stopped and continued process, a suspend) counts as one ordinary frame
  // step, so the show resumes where it was instead of jumping ahead.
  if (step > kMaxClockGap) {
    const double ordinary = kFrameSleepMs / 1000.0;
    clockBase_ += step - ordinary;
    step = ordinary;
  }
  elapsedTime_ = static_cast<float>(step);
  appTime_ = heldShowTime_ ? *heldShowTime_ : static_cast<float>(now - clockBase_);
}

HResult CD3DScreensaver::RunLoop() {
  StartClock();
  if (!errorMode_) {
    HResult r = InitOnce();
    if (Failed(r)) return DisplayErrorMsg(r);
    r = InitDevices();
    if (Failed(r)) return r;
  }
  bool anyWindow = std::any_of(monitors_.begin(), monitors_.end(), [](const MonitorRecord& m) { return m.window; });
  if (errorMode_ && !anyWindow) {
    // Nothing to show the error box on (the target window does not exist): say why and end.
    DisplayErrorMsg(errorCode_);
    EndSaver();
  }
  if (mode_ == StartMode::FullScreenMode) windows_.SetScreenSaverRunning(true);
  for (;;) {
    Message m;
    if (windows_.PeekMessage(&m)) {
      if (m.type == MessageType::Quit) break;
      Dispatch(m);
      continue;
    }
    if (MediaEventWaiting()) {
      windows_.PostMessage({mainWindow_, MessageType::App, 0, 0});
      continue;
    }
    windows_.Sleep(kFrameSleepMs);
    if (errorMode_)
      MoveErrorBox();
    else
      RenderAllUnits();
  }
  return kOk;
}

int64_t CD3DScreensaver::Dispatch(const Message& message) {
  try {
    return HandleMessage(message);
  } catch (...) {
    return 1;
  }
}

// --- the window procedure -------------------------------------------------------------------

int64_t CD3DScreensaver::HandleMessage(const Message& m) {
  const bool windowed = mode_ == StartMode::WindowedMode;
  const bool fullScreen = mode_ == StartMode::FullScreenMode;
  switch (m.type) {
    case MessageType::Destroy:
      if (mode_ == StartMode::PreviewMode || windowed) EndSaver();
      break;
    case MessageType::Paint: {
      std::unique_ptr<window::Painter> painter = windows_.BeginPaint(m.window);
      if (painter) {
        // While a device draws into the window the GL frames cover it; painting would flicker.
        bool deviceDraws = !units_.empty();
        repaint_ = true;  // a unit whose picture stands still draws it again
        if (errorMode_ || (mode_ != StartMode::PreviewMode && !deviceDraws)) {
          PaintWindow(m.window, *painter);
        } else if (!deviceDraws) {
          Rect client;
          if (windows_.ClientRect(m.window, &client)) painter->FillRect(client, 0x000000);
        }
      }
      windows_.EndPaint(m.window);
      return 0;
    }
    case MessageType::EraseBackground:
      return 1;
    case MessageType::ActivateApp:
      if (m.wParam == 0 && !windowed) EndOnUserAction();
      break;
    case MessageType::KeyDown:
    case MessageType::LButtonDown:
    case MessageType::RButtonDown:
    case MessageType::MButtonDown:
      if (!windowed) EndOnUserAction();
      break;
    case MessageType::MouseMove:
      if (!windowed) {
        int32_t x = window::PointParamX(m.lParam), y = window::PointParamY(m.lParam);
        if (x != lastMouseX_ || y != lastMouseY_) {
          lastMouseX_ = x;
          lastMouseY_ = y;
          if (++mouseMoveCount_ > 5) EndOnUserAction();
        }
      }
      break;
    case MessageType::SetCursor:
      if (fullScreen) {
        windows_.ShowCursor(false);
        return 1;
      }
      break;
    case MessageType::SysCommand:
      if (fullScreen && (m.wParam == 0xF060 || m.wParam == 0xF040 || m.wParam == 0xF050 || m.wParam == 0xF140))
        return 0;
      break;
    case MessageType::Timer:
      waitingForPreviewPause_ = false;
      windows_.KillTimer(m.window, kPreviewTimerId);
      break;
    case MessageType::PowerBroadcast:
      if (m.wParam == 4) EndOnUserAction();
      break;
    case MessageType::User:
      windows_.SetTimer(m.window, kPreviewTimerId, kPreviewPauseMs);
      break;
    case MessageType::App:
      OnMediaEvent(NextMediaEvent());
      break;
    case MessageType::Terminate:
      EndSaver();
      return 0;
    default:
      break;
  }
  windows_.DefaultProcedure(m);
  return 0;
}

void CD3DScreensaver::EndOnUserAction() {
  if (mode_ == StartMode::WindowedMode || mode_ == StartMode::FullScreenMode) EndSaver();
}

void CD3DScreensaver::EndSaver() {
  // Input queued behind the first ending message would end the saver again.
  if (ended_) return;
  ended_ = true;
  if (mode_ == StartMode::FullScreenMode) windows_.SetScreenSaverRunning(false);
  ReleaseDevices();
  ReleaseOnce();
  windows_.PostQuitMessage(0);
}

// --- the error box --------------------------------------------------------------------------

void CD3DScreensaver::MoveErrorBox() {
  if (!units_.empty()) ReleaseDevices();

  uint32_t now = windows_.Milliseconds();
  float dt = errorBoxTimed_ ? static_cast<float>(now - errorBoxLastMs_) / 1000.0f : 0.0f;
  errorBoxLastMs_ = now;
  errorBoxTimed_ = true;

  if (errorText_.empty()) GetErrorText(errorCode_, &errorText_);

  const bool preview = mode_ == StartMode::PreviewMode;
  for (MonitorRecord& m : monitors_) {
    if (!m.window) continue;
    Rect area = mode_ == StartMode::FullScreenMode ? windows_.ScreenToClient(m.window, m.screenRect) : renderTotalRect_;
    if (m.errorBoxWidth == 0) {
      if (preview) {
        m.errorBoxX = 0;
        m.errorBoxY = 0;
        m.errorBoxWidth = static_cast<float>(area.Width());
        m.errorBoxHeight = static_cast<float>(area.Height());
        m.errorBoxSpeedX = 0;
        m.errorBoxSpeedY = 0;
        windows_.InvalidateRect(m.window, area);
        Dispatch({m.window, MessageType::Paint, 0, 0});
      } else {
        // A long message (a scene's name and what is wrong with it) gets a larger box.
        const bool longText = errorText_.size() > 100;
        m.errorBoxWidth = std::min(static_cast<float>(area.Width()), longText ? 480.0f : 300.0f);
        m.errorBoxHeight = std::min(static_cast<float>(area.Height()), longText ? 200.0f : 150.0f);
        m.errorBoxX = (area.left + area.right - m.errorBoxWidth) * 0.5f;
        m.errorBoxY = (area.top + area.bottom - m.errorBoxHeight) * 0.5f;
        m.errorBoxSpeedX = static_cast<float>(area.right - area.left) / 10.0f;
        m.errorBoxSpeedY = static_cast<float>(area.bottom - area.top) / 20.0f;
      }
      continue;
    }
    if (preview) continue;
    Rect before{static_cast<int32_t>(m.errorBoxX), static_cast<int32_t>(m.errorBoxY),
                static_cast<int32_t>(m.errorBoxX + m.errorBoxWidth), static_cast<int32_t>(m.errorBoxY + m.errorBoxHeight)};
    float nextX = m.errorBoxX + m.errorBoxSpeedX * dt;
    if ((m.errorBoxSpeedX > 0 && nextX + m.errorBoxWidth > area.right) || (m.errorBoxSpeedX < 0 && nextX < area.left))
      m.errorBoxSpeedX = -m.errorBoxSpeedX;
    float nextY = m.errorBoxY + m.errorBoxSpeedY * dt;
    if ((m.errorBoxSpeedY > 0 && nextY + m.errorBoxHeight > area.bottom) || (m.errorBoxSpeedY < 0 && nextY < area.top))
      m.errorBoxSpeedY = -m.errorBoxSpeedY;
    m.errorBoxX += m.errorBoxSpeedX * dt;
    m.errorBoxY += m.errorBoxSpeedY * dt;
    Rect after{static_cast<int32_t>(m.errorBoxX), static_cast<int32_t>(m.errorBoxY),
               static_cast<int32_t>(m.errorBoxX + m.errorBoxWidth), static_cast<int32_t>(m.errorBoxY + m.errorBoxHeight)};
    if (after.left != before.left || after.top != before.top) {
      windows_.InvalidateRect(m.window, before);
      windows_.InvalidateRect(m.window, after);
      Dispatch({m.window, MessageType::Paint, 0, 0});
    }
  }
}

void CD3DScreensaver::PaintWindow(WindowId window, window::Painter& painter) {
  // Full screen: the record of the window's monitor. Otherwise the one window is record 0's,
  // wherever it is.
  const MonitorRecord* rec = nullptr;
  if (mode_ == StartMode::FullScreenMode) {
    MonitorHandle monitor = windows_.MonitorFromWindow(window);
    for (const MonitorRecord& m : monitors_)
      if (m.monitorHandle && m.monitorHandle == monitor) rec = &m;
  } else if (!monitors_.empty() && monitors_[0].window == window) {
    rec = &monitors_[0];
  }
  if (!rec) return;
  Rect screen;
  if (mode_ == StartMode::FullScreenMode)
    screen = windows_.ScreenToClient(window, rec->screenRect);
  else
    windows_.ClientRect(window, &screen);
  Rect box{static_cast<int32_t>(rec->errorBoxX), static_cast<int32_t>(rec->errorBoxY),
           static_cast<int32_t>(rec->errorBoxX + rec->errorBoxWidth),
           static_cast<int32_t>(rec->errorBoxY + rec->errorBoxHeight)};
  if (!box.Empty()) {
    painter.FillRect(box, 0xFFFFFF);  // the system's window colour
    painter.FrameRect(box);
    int32_t textHeight = painter.MeasureTextHeight(box, errorText_);
    Rect text = box;
    text.top = box.top + (box.Height() - textHeight) / 2;
    text.bottom = text.top + textHeight;
    painter.DrawText(text, errorText_);
  }
  // The rest of the monitor black, around the box.
  if (box.Empty()) {
    painter.FillRect(screen, 0x000000);
    return;
  }
  Rect pieces[4] = {
      {screen.left, screen.top, screen.right, std::min(box.top, screen.bottom)},
      {screen.left, std::max(box.bottom, screen.top), screen.right, screen.bottom},
      {screen.left, std::max(box.top, screen.top), std::min(box.left, screen.right), std::min(box.bottom, screen.bottom)},
      {std::max(box.right, screen.left), std::max(box.top, screen.top), screen.right, std::min(box.bottom, screen.bottom)},
  };
  for (const Rect& piece : pieces)
    if (!piece.Empty()) painter.FillRect(piece, 0x000000);
}

}  // namespace saverloom::host
