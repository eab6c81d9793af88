// The registry tree and its .reg-like text form.
#include "platform/settings/registry_tree.h"

#include <algorithm>
#include <cstdio>

namespace saverloom::settings {
namespace {

// ASCII letters only, whatever the locale, so names compare the same on every system.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Both lines start with ';', which ParseKeeping skips as comments.
const char kHeader[] =
    "; Saverloom settings: registry values under HKEY_CURRENT_USER.\n"
    "; Rewritten as a whole at every save; values are dword:XXXXXXXX, hex:bb,bb,... or \"text\".\n";

// The inverse of ParseQuoted. Control characters become \xNN, so a newline in a text (\x0a) cannot
// split its line in the file. Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (IsControl(c)) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    } else {
      out += ch;
    }
  }
  out += '"';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads a quoted string at line[pos] (the opening quote); pos ends after the closing quote.
bool ParseQuoted(std::string_view line, size_t& pos, std::string& out, std::string& why) {
  if (pos >= line.size() || line[pos] != '"') {
    why = "expected a quoted name or text";
    return false;
  }
  ++pos;
  out.clear();
  while (pos < line.size()) {
    const char c = line[pos++];
    if (c == '"') return true;
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash as the last character has nothing to escape, so the string counts as
    // unterminated.
    if (pos >= line.size()) break;
    const char e = line[pos++];
    if (e == '"' || e == '\\') {
      out += e;
    } else if (e == 'x' && pos + 1 < line.size() && HexDigit(line[pos]) >= 0 && HexDigit(line[pos + 1]) >= 0) {
      // Exactly two digits are taken: \x0a gives 0 * 16 + 10 = 10, and a digit after them is
      // ordinary text.
      out += static_cast<char>(HexDigit(line[pos]) * 16 + HexDigit(line[pos + 1]));
      pos += 2;
    } else {
      why = "unknown escape in a quoted string";
      return false;
    }
  }
  why = "unterminated quoted string";
  return false;
}

// The form is chosen by a prefix in lower case, while the digits may be in either case. value is
// assigned only once the whole of data has been accepted.
bool ParseData(std::string_view data, Value& value, std::string& why) {
  if (data.starts_with("dword:")) {
    data.remove_prefix(6);
    // Eight digits fill 32 bits exactly, so the sum below cannot overflow. Shorter numbers are
    // fine: "dword:1f" is 31.
    if (data.empty() || data.size() > 8) {
      why = "a dword needs 1 to 8 hexadecimal digits";
      return false;
    }
    uint32_t v = 0;
    for (char c : data) {
      const int d = HexDigit(c);
      if (d < 0) {
        why = "a dword needs 1 to 8 hexadecimal digits";
        return false;
      }
      v = v * 16 + static_cast<uint32_t>(d);
    }
    value = Value::Dword(v);
    return true;
  }
  if (data.starts_with("hex:")) {
    data.remove_prefix(4);
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    // A bare "hex:" skips the loop and gives an empty binary value, which is how Serialize writes
    // one.
    while (pos < data.size()) {
      if (pos + 1 >= data.size() || HexDigit(data[pos]) < 0 || HexDigit(data[pos + 1]) < 0) {
        why = "binary data must be two-digit hexadecimal bytes separated by commas";
        return false;
      }
      bytes.push_back(static_cast<uint8_t>(HexDigit(data[pos]) * 16 + HexDigit(data[pos + 1])));
      pos += 2;
      if (pos < data.size()) {
        // A comma must be followed by another byte, so "hex:01," is refused.
        if (data[pos] != ',' || pos + 1 == data.size()) {
          why = "binary data must be two-digit hexadecimal bytes separated by commas";
          return false;
        }
        ++pos;
      }
    }
    value = Value::Binary(std::move(bytes));
    return true;
  }
  if (data.starts_with("\"")) {
    size_t pos = 0;
    std::string text;
    if (!ParseQuoted(data, pos, text, why)) return false;
    if (pos != data.size()) {
      why = "text after the closing quote";
      return false;
    }
    value = Value::String(std::move(text));
    return true;
  }
  why = "expected dword:, hex: or a quoted text after '='";
  return false;
}

}  // namespace

// Orders by lower-cased bytes, and a name that is the start of another comes first. "Speed" and
// "SPEED" are neither less than the other, so they count as one name. Comparing as unsigned puts
// bytes from 0x80 up after ASCII whether char is signed or not.
bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const char x = Lower(a[i]), y = Lower(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.size() < b.size();
}

std::string NormalizeKeyPath(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// Serialize writes a key between brackets without escaping it, so brackets and control characters
// would damage the file. A path of backslashes alone is refused too, as nothing remains of it.
bool IsStorableKeyPath(std::string_view path) {
  if (NormalizeKeyPath(path).empty()) return false;
  for (char c : path) {
    if (IsControl(static_cast<unsigned char>(c)) || c == '[' || c == ']') return false;
  }
  return true;
}

// Brackets are allowed here because names are written in quotes. An empty name passes.
bool IsStorableValueName(std::string_view name) {
  for (char c : name) {
    if (IsControl(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The pointer refers to the tree's own value, so it must not outlive the tree. Null means that
// either the key or the name is missing.
const Value* RegistryTree::Find(std::string_view key, std::string_view name) const {
  const auto k = keys_.find(NormalizeKeyPath(key));
  if (k == keys_.end()) return nullptr;
  const auto v = k->second.find(name);
  return v == k->second.end() ? nullptr : &v->second;
}

// Creates the key if needed. An existing name keeps the spelling it was first stored with, and
// only its value changes. Nothing is checked here; the IsStorable functions do that for callers.
void RegistryTree::Set(std::string_view key, std::string_view name, Value value) {
  auto& values = keys_[NormalizeKeyPath(key)];
  const auto v = values.find(name);
  if (v != values.end()) {
    v->second = std::move(value);
  } else {
    values.emplace(std::string(name), std::move(value));
  }
}

std::string RegistryTree::Serialize() const {
  std::string out = kHeader;
  // A key without values still gets its bracketed line, and ParseKeeping makes the empty key again
  // from it.
  for (const auto& [key, values] : keys_) {
    out += "\n[";
    out += key;
    out += "]\n";
    for (const auto& [name, value] : values) {
      AppendQuoted(out, name);
      out += '=';
      switch (value.type) {
        case ValueType::Dword: {
          // "dword:", eight digits and the NUL take 15 of the 16 bytes.
          char hex[16];
          std::snprintf(hex, sizeof hex, "dword:%08x", value.dword);
          out += hex;
          break;
        }
        case ValueType::Binary: {
          out += "hex:";
          for (size_t i = 0; i < value.bytes.size(); ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x", value.bytes[i]);
            if (i) out += ',';
            out += hex;
          }
          break;
        }
        case ValueType::String:
          AppendQuoted(out, value.text);
          break;
      }
      out += '\n';
    }
  }
  return out;
}

// The strict form of ParseKeeping: a single bad line discards the whole tree. *error is written
// only on failure.
std::optional<RegistryTree> RegistryTree::Parse(std::string_view text, std::string* error) {
  std::string damage;
  RegistryTree tree = ParseKeeping(text, &damage);
  if (damage.empty()) return tree;
  if (error) *error = damage;
  return std::nullopt;
}

// Goes line by line and drops what it cannot read, keeping the rest. Only the first fault is
// described; the others are counted.
RegistryTree RegistryTree::ParseKeeping(std::string_view text, std::string* damage) {
  RegistryTree tree;
  std::string key, first;
  size_t lineNumber = 0, bad = 0;
  auto skip = [&](const std::string& why) {
    if (bad++ == 0) first = "line " + std::to_string(lineNumber) + ": " + why;
  };
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // For a last line without a newline this passes the end of text, which stops the loop after
    // that line has been read.
    start = end + 1;
    ++lineNumber;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == ';') continue;
    // AppendQuoted escapes such characters, so a raw one is damage. The carriage return of a CRLF
    // ending has already been trimmed.
    if (std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; })) {
      skip("control character");
      continue;
    }
    if (line.front() == '[') {
      key.clear();  // until a good key line, the values that follow belong nowhere
      if (line.back() != ']') {
        skip("a key line must end with ']'");
        continue;
      }
      // A lone "[" failed the test above, so the line has at least two characters and size() - 2
      // cannot wrap.
      line = line.substr(1, line.size() - 2);
      if (!IsStorableKeyPath(line)) {
        skip("bad key name");
        continue;
      }
      key = NormalizeKeyPath(line);
      // Records the key even when no value follows it.
      tree.keys_[key];
      continue;
    }
    if (key.empty()) {
      skip("a value outside a [key]");
      continue;
    }
    size_t pos = 0;
    std::string name, why;
    Value value;
    if (!ParseQuoted(line, pos, name, why)) {
      skip(why);
    } else if (pos >= line.size() || line[pos] != '=') {
      skip("expected '=' after the value name");
    } else if (!ParseData(line.substr(pos + 1), value, why)) {
      skip(why);
    } else {
      // When a name appears twice under a key, the later line wins.
      tree.Set(key, name, std::move(value));
    }
  }
  if (damage) {
    damage->clear();
    if (bad == 1) *damage = first;
    if (bad > 1) *damage = first + ", and " + std::to_string(bad - 1) + " more bad line" + (bad > 2 ? "s" : "");
  }
  return tree;
}

// Walks both trees side by side, which works because each keeps its entries sorted. Key paths may
// differ in ASCII case, but value names must match exactly.
bool RegistryTree::operator==(const RegistryTree& other) const {
  if (keys_.size() != other.keys_.size()) return false;
  for (auto a = keys_.begin(), b = other.keys_.begin(); a != keys_.end(); ++a, ++b) {
    if (CaseInsensitiveLess{}(a->first, b->first) || CaseInsensitiveLess{}(b->first, a->first)) return false;
    if (a->second.size() != b->second.size()) return false;
    for (auto x = a->second.begin(), y = b->second.begin(); x != a->second.end(); ++x, ++y) {
      if (x->first != y->first || !(x->second == y->second)) return false;
    }
  }
  return true;
}

}  // namespace saverloom::settings
