// The saver's command line: the Windows screen-saver switches (A C N P R S T with a window
// handle), read from the whole command line as Windows hands it over, and, recognised before
// them on the argument vector, XScreenSaver's conventions (-root, -window-id ID, the
// XSCREENSAVER_WINDOW variable) and our long options (--scene FILE, --folder DIR, --help, --version).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace saverloom::host {

enum class StartMode {
  SettingsMode = 0,
  PreviewMode = 1,
  FullScreenMode = 2,
  WindowedMode = 3,
  PasswordMode = 4,
  QuietMode = 5,
  NoticeMode = 6,
};

struct CommandLineResult {
  StartMode mode = StartMode::SettingsMode;
  uint64_t parentWindow = 0;  // 0: none
};

// ReadCommandLine: the mode and window handle from a full command line (program name first).
CommandLineResult ReadCommandLine(std::string_view commandLine);

struct LaunchOptions {
  StartMode mode = StartMode::SettingsMode;
  uint64_t parentWindow = 0;
  // Drawing into a window XScreenSaver (or the root window) gives: runs as a preview.
  bool xscreensaverTarget = false;
  bool drawOnRoot = false;  // -root without XSCREENSAVER_WINDOW: the target is the root window
  // XScreenSaver running us as the screen saver (-root, XSCREENSAVER_WINDOW): drawn into its
  // window like a preview, but with music and sounds like full screen. -window-id is a preview.
  bool xscreensaverRun = false;
  std::string sceneFile;    // --scene: a document from disk instead of the built-in one
  std::string pictureFolder;  // --folder: every picture under a folder instead of a document
  // --order name or shuffled; unset: the order saved in the settings dialog
  std::optional<bool> folderInNameOrder;
  // For this run only, instead of the saved settings (the XScreenSaver settings offer them).
  std::optional<uint32_t> picturePosition;  // --picture-position stretch|fit|fill: 0, 1, 2
  std::optional<uint32_t> volume;           // --volume N, 0 to 100
  bool mute = false;                        // --mute
  std::optional<float> heldShowTime;        // --at T: the show clock stands at T seconds
  bool help = false;
  bool version = false;
  std::string error;        // a malformed option; the program prints it and the usage
};

// A window id as XScreenSaver writes it: "0x" hexadecimal or decimal; nullopt if malformed or 0.
std::optional<uint64_t> ParseWindowId(std::string_view text);

// The arguments after the program name, and the value of XSCREENSAVER_WINDOW (null if unset).
// Our options are taken out first; what remains is joined with blanks behind the program name
// and read by ReadCommandLine.
LaunchOptions ParseLaunchOptions(const std::vector<std::string>& args, const char* xscreensaverWindow);

// A saved setting as this run sees it: the run's own option where it gives one.
std::optional<uint32_t> OverriddenSetting(const LaunchOptions& options, std::string_view name);

// The text of --help.
std::string UsageText();

}  // namespace saverloom::host
