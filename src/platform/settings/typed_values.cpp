// The typed readers and writers of the settings store, over its Lookup and Save (the same for
// the file store and the Windows registry's).
#include <string>
#include <utility>
#include <vector>

#include "platform/settings/settings_store.h"

namespace saverloom::settings {

// Each typed read asks Lookup for the value and copies it out only when the stored type is the one
// requested; nothing is converted between types. Each typed write wraps its argument in a single
// Change and hands it to Save, so its result is Save's result.
bool SettingsStore::ReadDword(std::string_view key, std::string_view name, uint32_t* out) {
  const Value* v = Lookup(key, name);
  if (!v || v->type != ValueType::Dword) return false;
  *out = v->dword;
  return true;
}

bool SettingsStore::ReadBinary(std::string_view key, std::string_view name, std::vector<uint8_t>* out) {
  // The pointer leads into storage that belongs to the store and that later calls may change, so
  // the bytes are copied out at once.
  const Value* v = Lookup(key, name);
  if (!v || v->type != ValueType::Binary) return false;
  *out = v->bytes;
  return true;
}

bool SettingsStore::ReadString(std::string_view key, std::string_view name, std::string* out) {
  const Value* v = Lookup(key, name);
  if (!v || v->type != ValueType::String) return false;
  *out = v->text;
  return true;
}

bool SettingsStore::WriteDword(std::string_view key, std::string_view name, uint32_t value) {
  return Save({Change{std::string(key), std::string(name), Value::Dword(value)}});
}

bool SettingsStore::WriteBinary(std::string_view key, std::string_view name, std::vector<uint8_t> bytes) {
  return Save({Change{std::string(key), std::string(name), Value::Binary(std::move(bytes))}});
}

bool SettingsStore::WriteString(std::string_view key, std::string_view name, std::string text) {
  return Save({Change{std::string(key), std::string(name), Value::String(std::move(text))}});
}

}  // namespace saverloom::settings
