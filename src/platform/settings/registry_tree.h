// The registry stand-in's data: keys named by their full path ("HKEY_CURRENT_USER\Software\...")
// holding DWORD, binary and string values, and its text form, a .reg-like file:
//
//   [HKEY_CURRENT_USER\Software\Pictavia\Saverloom\Screensaver]
//   "\"PicPos\""=dword:00000002
//   "Adapter ID"=hex:00,11,22,...
//   "Website"="https://..."
//
// Key paths and value names compare without regard to ASCII case, as in the registry; value
// names keep every character, quote characters included.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace saverloom::settings {

enum class ValueType { Dword, Binary, String };

struct Value {
  ValueType type = ValueType::Dword;
  uint32_t dword = 0;
  std::vector<uint8_t> bytes;  // Binary
  std::string text;            // String (UTF-8)

  static Value Dword(uint32_t v) { return Value{ValueType::Dword, v, {}, {}}; }
  static Value Binary(std::vector<uint8_t> b) { return Value{ValueType::Binary, 0, std::move(b), {}}; }
  static Value String(std::string s) { return Value{ValueType::String, 0, {}, std::move(s)}; }
  bool operator==(const Value&) const = default;
};

struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// "a\\b\\" and "a\b" name the same key: separators are collapsed, trailing ones dropped.
std::string NormalizeKeyPath(std::string_view path);

class RegistryTree {
 public:
  using ValueMap = std::map<std::string, Value, CaseInsensitiveLess>;

  const Value* Find(std::string_view key, std::string_view name) const;
  void Set(std::string_view key, std::string_view name, Value value);
  bool Empty() const { return keys_.empty(); }
  const std::map<std::string, ValueMap, CaseInsensitiveLess>& Keys() const { return keys_; }

  // The file text; Parse(Serialize()) gives the same tree back.
  std::string Serialize() const;
  // Nullopt for text that is not entirely well formed; *error then says where and why.
  static std::optional<RegistryTree> Parse(std::string_view text, std::string* error);
  // Every well-formed line of the text (the values under a bad key line are skipped with it).
  // *damage says where the first bad line is and how many were skipped; empty when none was.
  static RegistryTree ParseKeeping(std::string_view text, std::string* damage);

  bool operator==(const RegistryTree& other) const;

 private:
  std::map<std::string, ValueMap, CaseInsensitiveLess> keys_;
};

// True when a key path or value name can be stored: no control characters, and for key
// paths no brackets (they frame the key in the file).
bool IsStorableKeyPath(std::string_view path);
bool IsStorableValueName(std::string_view name);

}  // namespace saverloom::settings
