// The program's string table and the fixed texts of its dialogs, in one place. Everything here
// is constexpr data, so that the dialog views can show the texts without linking the host.
#pragma once

#include <cstdint>
#include <string_view>

namespace saverloom::strings {

struct Entry {
  int id;
  std::string_view text;
};

// String resources by number.
inline constexpr Entry kStringTable[] = {
    {1, "Mistvale"},
    {1000, "Saverloom"},
    {2100, "There was an unspecified problem with this screen saver."},
    {2101, "Direct3D 8.0 could not be initialized.  Please install the latest version of DirectX."},
    {2102, "Could not initialize the screen saver."},
    {2103, "Could not create the Direct3D device."},
    {2104, "Could not find any compatible Direct3D devices."},
    {2105, "No hardware-accelerated Direct3D devices were found."},
    {2106, "This screen saver requires functionality that is not available on your Direct3D hardware accelerator."},
    {2107, "This screen saver requires functionality that is not available on your Direct3D hardware accelerator "
           "with the current desktop display settings."},
    {2108, "Could not load required media."},
    {2109, "Could not reset the Direct3D device."},
    {2110, "Not enough memory."},
    {2111, "Not enough video memory."},
    {2112, "No preview available"},
    {2200, "This video adapter supports hardware 3D rendering.  This screen saver can be displayed on this monitor."},
    {2201, "This video adapter supports hardware 3D rendering, but this screensaver requires functionality not "
           "available in hardware.  A software renderer will be used instead.  This screen saver can be displayed "
           "on this monitor."},
    {2202, "This video adapter supports hardware 3D rendering, but this screensaver requires functionality not "
           "available in hardware or software.  This screen saver cannot be displayed on this monitor."},
    {2203, "This video adapter supports hardware 3D rendering, but this screensaver requires functionality not "
           "available in hardware.  No software renderer is available.  This screen saver cannot be displayed on "
           "this monitor."},
    {2204, "This video adapter does not support hardware 3D rendering.  A software renderer will be used instead.  "
           "This screen saver can be displayed on this monitor."},
    {2205, "This video adapter does not support hardware 3D rendering.  This screensaver requires functionality not "
           "available in the software renderer.  This screen saver cannot be displayed on this monitor."},
    {2206, "This video adapter does not support hardware 3D rendering.  No software renderer is available.  This "
           "screen saver cannot be displayed on this monitor."},
    {2207, "The video adapter supports hardware 3D rendering, but it has been disabled.  A software renderer will be "
           "used instead.  This screen saver can be displayed on this monitor."},
    {2208, "This video adapter supports hardware 3D rendering, but it has been disabled.  This screensaver requires "
           "functionality not available in the software renderer.  This screen saver cannot be displayed on this "
           "monitor."},
    {2209, "This video adapter supports hardware 3D rendering, but it has been disabled.  No software renderer is "
           "available.  This screen saver cannot be displayed on this monitor."},
    {2210, "The screen saver can use hardware 3D rendering on this monitor."},
    {2211, "The screen saver can use software 3D rendering on this monitor."},
    {2212, "The screen saver cannot be displayed on this monitor."},
    // Carried for completeness: a command line that starts a saver with the notice switch. Nothing
    // in the program loads it.
    {2213, "saverloom /n"},
};

// The text of string resource id; empty when the table has no such string.
constexpr std::string_view Load(int id) {
  for (const Entry& e : kStringTable) {
    if (e.id == id) return e.text;
  }
  return {};
}

// The string resource that describes a result code (the last matching row wins; an unknown
// code gives 2100, the unspecified problem).
int ErrorStringId(uint32_t code);
// The message for a result code; *known is false when it is the unspecified-problem text.
std::string_view ErrorText(uint32_t code, bool* known = nullptr);

// Dialog texts. An '&' marks the mnemonic of the character after it.
namespace dialog {

// Settings dialog 106.
inline constexpr int kSettingsDialog = 106;
inline constexpr std::string_view kImageGroup = "Image Settings";
inline constexpr std::string_view kDisplayGroup = "Display Settings";
inline constexpr std::string_view kSoundGroup = "Sound Settings";
inline constexpr std::string_view kPicturePositions[] = {"Stretch", "Fit", "Fill"};  // combo box 1023
inline constexpr std::string_view kDisplaySettingsButton = "&Display Settings...";    // 1006
inline constexpr std::string_view kSoundSettingsButton = "&Sound Settings...";        // 1007
inline constexpr std::string_view kWebsiteButton = "Website";                          // 1017
inline constexpr std::string_view kOk = "OK";
inline constexpr std::string_view kCancel = "Cancel";

// Display Settings dialogs 200 (one monitor) and 201 (a tab per monitor).
inline constexpr int kDisplayDialogSingle = 200;
inline constexpr int kDisplayDialogMulti = 201;
inline constexpr std::string_view kDisplayCaption = "Display Settings";
inline constexpr std::string_view kMonitorTab = "Monitor %d";                           // 2001
inline constexpr std::string_view kHelpButton = "&Help";                                // 2004
inline constexpr std::string_view kDisableHardware = "Disable hardware 3D rendering";  // 2005
inline constexpr std::string_view kMonitorUsage = "Monitor usage";                      // 2006
inline constexpr std::string_view kShowOnMonitor = "Display &screen saver on this monitor";  // 2007
inline constexpr std::string_view kNothingOnMonitor = "Display &nothing on this monitor";    // 2008
inline constexpr std::string_view kDisplayModeGroup = "Display mode";                   // 2009
inline constexpr std::string_view kDisplayModeLabel = "Screen resolution and color depth:";  // 2010
inline constexpr std::string_view kDisplayModeNote =
    "The mode is used when the screen saver runs full screen; Automatic keeps the desktop's mode.";  // 2013
inline constexpr std::string_view kAutomatic = "Automatic";                            // 2012
inline constexpr std::string_view kModeFormat = "%d by %d, %d bit color";               // 2016
inline constexpr std::string_view kReverseOrder = "Show &images in reverse order";      // 2015
// What 2015 does, as its tooltip: the setting is stored, the show's order does not change.
inline constexpr std::string_view kReverseOrderHint =
    "Saved with the screen settings (\"AllScreensSame\") for scenes made to read it. Saverloom shows "
    "the slides of every monitor in the order the scene gives them, whether this is ticked or not.";

// Sound dialog 2214.
inline constexpr int kSoundDialog = 2214;
inline constexpr std::string_view kSoundCaption = "Sound Settings";
inline constexpr std::string_view kVolumeLabel = "Volume";
inline constexpr std::string_view kMute = "Mute";  // 1022

}  // namespace dialog
}  // namespace saverloom::strings
