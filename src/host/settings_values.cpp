// The saver's registry values over the settings store.
#include "host/settings_values.h"

#include <algorithm>

#include "host/website.h"

namespace saverloom::host {

using settings::Change;
using settings::SettingsStore;
using settings::Value;

// Translates between the settings store and the typed values the saver works with. Readers start
// from a default and let the store overwrite it, so a missing value needs no separate handling.
// Values that are saved together are built as Change records first, which lets a dialog merge
// several groups into one Save. Screen settings are stored by monitor position but live in the
// adapter record that the monitor points to, with the adapter's identifier stored beside them to
// detect a different adapter on loading.
bool ReadSetting(SettingsStore& store, std::string_view name, uint32_t* value) {
  return store.ReadDword(kSettingsKey, name, value);
}

bool WriteSetting(SettingsStore& store, uint32_t value, std::string_view name) {
  return store.WriteDword(kSettingsKey, name, value);
}

uint32_t PicturePositionCache::Get(SettingsStore& store) {
  // The default is cached too when nothing is stored, so a value that appears in the store later
  // is not picked up. The number is kept as read, without a range check; the settings dialog
  // checks it for itself.
  if (!value_) {
    uint32_t position = kDefaultPicturePosition;
    ReadSetting(store, kPicPosValue, &position);
    value_ = position;
  }
  return *value_;
}

// The cache changes here, before the caller has saved anything, so the returned change should go
// into a Save or the two will differ.
Change PicturePositionCache::Update(uint32_t position) {
  value_ = position;
  return Change{std::string(kSettingsKey), std::string(kPicPosValue), Value::Dword(position)};
}

bool PicturePositionCache::Save(SettingsStore& store, uint32_t position) { return store.Save({Update(position)}); }

PicturePositionCache& ProcessPicturePosition() {
  static PicturePositionCache cache;
  return cache;
}

SoundSettings ReadSoundSettings(SettingsStore& store) {
  uint32_t volume = kDefaultSoundVolume, mute = kDefaultMuteSound;
  ReadSetting(store, kSoundVolumeValue, &volume);
  ReadSetting(store, kMuteSoundValue, &mute);
  return SoundSettings{volume, mute != 0};
}

// Volume 75 gives (7500 - 10000) * 0.4 = -1000, and volume 50 gives -2000.
int32_t MusicVolume(const SoundSettings& sound) {
  if (sound.muted) return -10000;
  // Computed in double and truncated toward zero, as the float expression of the player.
  return static_cast<int32_t>((static_cast<double>(sound.volume) * 100.0 - 10000.0) * 0.4);
}

int32_t PrimaryBufferVolume(const SoundSettings& sound) {
  if (sound.muted) return -10000;
  // The cast comes before the subtraction because unsigned arithmetic would wrap below 100. Volume
  // 40 gives -60 * 50 = -3000.
  return (static_cast<int32_t>(sound.volume) - 100) * 50;
}

std::string ReadWebsiteSetting(SettingsStore& store) {
  std::string address;
  if (store.ReadString(kSettingsKey, kWebsiteValue, &address) && IsWebAddress(address)) return address;
  return std::string(kDefaultWebsite);
}

std::string ReadPictureFolderSetting(SettingsStore& store) {
  std::string folder;
  store.ReadString(kSettingsKey, kPictureFolderValue, &folder);
  return folder;
}

bool ReadPictureNameOrderSetting(SettingsStore& store) {
  uint32_t order = 0;
  ReadSetting(store, kPictureOrderValue, &order);
  // Exactly 1 means name order; any other number, such as 2, counts as shuffled, unlike the mute
  // value, where every non-zero number is on.
  return order == 1;
}

// --- Screen settings ------------------------------------------------------------------------

const ScreenAdapter* ScreenConfig::AdapterOf(size_t monitor) const {
  if (monitor >= monitors.size()) return nullptr;
  const int index = monitors[monitor].adapterIndex;
  // The negative test must come first: -1 cast to size_t would become a huge index. Callers take
  // null as a monitor to skip.
  if (index < 0 || static_cast<size_t>(index) >= adapters.size()) return nullptr;
  return &adapters[static_cast<size_t>(index)];
}

ScreenAdapter* ScreenConfig::AdapterOf(size_t monitor) {
  // Reuses the range checks of the const overload. Casting const away is allowed because this
  // overload is called on a non-const object.
  return const_cast<ScreenAdapter*>(static_cast<const ScreenConfig*>(this)->AdapterOf(monitor));
}

int ChooseWindowedAdapter(const ScreenConfig& config) {
  int software = -1;
  for (size_t m = 0; m < config.monitors.size(); ++m) {
    const ScreenAdapter* adapter = config.AdapterOf(m);
    if (!adapter) continue;
    if (adapter->hardwareUsable) return config.monitors[m].adapterIndex;
    // No return here, as a later monitor may still offer hardware. Adapters with software,
    // software, hardware give the third; without that one, the second wins.
    if (adapter->softwareUsable) software = config.monitors[m].adapterIndex;
  }
  return software;
}

std::string ScreenSubkey(std::string_view key, size_t monitor) {
  std::string path(key);
  // The key may come with or without its closing backslash, and kSettingsKey has one. Monitor 0
  // under it becomes "Screen 1".
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path + "Screen " + std::to_string(monitor + 1);
}

void LoadScreenSettings(SettingsStore& store, std::string_view key, ScreenConfig& config) {
  uint32_t same = 0;
  if (store.ReadDword(key, kAllScreensSameValue, &same)) config.reverseOrder = same != 0;
  for (size_t m = 0; m < config.monitors.size(); ++m) {
    ScreenAdapter* adapter = config.AdapterOf(m);
    if (!adapter) continue;
    const std::string subkey = ScreenSubkey(key, m);
    // Read into a zeroed 16-byte buffer: a longer value does not fit and reads as nothing.
    std::array<uint8_t, 16> stored{};
    std::vector<uint8_t> bytes;
    if (store.ReadBinary(subkey, "Adapter ID", &bytes) && bytes.size() <= stored.size()) {
      // A value shorter than 16 bytes keeps zeros at its end and is compared in that form.
      std::copy(bytes.begin(), bytes.end(), stored.begin());
    }
    uint32_t v = 0;
    // Must stay above the identifier check, whose continue would skip it.
    if (store.ReadDword(subkey, "Leave Black", &v)) adapter->leaveBlack = v != 0;
    const bool zero = std::all_of(stored.begin(), stored.end(), [](uint8_t b) { return b == 0; });
    // All zeros stands for no usable identifier, whether missing, too long or stored that way, and
    // the settings then apply to whatever adapter is present. Only a non-zero identifier that
    // differs holds them back.
    if (!zero && stored != adapter->identifier) continue;
    if (store.ReadDword(subkey, "Disable Hardware", &v)) adapter->disableHardware = v != 0;
    store.ReadDword(subkey, "Width", &adapter->desiredWidth);
    store.ReadDword(subkey, "Height", &adapter->desiredHeight);
    store.ReadDword(subkey, "Format", &adapter->desiredFormat);
  }
}

// Touches no store itself. A monitor without an adapter adds no changes, so values stored for it
// earlier are left alone.
std::vector<Change> ScreenSettingsChanges(std::string_view key, const ScreenConfig& config) {
  std::vector<Change> changes;
  changes.push_back({std::string(key), std::string(kAllScreensSameValue), Value::Dword(config.reverseOrder ? 1 : 0)});
  for (size_t m = 0; m < config.monitors.size(); ++m) {
    const ScreenAdapter* adapter = config.AdapterOf(m);
    if (!adapter) continue;
    const std::string subkey = ScreenSubkey(key, m);
    changes.push_back({subkey, "Leave Black", Value::Dword(adapter->leaveBlack ? 1 : 0)});
    changes.push_back({subkey, "Disable Hardware", Value::Dword(adapter->disableHardware ? 1 : 0)});
    changes.push_back({subkey, "Width", Value::Dword(adapter->desiredWidth)});
    changes.push_back({subkey, "Height", Value::Dword(adapter->desiredHeight)});
    changes.push_back({subkey, "Format", Value::Dword(adapter->desiredFormat)});
    // Writing the present adapter's identifier ties the values above to it, so the next load
    // accepts them for this adapter.
    changes.push_back({subkey, "Adapter ID",
                       Value::Binary(std::vector<uint8_t>(adapter->identifier.begin(), adapter->identifier.end()))});
  }
  return changes;
}

bool SaveScreenSettings(SettingsStore& store, std::string_view key, const ScreenConfig& config) {
  return store.Save(ScreenSettingsChanges(key, config));
}

}  // namespace saverloom::host
