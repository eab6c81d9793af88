// The settings in the Windows registry itself: a key path "HKEY_CURRENT_USER\Software\..." is
// that key of the user's registry. A store made with a file name (the tests) keeps its keys in
// a registry tree of its own instead, HKEY_CURRENT_USER\Software\Saverloom\Stores\<name>, so
// that two such stores never meet and the user's settings are never touched.
#include "platform/settings/settings_store.h"

#include <windows.h>

#include <cstdio>
#include <functional>

#include "platform/win32/wide_text.h"

namespace saverloom::settings {

namespace {

// Turns key paths into a registry root and subkey, and reads and writes values there through the
// Win32 calls. Lookup searches the writes that failed earlier before it asks the registry, and
// Save retries those writes ahead of the new ones. Both go through Place, so a value is read from
// the same key it was written to. A null root marks a path that is refused: reads find nothing and
// writes fail with ERROR_ACCESS_DENIED.
struct RegistryPlace {
  HKEY root = nullptr;
  std::wstring subkey;
};

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The hive and subkey of a key path; no root for a hive we do not write.
RegistryPlace Place(const std::filesystem::path& file, std::string_view key) {
  const std::string path = NormalizeKeyPath(key);
  const size_t split = path.find('\\');
  const std::string_view hive = std::string_view(path).substr(0, split);
  // "HKCU\Software\A" splits into the hive "HKCU" and the rest "Software\A"; without a backslash
  // the whole path is the hive and the rest is empty.
  const std::string rest = split == std::string::npos ? std::string() : path.substr(split + 1);
  RegistryPlace place;
  if (SameText(hive, "HKEY_CURRENT_USER") || SameText(hive, "HKCU")) place.root = HKEY_CURRENT_USER;
  else return place;
  if (file.empty()) {
    place.subkey = win32::Widen(rest);
  } else {
    char name[32];
    std::snprintf(name, sizeof name, "%016llx",
                  static_cast<unsigned long long>(std::hash<std::wstring>{}(file.native())));
    // The hash of the file name gives 16 hex digits, so the same name leads to the same subtree
    // each time within a build.
    place.subkey = L"Software\\Saverloom\\Stores\\" + win32::Widen(name) + (rest.empty() ? L"" : L"\\" + win32::Widen(rest));
  }
  return place;
}

std::optional<Value> ReadValue(const RegistryPlace& place, std::string_view name) {
  if (!place.root) return std::nullopt;
  HKEY key = nullptr;
  if (RegOpenKeyExW(place.root, place.subkey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return std::nullopt;
  const std::wstring wideName = win32::Widen(name);
  DWORD type = 0, size = 0;
  std::optional<Value> value;
  // The first query fetches only the size, the second the data. If the value grew in between, the
  // second fails and the value reads as missing.
  if (RegQueryValueExW(key, wideName.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::vector<uint8_t> bytes(size);
    if (RegQueryValueExW(key, wideName.c_str(), nullptr, &type, bytes.data(), &size) == ERROR_SUCCESS) {
      bytes.resize(size);
      // The size test guards the four byte reads below. The bytes are little-endian: 01 02 00 00
      // gives 0x201, or 513.
      if (type == REG_DWORD && size == 4) {
        value = Value::Dword(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                             uint32_t{bytes[3]} << 24);
      } else if (type == REG_BINARY) {
        value = Value::Binary(std::move(bytes));
      } else if (type == REG_SZ) {
        // The size is in bytes, and the stored text may or may not end in a terminator: "ab"
        // stored with one is 6 bytes, so 3 characters, trimmed to 2.
        std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), size / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        value = Value::String(win32::Narrow(text));
      }
    }
  }
  RegCloseKey(key);
  return value;
}

// ERROR_SUCCESS or the reason.
LSTATUS WriteValue(const RegistryPlace& place, std::string_view name, const Value& value) {
  if (!place.root) return ERROR_ACCESS_DENIED;
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(place.root, place.subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  const std::wstring wideName = win32::Widen(name);
  switch (value.type) {
    case ValueType::Dword: {
      const DWORD dword = value.dword;
      status = RegSetValueExW(key, wideName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword), sizeof dword);
      break;
    }
    case ValueType::Binary:
      status = RegSetValueExW(key, wideName.c_str(), 0, REG_BINARY, value.bytes.data(), static_cast<DWORD>(value.bytes.size()));
      break;
    case ValueType::String: {
      const std::wstring text = win32::Widen(value.text);
      // The size of a REG_SZ value is in bytes and includes the terminator, hence the + 1.
      status = RegSetValueExW(key, wideName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
      break;
    }
  }
  RegCloseKey(key);
  return status;
}

}  // namespace

std::filesystem::path SettingsStore::DefaultFile() { return {}; }

SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)) {}

const Value* SettingsStore::Lookup(std::string_view key, std::string_view name) {
  // Searched from the back, because the newest unsaved write to a name stands last.
  for (auto it = pending_.rbegin(); it != pending_.rend(); ++it)
    if (NormalizeKeyPath(it->key) == NormalizeKeyPath(key) && SameText(it->name, name)) return &it->value;
  std::optional<Value> value = ReadValue(Place(file_, key), name);
  if (!value) return nullptr;
  // The caller gets a pointer, so the value is kept in disk_, which outlives this call.
  disk_.Set(key, name, std::move(*value));
  return disk_.Find(key, name);
}

bool SettingsStore::Save(std::vector<Change> changes) {
  // The whole batch is checked before anything is written, so one bad name rejects it all and
  // leaves pending_ as it was.
  for (const Change& change : changes) {
    if (!IsStorableKeyPath(change.key) || !IsStorableValueName(change.name)) {
      Fail("cannot store \"" + change.name + "\" under " + change.key);
      return false;
    }
  }
  // Values that could not be written before go first, so that the newer ones win.
  std::vector<Change> all = std::move(pending_);
  pending_.clear();
  all.insert(all.end(), std::make_move_iterator(changes.begin()), std::make_move_iterator(changes.end()));
  bool ok = true;
  for (Change& change : all) {
    const LSTATUS status = WriteValue(Place(file_, change.key), change.name, change.value);
    if (status != ERROR_SUCCESS) {
      // Only the first failure is reported, and its message is built before the change is moved
      // into pending_. The loop goes on, so the other values still get written.
      if (ok) Fail("cannot write " + change.key + "\\" + change.name + ": " + win32::ErrorText(static_cast<uint32_t>(status)));
      ok = false;
      pending_.push_back(std::move(change));
    }
  }
  return ok;
}

void SettingsStore::Fail(const std::string& message) {
  lastError_ = message;
  std::fprintf(stderr, "saverloom: %s\n", message.c_str());
}

}  // namespace saverloom::settings
