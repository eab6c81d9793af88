// The saver's registry values: the settings key, the single-value accessors, the picture
// position read once per process, the sound values and the volumes made from them, the maker's
// web address, and the per-monitor screen settings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/settings/settings_store.h"

namespace saverloom::host {

inline constexpr std::string_view kSettingsKey = "HKEY_CURRENT_USER\\Software\\Pictavia\\Saverloom\\Screensaver\\";

// The double quotes belong to the names.
inline constexpr std::string_view kPicPosValue = "\"PicPos\"";
inline constexpr std::string_view kSoundVolumeValue = "\"SoundVolume\"";
inline constexpr std::string_view kMuteSoundValue = "\"MuteSound\"";
inline constexpr std::string_view kWebsiteValue = "\"Website\"";  // string; the maker's address
// string; a folder whose pictures play instead of the built-in scene (empty: none)
inline constexpr std::string_view kPictureFolderValue = "\"PictureFolder\"";
// DWORD; the folder's pictures 0 shuffled, 1 in name order
inline constexpr std::string_view kPictureOrderValue = "\"PictureOrder\"";
inline constexpr std::string_view kAllScreensSameValue = "AllScreensSame";

enum PicturePosition : uint32_t { kStretch = 0, kFit = 1, kFill = 2 };
inline constexpr uint32_t kDefaultPicturePosition = kFill;
inline constexpr uint32_t kDefaultSoundVolume = 100;
inline constexpr uint32_t kMostSoundVolume = 100;
inline constexpr uint32_t kDefaultMuteSound = 0;

// One DWORD under the settings key; a missing value leaves *value as it was.
bool ReadSetting(settings::SettingsStore& store, std::string_view name, uint32_t* value);
bool WriteSetting(settings::SettingsStore& store, uint32_t value, std::string_view name);

// "PicPos", read at most once (preset Fill); saving updates the cached value.
class PicturePositionCache {
 public:
  uint32_t Get(settings::SettingsStore& store);
  // The cache takes the value even when the file cannot be written.
  bool Save(settings::SettingsStore& store, uint32_t position);
  // For saves batched with other values: the cache and the change to store.
  settings::Change Update(uint32_t position);

 private:
  std::optional<uint32_t> value_;
};

// The process's cache, the one the display units apply when they load their scene.
PicturePositionCache& ProcessPicturePosition();

struct SoundSettings {
  uint32_t volume = kDefaultSoundVolume;  // 0-100
  bool muted = false;
};
// Read each time music starts.
SoundSettings ReadSoundSettings(settings::SettingsStore& store);
// Hundredths of a decibel: music -10000 muted, else 0 at 100 down to -4000 at 0.
int32_t MusicVolume(const SoundSettings& sound);
// The primary buffer: -10000 muted, else 0 at 100 down to -5000 at 0.
int32_t PrimaryBufferVolume(const SoundSettings& sound);

// The maker's web address from the settings, or the default when none (or no web address) is
// stored, without the query the website button adds.
std::string ReadWebsiteSetting(settings::SettingsStore& store);
// The chosen picture folder; empty when none is.
std::string ReadPictureFolderSetting(settings::SettingsStore& store);
// Whether the folder plays in name order (default: shuffled).
bool ReadPictureNameOrderSetting(settings::SettingsStore& store);

// --- Screen settings ------------------------------------------------------------------------

// What the host knows about monitors, adapters and modes, in the shape the screen settings and
// the Display Settings dialog need. The host fills it from its own records and copies the
// setting fields (leaveBlack .. desiredFormat, reverseOrder) back after a dialog or a load.
struct ScreenMode {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = 0;  // Direct3D format number
  bool operator==(const ScreenMode&) const = default;
};

struct ScreenAdapter {
  std::array<uint8_t, 16> identifier{};  // device identifier GUID, as stored in "Adapter ID"
  bool hasHardware = false;
  bool hardwareUsable = false;
  bool hasSoftware = false;
  bool softwareUsable = false;
  std::vector<ScreenMode> modes;  // the modes of the adapter's current device
  // The settings:
  bool leaveBlack = false;
  bool disableHardware = false;
  uint32_t desiredWidth = 0;  // 0, 0, 0: automatic
  uint32_t desiredHeight = 0;
  uint32_t desiredFormat = 0;
  bool operator==(const ScreenAdapter&) const = default;
};

struct ScreenMonitor {
  std::string adapterName;
  std::string monitorName;
  bool attached = false;  // has a monitor handle (attached to the desktop)
  int adapterIndex = -1;  // into ScreenConfig::adapters; -1 none
};

struct ScreenConfig {
  std::vector<ScreenMonitor> monitors;  // in monitor-record order; "Screen %d" is index + 1
  std::vector<ScreenAdapter> adapters;
  bool reverseOrder = false;  // "AllScreensSame"
  bool oneScreenOnly = false;

  const ScreenAdapter* AdapterOf(size_t monitor) const;
  ScreenAdapter* AdapterOf(size_t monitor);
};

// The adapter for a windowed device: the first monitor's adapter with a usable hardware device,
// else the last one with a usable software device; -1 none.
int ChooseWindowedAdapter(const ScreenConfig& config);

// "Screen %d" under key.
std::string ScreenSubkey(std::string_view key, size_t monitor);

// Missing values leave the fields as they are. A stored "Adapter ID" of another adapter keeps
// the hardware switch and the mode from being applied; "Leave Black" always applies.
void LoadScreenSettings(settings::SettingsStore& store, std::string_view key, ScreenConfig& config);
// The changes that write every screen value (for batching with other values).
std::vector<settings::Change> ScreenSettingsChanges(std::string_view key, const ScreenConfig& config);
bool SaveScreenSettings(settings::SettingsStore& store, std::string_view key, const ScreenConfig& config);

}  // namespace saverloom::host
