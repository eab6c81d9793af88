// The saver's command line (see the header).
#include "host/command_line.h"

#include "host/settings_values.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace saverloom::host {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A standard decimal read: digits up to the first non-digit, saturating rather than wrapping.
uint64_t ReadDecimal(std::string_view text, size_t at) {
  uint64_t value = 0;
  while (at < text.size() && IsDigit(text[at])) {
    uint64_t next = value * 10 + static_cast<uint64_t>(text[at] - '0');
    value = next < value ? UINT64_MAX : next;
    ++at;
  }
  return value;
}

// The window handle after a switch letter at `letter`: step over the letter and one more
// character, skip to the first digit, read the decimal number there.
uint64_t ReadWindowHandle(std::string_view line, size_t letter) {
  // For "/p:1234" this lands on the 1. It may also point past the end of the line, which the
  // checks below turn into handle 0.
  size_t at = letter + 2;
  while (at < line.size() && !IsDigit(line[at])) ++at;
  if (at >= line.size()) return 0;
  return ReadDecimal(line, at);
}

bool IsNumber(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

// A Windows screen-saver switch: "/" or "-", one of the letters A C N P R S T in either case,
// and for A, C and P an optional window handle after a colon ("/c:1234").
bool IsWindowsSwitch(std::string_view a) {
  if (a.size() < 2 || (a[0] != '/' && a[0] != '-')) return false;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(a[1])));
  if (std::string_view("ACNPRST").find(letter) == std::string_view::npos) return false;
  if (a.size() == 2) return true;
  // Only these three letters take a handle, so "/s:5" is no switch.
  if (letter != 'A' && letter != 'C' && letter != 'P') return false;
  // The text has at least three characters here, so substr(3) is in range; for "/c:" it is empty,
  // which IsNumber refuses.
  return a[2] == ':' && IsNumber(a.substr(3));
}

}  // namespace

// Steps over the program name, then lets the first "/" or "-" after it decide the mode; later
// switches are ignored. Without one the result keeps its default values.
CommandLineResult ReadCommandLine(std::string_view line) {
  CommandLineResult result;
  size_t at = 0;
  // A quoted program path may contain blanks, slashes and dashes, so it is skipped up to its
  // closing quote. If that quote is missing, the whole line counts as the name and no switch is
  // found.
  if (!line.empty() && line[0] == '"') {
    size_t close = line.find('"', 1);
    at = close == std::string_view::npos ? line.size() : close + 1;
  } else {
    size_t blank = line.find(' ');
    at = blank == std::string_view::npos ? line.size() : blank + 1;
  }
  size_t sw = line.find_first_of("/-", at);
  if (sw == std::string_view::npos) return result;
  size_t letter = sw + 1;
  // A switch character at the very end of the line reads as a null character and so, like S and
  // unknown letters, starts full screen.
  char c = letter < line.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(line[letter]))) : '\0';
  switch (c) {
    case 'A': result.mode = StartMode::PasswordMode; result.parentWindow = ReadWindowHandle(line, letter); break;
    case 'C': result.mode = StartMode::SettingsMode; result.parentWindow = ReadWindowHandle(line, letter); break;
    case 'N': result.mode = StartMode::NoticeMode; break;
    case 'P': result.mode = StartMode::PreviewMode; result.parentWindow = ReadWindowHandle(line, letter); break;
    case 'R': result.mode = StartMode::QuietMode; break;
    case 'T': result.mode = StartMode::WindowedMode; break;
    default: result.mode = StartMode::FullScreenMode; break;
  }
  return result;
}

std::optional<uint64_t> ParseWindowId(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  int base = 10;
  // "0x" alone fails the length test, stays decimal and is refused at the x. "0x1a" becomes "1a"
  // in base 16, which is 26.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The number must use up the whole text, so "12ab" is refused, as are values too large for 64
  // bits. Zero is refused too, as it names no window in X11.
  if (ec != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

// Works in two stages. The loop stores the long options directly and gathers the Windows switches
// in `rest`, which ReadCommandLine then turns into a mode; after that the XScreenSaver options may
// replace mode and window. The first bad argument sets the error and returns at once, before any
// mode is worked out. --help and --version only set a flag, so later arguments are still checked.
LaunchOptions ParseLaunchOptions(const std::vector<std::string>& args, const char* xscreensaverWindow) {
  LaunchOptions options;
  std::string rest;
  bool root = false;
  std::optional<uint64_t> windowId;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help") {
      options.help = true;
    } else if (a == "--version") {
      options.version = true;
    } else if (a == "--scene" || a.rfind("--scene=", 0) == 0) {
      if (a == "--scene") {
        if (i + 1 >= args.size()) {
          options.error = "--scene needs a file name";
          return options;
        }
        options.sceneFile = args[++i];
      } else {
        options.sceneFile = a.substr(8);
      }
      if (options.sceneFile.empty()) {
        options.error = "--scene needs a file name";
        return options;
      }
    } else if (a == "--folder") {
      // A missing folder name becomes an empty one, so a single test covers both cases.
      options.pictureFolder = i + 1 < args.size() ? args[++i] : "";
      if (options.pictureFolder.empty()) {
        options.error = "--folder needs a folder name";
        return options;
      }
    } else if (a == "--order") {
      const std::string value = i + 1 < args.size() ? args[++i] : "";
      if (value != "name" && value != "shuffled") {
        options.error = "--order takes name or shuffled";
        return options;
      }
      options.folderInNameOrder = value == "name";
    } else if (a == "--picture-position") {
      static constexpr const char* kNames[] = {"stretch", "fit", "fill"};
      const std::string value = i + 1 < args.size() ? args[++i] : "";
      // The index into kNames is the value stored, so stretch is 0, fit 1 and fill 2; reordering
      // the names would change their meaning.
      for (uint32_t p = 0; p < 3; ++p) {
        if (value == kNames[p]) options.picturePosition = p;
      }
      if (!options.picturePosition) {
        options.error = "--picture-position takes stretch, fit or fill";
        return options;
      }
    } else if (a == "--volume") {
      uint32_t volume = 0;
      const std::string value = i + 1 < args.size() ? args[++i] : "";
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), volume);
      // Comparing the end pointer refuses trailing text such as "50%", and a minus sign does not
      // parse into an unsigned number.
      if (value.empty() || ec != std::errc() || end != value.data() + value.size() || volume > 100) {
        options.error = "--volume takes a number from 0 to 100";
        return options;
      }
      options.volume = volume;
    } else if (a == "--mute") {
      options.mute = true;
    } else if (a == "--at") {
      const std::string value = i + 1 < args.size() ? args[++i] : "";
      char* end = nullptr;
      const float at = std::strtof(value.c_str(), &end);
      // strtof also accepts "inf" and "nan", which the finite test turns away.
      if (value.empty() || *end != '\0' || !std::isfinite(at) || at < 0) {
        options.error = "--at takes a time in seconds, 0 or more";
        return options;
      }
      options.heldShowTime = at;
    } else if (a == "-h" || a == "-help" || a == "/?" || a == "-?") {
      options.help = true;
    } else if (a == "-window" || a == "--window") {  // as other XScreenSaver hacks: in a window of its own
      // Joins the Windows switches, so its place among them counts: after "/c" it has no effect.
      rest += " /t";
    } else if (a == "-root" || a == "--root") {  // XScreenSaver 6 passes the doubled form
      root = true;
    } else if (a == "-window-id" || a == "--window-id") {
      if (i + 1 >= args.size()) {
        options.error = "-window-id needs a window id";
        return options;
      }
      windowId = ParseWindowId(args[++i]);
      if (!windowId) {
        options.error = "not a window id: " + args[i];
        return options;
      }
    } else if (IsWindowsSwitch(a)) {
      // The blank matters: ReadCommandLine ends the program name at the first one.
      rest += ' ';
      rest += a;
      // The window handle of /p, /a and /c may follow as an argument of its own.
      const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(a[1])));
      // Only an argument made up of digits is taken as the handle, so in "/p /t" the second switch
      // is left for the next round. "/p" and "1234" are gathered as " /p 1234", from which
      // ReadWindowHandle reads 1234.
      if (a.size() == 2 && (letter == 'P' || letter == 'A' || letter == 'C') && i + 1 < args.size() &&
          IsNumber(args[i + 1])) {
        rest += ' ';
        rest += args[++i];
      }
    } else {
      options.error = "unknown option \"" + a + "\"";
      return options;
    }
  }
  // The leading word stands in for the program name, which ReadCommandLine skips.
  CommandLineResult read = ReadCommandLine("saverloom" + rest);
  options.mode = read.mode;
  options.parentWindow = read.parentWindow;

  // XScreenSaver's conventions come before the Windows switches.
  bool noSwitch = rest.find_first_of("/-") == std::string::npos;
  std::optional<uint64_t> target = windowId;
  // An explicit window id wins, and the environment is then not even checked. Otherwise the
  // environment's window counts with -root or when no switch was gathered, so "/c" alone still
  // opens the settings inside XScreenSaver. A malformed value is an error and does not fall back
  // to the root window.
  if (!target && (root || noSwitch) && xscreensaverWindow && *xscreensaverWindow) {
    target = ParseWindowId(xscreensaverWindow);
    if (!target) {
      options.error = std::string("XSCREENSAVER_WINDOW is not a window id: ") + xscreensaverWindow;
      return options;
    }
  }
  if (target) {
    options.mode = StartMode::PreviewMode;
    options.parentWindow = *target;
    options.xscreensaverTarget = true;
    // True only when the window came from the environment, not from -window-id.
    options.xscreensaverRun = !windowId;
  } else if (root) {
    // With no window given, -root also overrides a mode chosen by a switch. The handle is 0 here,
    // so drawOnRoot carries the choice of the root window.
    options.mode = StartMode::PreviewMode;
    options.parentWindow = 0;
    options.xscreensaverTarget = true;
    options.drawOnRoot = true;
    options.xscreensaverRun = true;
  }
  return options;
}

// An empty result means that this run does not override the setting. --mute can only turn the
// sound off: without it nothing is returned for that name, not 0.
std::optional<uint32_t> OverriddenSetting(const LaunchOptions& options, std::string_view name) {
  if (name == kPicPosValue) return options.picturePosition;
  if (name == kSoundVolumeValue) return options.volume;
  if (name == kMuteSoundValue && options.mute) return 1u;
  return std::nullopt;
}

// Written by hand apart from ParseLaunchOptions, so a change to the options there needs one here
// as well.
std::string UsageText() {
  return "usage: saverloom [options] [/s | /t | /p ID | /c[:ID] | /a ID | /r | /n]\n"
         "\n"
         "  /s             run full screen on every monitor (also with no other switch than - or /)\n"
         "  /t, -window    run in a 600 x 400 window\n"
         "  /p ID          draw into the X11 window ID (a preview pane; decimal)\n"
         "  /c             show the settings dialog (also with no switch at all)\n"
         "  /a ID          change the screen-saver password (nothing on Linux)\n"
         "  /r, /n         start and exit without showing anything, or with the notice\n"
         "\n"
         "  -root, --root  draw into XSCREENSAVER_WINDOW, or into the root window\n"
         "  -window-id ID, --window-id ID\n"
         "                 draw into the X11 window ID (hexadecimal 0x... or decimal)\n"
         "  --scene FILE   play the scene document FILE instead of the built-in one\n"
         "  --folder DIR   play every picture under the folder DIR, each on a plain slide\n"
         "  --order name|shuffled\n"
         "                 the folder's pictures in name order, or shuffled, for this run\n"
         "                 instead of the saved setting (default: shuffled)\n"
         "  --picture-position stretch|fit|fill\n"
         "                 place the pictures this way for this run instead of the saved setting\n"
         "  --volume N     play at volume N (0 to 100) for this run instead of the saved setting\n"
         "  --mute         play no sound in this run\n"
         "  --at T         hold the show at T seconds (for screenshots)\n"
         "  -h, --help     show this text\n"
         "  --version      show the version\n";
}

}  // namespace saverloom::host
