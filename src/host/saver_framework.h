// The screen-saver framework: start-up, the seven modes, monitor records, saver windows, the
// window procedure with everything that ends the saver, the idle-time frame loop and its
// clock, the error mode with its moving error box, and shutdown; with its graphics side: the
// adapter list with device types and display modes, the choice of device and mode with the
// fall-back to lower modes, one display unit per monitor, the frame that draws and then
// presents every unit, and lost-device recovery. Scene-specific work is left to the virtual
// operations, which the application (saver_application.h) overrides.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/graphics_system.h"
#include "host/host_codes.h"
#include "platform/window/window_system.h"

namespace saverloom::host {

using window::Message;
using window::MessageType;
using window::MonitorHandle;
using window::Rect;
using window::WindowId;

constexpr uint32_t kMaxMonitors = 9;
constexpr uint32_t kMaxAdapters = 9;
constexpr uint32_t kMaxUnits = 9;
constexpr uint32_t kMaxDistinctModes = 100;
constexpr uint32_t kMinModeWidth = 320;  // smaller modes are left out, except the desktop's own
constexpr uint32_t kMinModeHeight = 240;
constexpr uint32_t kMaxDeviceModes = 150;
constexpr int32_t kWindowedOffset = 50;  // the windowed mode's window from the screen's corner
constexpr int32_t kWindowedMargin = 16;  // kept free round it on a small screen
constexpr uint32_t kMaxFormats = 20;
constexpr uint32_t kNoMode = 0xFFFF;
constexpr uint32_t kFrameSleepMs = 30;        // the only frame pacing
constexpr uint32_t kPreviewPauseMs = 500;     // before a preview starts drawing
constexpr double kMaxClockGap = 1.0;         // a longer gap (stopped process, suspend) counts as one frame
constexpr uint32_t kPreviewTimerId = 1;

struct MonitorRecord {
  std::string adapterName;
  std::string monitorName;
  MonitorHandle monitorHandle = 0;  // 0: not attached to the desktop
  Rect screenRect;
  int32_t adapterIndex = -1;
  WindowId window = 0;
  float errorBoxX = 0, errorBoxY = 0, errorBoxWidth = 0, errorBoxHeight = 0;
  float errorBoxSpeedX = 0, errorBoxSpeedY = 0;
};

struct ModeRecord {
  uint32_t width = 0, height = 0;
  Format format = Format::Unknown;
  uint32_t behaviour = 0;
  Format depthFormat = Format::Unknown;
};

struct DeviceRecord {
  DeviceType deviceType = kHardware;
  DeviceCaps caps;
  std::string typeName;  // "HAL", "SW" or "REF"
  bool canWindowed = false;
  std::vector<ModeRecord> modes;  // at most kMaxDeviceModes
  uint32_t currentMode = kNoMode;
  bool windowed = false;
};

struct AdapterRecord {
  int32_t monitorIndex = -1;
  AdapterIdentifier identifier;
  DisplayMode desktopMode;
  std::vector<DeviceRecord> devices;  // hardware, software, reference order; at most 3
  bool hasHardware = false, hardwareUsable = false;
  bool hasSoftware = false, softwareUsable = false;
  uint32_t desiredWidth = 0, desiredHeight = 0;  // 0, 0 and Unknown: automatic
  Format desiredFormat = Format::Unknown;
  bool leaveBlack = false;
  bool disableHardware = false;
  uint32_t currentDevice = 0;
  WindowId window = 0;
};

struct DisplayUnit {
  uint32_t adapterIndex = 0;
  uint32_t monitorIndex = 0;
  DeviceType deviceType = kHardware;
  uint32_t behaviour = 0;
  std::unique_ptr<UnitDevice> device;
  PresentParameters presentParams;
  bool resourcesCreated = false;
  bool resourcesRestored = false;
  bool drawn = false;         // DrawUnit drew this frame: present it
  std::string deviceText;     // at most 90 characters
  std::string frameRateText;  // at most 40 characters
};

// Creates the graphics system ("the Direct3D object"); null when it cannot be made.
using GraphicsFactory = std::function<std::unique_ptr<GraphicsSystem>()>;

class CD3DScreensaver {
 public:
  CD3DScreensaver(window::WindowSystem& windows, GraphicsFactory graphics);
  virtual ~CD3DScreensaver();
  CD3DScreensaver(const CD3DScreensaver&) = delete;
  CD3DScreensaver& operator=(const CD3DScreensaver&) = delete;

  // --- virtual operations, in slot order -----------------------------------------------------
  // Start-up from the parsed command line; failures become error mode. Always 0.
  virtual HResult Start(const LaunchOptions& options);
  // Mode dispatch and the final release; 0.
  virtual int Execute();
  virtual void ShowSettingsDialog() {}
  virtual int ShowNoticeDialog(WindowId) { return 0; }
  virtual void LoadSettings() {}
  // Paints the error box and blacks out the rest of the window's monitor.
  virtual void PaintWindow(WindowId window, window::Painter& painter);
  // The window procedure; the result of the message.
  virtual int64_t HandleMessage(const Message& message);
  virtual void UpdateDeviceText();
  virtual void UpdateFrameRateText();
  virtual bool GetErrorText(HResult code, std::string* text);
  virtual HResult OnUnitSelected(uint32_t) { return kOk; }
  virtual HResult BeforeAdapterScan() { return kOk; }
  virtual HResult AcceptDevice(const DeviceCaps&, uint32_t /*behaviourFlags*/, Format /*backBufferFormat*/) {
    return kOk;
  }
  virtual HResult AcceptCreatedDevice(UnitDevice&) { return kOk; }
  virtual HResult InitOnce() { return kOk; }
  virtual HResult CreateUnitResources() { return kOk; }
  virtual HResult RestoreUnitResources() { return kOk; }
  virtual HResult AdvanceFrame() { return kOk; }
  virtual HResult DrawUnit() { return kOk; }
  virtual HResult ReleaseUnitResources() { return kOk; }
  virtual HResult DestroyUnitResources() { return kOk; }
  virtual void ReleaseOnce() {}
  virtual HResult OnMediaEvent(int64_t) { return kOk; }
  // The next event of the music player for a posted App message (-1: none).
  virtual int64_t NextMediaEvent() { return -1; }
  // True when the music player has an event waiting; the loop then posts an App message.
  virtual bool MediaEventWaiting() { return false; }

  // --- the framework's own steps (public for the tests) ----------------------------------------
  void EnumerateMonitors();
  HResult CreateSaverWindows();
  Rect WindowedRect() const;
  HResult BuildAdapterList();
  HResult InitDevices();
  HResult SelectDisplayUnit(uint32_t index);
  HResult RenderAllUnits();
  void ReleaseDevices();
  HResult RunLoop();
  void MoveErrorBox();
  void EndSaver();
  void EnterErrorMode(HResult code);
  // Dispatches one message as the window-procedure function does (1 if the procedure throws).
  int64_t Dispatch(const Message& message);
  int32_t ChooseWindowedAdapter() const;
  // The next lower mode of a device for the full-screen fall-back; false when there is none.
  static bool FindLowerMode(DeviceRecord& device);
  // The full-screen mode before any fall-back (desired, or by device type, or the first).
  static uint32_t ChooseFullScreenMode(const AdapterRecord& adapter, const DeviceRecord& device);
  // Sorts modes by width and height ascending, then format descending.
  static void SortModes(std::vector<DisplayMode>& modes);

  // --- state -----------------------------------------------------------------------------------
  StartMode mode() const { return mode_; }
  bool errorMode() const { return errorMode_; }
  HResult errorCode() const { return errorCode_; }
  const std::string& errorText() const { return errorText_; }
  WindowId mainWindow() const { return mainWindow_; }
  WindowId parentWindow() const { return parentWindow_; }
  uint32_t mouseMoveCount() const { return mouseMoveCount_; }
  bool waitingForPreviewPause() const { return waitingForPreviewPause_; }
  bool isWindowed() const { return isWindowed_; }
  const std::vector<MonitorRecord>& monitors() const { return monitors_; }
  std::vector<MonitorRecord>& monitors() { return monitors_; }
  const std::vector<AdapterRecord>& adapters() const { return adapters_; }
  std::vector<AdapterRecord>& adapters() { return adapters_; }
  const std::vector<DisplayUnit>& units() const { return units_; }
  uint32_t unitCount() const { return static_cast<uint32_t>(units_.size()); }
  float appTime() const { return appTime_; }
  const std::optional<float>& heldShowTime() const { return heldShowTime_; }
  float elapsedTime() const { return elapsedTime_; }
  const Rect& renderTotalRect() const { return renderTotalRect_; }
  const Rect& renderUnitRect() const { return renderUnitRect_; }
  UnitDevice* currentDevice() const { return currentDevice_; }
  const std::string& windowTitle() const { return windowTitle_; }
  bool graphicsAlive() const { return graphics_ != nullptr; }
  const std::string& currentDeviceText() const { return currentDeviceText_; }
  const std::string& currentFrameRateText() const { return currentFrameRateText_; }
  const std::string& registryPath() const { return registryPath_; }
  bool reverseOrder() const { return reverseOrder_; }
  void setReverseOrder(bool reverse) { reverseOrder_ = reverse; }

  // Options steering the device choice.
  bool useDepthBuffer = false;
  bool allowReference = false;
  bool multithreaded = false;
  bool oneScreenOnly = false;
  uint32_t minDepthBits = 16;
  uint32_t minStencilBits = 0;
  uint32_t fullScreenSwapEffect = 1;
  uint32_t windowedSwapEffect = 3;

 protected:
  // Shows the error message box for a code; returns the code.
  HResult DisplayErrorMsg(HResult code);
  void StartClock();
  void ReadClock();
  void EndOnUserAction();
  HResult CreateWindowedDevice(DisplayUnit& unit, AdapterRecord& adapter);
  HResult CreateFullScreenDevice(DisplayUnit& unit, AdapterRecord& adapter);
  // The device-type choice; kNoHardwareDevice when none fits.
  HResult ChooseDeviceType(AdapterRecord& adapter, bool windowed);
  // The behaviour flags the application accepts for a format, or 0 when none.
  uint32_t ChooseBehaviour(const DeviceCaps& caps, Format format);
  bool FindDepthFormat(uint32_t adapter, DeviceType type, Format backBufferFormat, Format* depthFormat);
  // Creates the background-music player (full screen and windowed only).
  virtual void CreatePlaybackGraph() {}
  // Called when the full-screen fall-back found a mode that works; the settings store writes it.
  virtual void RememberWorkingMode(uint32_t /*monitorIndex*/, const AdapterRecord&) {}

  window::WindowSystem& windows_;
  GraphicsFactory graphicsFactory_;
  std::unique_ptr<GraphicsSystem> graphics_;

  StartMode mode_ = StartMode::SettingsMode;
  bool xscreensaverTarget_ = false;
  bool drawOnRoot_ = false;
  bool xscreensaverRun_ = false;  // music and sounds as in full screen, drawn as a preview
  WindowId mainWindow_ = 0;
  WindowId parentWindow_ = 0;
  bool waitingForPreviewPause_ = false;
  uint32_t mouseMoveCount_ = 0;
  int32_t lastMouseX_ = -1, lastMouseY_ = -1;  // shared by all windows
  bool isWindowed_ = false;
  bool errorMode_ = false;
  bool repaint_ = false;  // a window must be painted again: every unit draws its next frame
  HResult errorCode_ = 0;
  std::string errorText_;  // at most 400 characters
  std::string windowTitle_ = "Screen Saver";
  std::string registryPath_;
  std::vector<MonitorRecord> monitors_;
  Rect renderTotalRect_;
  Rect renderUnitRect_;
  float appTime_ = 0;
  std::optional<float> heldShowTime_;  // --at: appTime stands here
  float elapsedTime_ = 0;
  double clockBase_ = 0;
  double clockLast_ = 0;
  bool clockStarted_ = false;

  std::vector<AdapterRecord> adapters_;
  std::vector<DisplayUnit> units_;
  UnitDevice* currentDevice_ = nullptr;
  DisplayMode currentBackBuffer_;
  std::string currentDeviceText_;
  std::string currentFrameRateText_;
  float framesPerSecond_ = 0;
  float frameRateLastTime_ = 0;
  uint32_t frameRateCount_ = 0;
  bool reverseOrder_ = false;  // "AllScreensSame"

  uint32_t errorBoxLastMs_ = 0;
  bool errorBoxTimed_ = false;
  bool ended_ = false;
};

}  // namespace saverloom::host
