/*
 * Builds a Document from parsed JSON. DocumentFromJson checks the top-level keys, runs the show's
 * own field visit over a JsonReadArchive, then fills the resource tables straight from the JSON.
 * The archive keeps a stack of frames, one per open JSON node; a visit call finds its key through
 * Child, which marks it as used, and a converter checks type and range or throws with the JSON
 * path. Closing a frame in Pop refuses keys that were not asked for, so a node may be closed only
 * after its values have been requested. Finish does that check for the root and has to follow the
 * visit.
 */
#include "scene/json_read_archive.h"

#include "scene/json_archive.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <optional>
#include <utility>

#include "scene/document.h"
#include "document/load_error.h"

namespace saverloom {
namespace {

using json = nlohmann::ordered_json;

// An empty path stands for the root of the scene, so a top-level key is named "show" and not
// ".show".
std::string Join(const std::string& path, const std::string& key) {
  return path.empty() ? key : path + "." + key;
}

// The text is kept to 40 bytes so that a large object or array cannot flood a message: a longer
// dump is cut to 37 and "..." is added.
std::string Describe(const json& v) {
  std::string text = v.dump();
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  return std::string(v.type_name()) + " " + text;
}

// Ten significant digits: every 32-bit count as it is written.
std::string NumberText(double v) {
  // With ten digits the longest result has 17 characters (sign, digit, point, nine digits,
  // "e+308"), so 32 leaves room to spare.
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

// Being [[noreturn]], it lets the converters below end on a call to it without returning a value.
[[noreturn]] void Wrong(const std::string& path, const std::string& expected, const json& found) {
  throw JsonLoadError(path, "expected " + expected + ", found " + Describe(found));
}

// The JSON library also answers yes to is_number_integer for unsigned values, so the unsigned case
// is tested first and read as uint64_t. std::in_range compares by value across signedness: -1
// asked for as uint32_t is refused rather than wrapping to 4294967295. A number written with a
// fraction or exponent, such as 1.0, is held as a float and is refused too.
template <class T>
T IntegerOf(const json& v, const std::string& path, const char* expected) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    if (std::in_range<T>(u)) return static_cast<T>(u);
  } else if (v.is_number_integer()) {
    const auto i = v.get<int64_t>();
    if (std::in_range<T>(i)) return static_cast<T>(i);
  }
  Wrong(path, expected, v);
}

int32_t Int32Of(const json& v, const std::string& path) {
  return IntegerOf<int32_t>(v, path, "a whole number from -2147483648 to 2147483647");
}
uint32_t UInt32Of(const json& v, const std::string& path) {
  return IntegerOf<uint32_t>(v, path, "a whole number from 0 to 4294967295");
}
int64_t Int64Of(const json& v, const std::string& path) {
  return IntegerOf<int64_t>(v, path, "a 64-bit signed whole number");
}

// Finite numbers within the range of a float.
float FloatOf(const json& v, const std::string& path) {
  if (v.is_number()) {
    // The shortest decimal of the largest float (3.4028235e+38, as the JSON view writes it) is
    // a little above it as a double; every double below the midpoint to 2^128 rounds to it.
    constexpr double kRoundsToFinite = (2.0 - 0x1p-24) * 0x1p127;
    constexpr float kLargest = std::numeric_limits<float>::max();
    const double d = v.get<double>();
    // The midpoint itself is refused, hence >=: a tie goes to the even neighbour, which here is
    // 2^128 and so infinity.
    if (!std::isfinite(d) || std::fabs(d) >= kRoundsToFinite) {
      Wrong(path, "a number in the range of a 32-bit float", v);
    }
    // These doubles lie above the largest float but below the midpoint. The language does not
    // define the cast for values outside the float range, so the rounding is done by hand:
    // 3.4028235e+38 gives the largest float, and its negative gives the lowest.
    if (std::fabs(d) > static_cast<double>(kLargest)) return d > 0 ? kLargest : -kLargest;
    return static_cast<float>(d);
  }
  // The JSON view shows a NaN or an infinity as a text; a document never holds one.
  Wrong(path, "a finite number", v);
}

// The numbers 0 and 1 are not taken for false and true.
bool BoolOf(const json& v, const std::string& path) {
  if (!v.is_boolean()) Wrong(path, "true or false", v);
  return v.get<bool>();
}

ds_string StringOf(const json& v, const std::string& path) {
  if (!v.is_string()) Wrong(path, "a string", v);
  return FromUtf8(v.get_ref<const std::string&>());
}

// The text is accepted only if the GUID read from it prints back as the same text. Letters are
// raised to capitals first, so a GUID in small letters passes, while text that was rejected and
// became the zero GUID differs from what was given and is refused.
Guid GuidOf(const json& v, const std::string& path) {
  const ds_string text = StringOf(v, path);
  const Guid guid = GuidFromString(text);
  ds_string upper = text;
  for (char16_t& c : upper) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  // Our conversion gives the zero GUID for text it rejects; a JSON scene says what it means.
  if (GuidToString(guid) != upper) Wrong(path, "a GUID such as \"{ED1266B8-DFA8-4A29-BD1A-5866F4C3D1A0}\"", v);
  return guid;
}

// Returns the node it was given, so the check can sit inside an expression such as &ObjectOf(...)
// and the pointer still refers to the caller's JSON tree. ArrayOf works the same way.
const json& ObjectOf(const json& v, const std::string& path) {
  if (!v.is_object()) Wrong(path, "an object", v);
  return v;
}

const json& ArrayOf(const json& v, const std::string& path) {
  if (!v.is_array()) Wrong(path, "an array", v);
  return v;
}

std::string NameList(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text.empty() ? "none" : text;
}

// Does for nodes read without an archive what Pop does for archive frames. The callers run it
// before they read values, so a misspelt key is reported ahead of a bad value in the same node.
void CheckKeys(const json& object, const std::string& path, std::initializer_list<const char*> known) {
  for (const auto& [key, value] : object.items()) {
    bool found = false;
    for (const char* k : known) found = found || key == k;
    if (!found) {
      throw JsonLoadError(Join(path, key),
                          "unknown key (known here: " + NameList({known.begin(), known.end()}) + ")");
    }
  }
}

// Null means that the key is missing. A key whose value is JSON null still gives a pointer, and
// the converters then refuse it as the wrong type.
const json* Find(const json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A reader's failure is thrown again with the JSON path in front, so the message shows which key
// named the asset. An empty reader is tested first because calling an empty std::function would
// throw an error without that path.
std::vector<uint8_t> AssetOf(const AssetReader& readAsset, const json& v, const std::string& path) {
  if (!v.is_string()) Wrong(path, "the name of an asset file", v);
  if (!readAsset) throw JsonLoadError(path, "asset files cannot be read here");
  try {
    return readAsset(v.get_ref<const std::string&>());
  } catch (const std::runtime_error& error) {
    throw JsonLoadError(path, error.what());
  }
}

// A shown size must be the asset's: a different one would be ignored.
void CheckShownSize(const json& size, const std::string& path, size_t actual, const std::string& file) {
  const uint32_t shown = UInt32Of(size, path);
  if (shown != actual) {
    throw JsonLoadError(path, "says " + std::to_string(shown) + " bytes, but the file " + file + " has " +
                                  std::to_string(actual) + "; the size is shown from the file (leave it out)");
  }
}

// The bytes of a file value: from its "file", or none when only a size of 0 is shown.
void FileBytesOf(const json* file, const json* size, const std::string& path, const AssetReader& readAsset,
                 SharedBytes& data) {
  // With neither key present, `data` keeps what it had. A size alone is accepted only when it is
  // 0, since there is nowhere to take other bytes from.
  if (file) {
    data = AssetOf(readAsset, *file, Join(path, "file"));
    // Reading the name as a string cannot fail here: AssetOf has already refused a "file" that is
    // not a string.
    if (size) CheckShownSize(*size, Join(path, "size"), data.size(), file->get<std::string>());
  } else if (size) {
    const uint32_t bytes = UInt32Of(*size, Join(path, "size"));
    if (bytes != 0) {
      throw JsonLoadError(Join(path, "size"), "a " + std::to_string(bytes) +
                                                  "-byte file is named only by its size; give its \"file\" "
                                                  "(inspect --extract DIR writes them)");
    }
    data.clear();
  }
}

// A byte offset means nothing to someone editing JSON, so it is dropped: "bad tag at byte offset
// 0" becomes "bad tag". Only the exact ending built from the error's own offset is removed; other
// messages pass through unchanged.
std::string StripOffset(const LoadError& error) {
  std::string text = error.what();
  const std::string suffix = " at byte offset " + std::to_string(error.offset());
  if (text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
    text.resize(text.size() - suffix.size());
  }
  return text;
}

}  // namespace

// The root is a Flat frame, so its keys are looked up directly in the node and not under "fields".
// Frames hold plain pointers into `root`, which therefore has to outlive the archive.
JsonReadArchive::JsonReadArchive(const json& root, std::string rootPath, AssetReader readAsset, FieldRanges ranges)
    : readAsset_(std::move(readAsset)), ranges_(ranges) {
  Push(Kind::Flat, &ObjectOf(root, rootPath), std::move(rootPath));
}

// Needs an open frame, so it must not be called once Finish has closed the root.
const std::string& JsonReadArchive::Path() const { return stack_.back().path; }

// The lookup behind the archive's reads. `path` is set even when the result is null, so that a
// caller such as BeginObject can name what is missing.
const json* JsonReadArchive::Child(const char* name, bool top, std::string& path, bool shown) {
  Frame& frame = stack_.back();
  // List elements have no keys, so the name is ignored and each call moves on by one element.
  // Calling twice for one element would skip the next. Reading past the end, or from a list the
  // JSON leaves out, ends the load.
  if (frame.kind == Kind::List) {
    path = frame.path + "[" + std::to_string(frame.next) + "]";
    if (!frame.node || frame.next >= frame.node->size()) throw JsonLoadError(path, "the list ends early");
    return &(*frame.node)[frame.next++];
  }
  const std::string key = name ? name : "";
  const json* container = frame.node;
  // In an Object frame, plain fields sit under "fields" and only `top` values sit beside the tag;
  // a Flat frame keeps them all in the node itself. The two places have separate used sets, so the
  // same key in the wrong place is still caught by Pop.
  const bool field = frame.kind == Kind::Object && !top;
  // The key is recorded even when the JSON lacks it, because the sets also supply the known names
  // in Pop's messages. A field asked for again is not added to `stored` twice.
  const bool first = (field ? frame.usedFields : frame.used).insert(key).second;
  if (first && field && !shown) frame.stored.push_back(key);
  if (field) {
    path = Join(Join(frame.path, "fields"), key);
    if (container) container = Find(*container, "fields");
  } else {
    path = Join(frame.path, key);
  }
  return container ? Find(*container, key.c_str()) : nullptr;
}

void JsonReadArchive::Push(Kind kind, const json* node, std::string path) {
  // Checking "fields" once here lets Child and Pop treat it as an object without testing its type
  // again.
  if (node && kind == Kind::Object) {
    if (const json* fields = Find(*node, "fields")) ObjectOf(*fields, Join(path, "fields"));
  }
  stack_.push_back({kind, node, std::move(path), {}, {}, {}, 0});
}

// Closes the current frame after checking that its keys were all asked for. Lists have no keys,
// and a frame with a null node stands for something the JSON leaves out, so neither has anything
// to check.
void JsonReadArchive::Pop() {
  const Frame& frame = stack_.back();
  if (frame.node && frame.kind != Kind::List) {
    for (const auto& [key, value] : frame.node->items()) {
      // These three keys are read by BeginObject and the check below, not through Child, so they
      // never enter `used`. That is also why they are added by hand to the known names.
      if (frame.kind == Kind::Object && (key == "tag" || key == "version" || key == "fields")) continue;
      if (!frame.used.contains(key)) {
        std::vector<std::string> known(frame.used.begin(), frame.used.end());
        if (frame.kind == Kind::Object) known.insert(known.begin(), {"tag", "version", "fields"});
        throw JsonLoadError(Join(frame.path, key), "unknown key (known here: " + NameList(known) + ")");
      }
    }
    if (frame.kind == Kind::Object) {
      if (const json* fields = Find(*frame.node, "fields")) {
        for (const auto& [key, value] : fields->items()) {
          if (!frame.usedFields.contains(key)) {
            // Reading the tag cannot fail: BeginObject opens Object frames only after finding a
            // "tag" that is a string.
            const std::string tag = frame.node->at("tag").get<std::string>();
            throw JsonLoadError(Join(Join(frame.path, "fields"), key),
                                "unknown field (no field of " + tag + " has that name; its fields: " +
                                    NameList(frame.stored) + ")");
          }
        }
      }
    }
  }
  // Comes last because `frame` refers to the element being removed.
  stack_.pop_back();
}

// Frames still open above the root are dropped without a key check; only the root is checked.
// After a visit that closed what it opened, the root is the only frame left.
void JsonReadArchive::Finish() {
  while (stack_.size() > 1) stack_.pop_back();
  Pop();
}

// The single-value overloads share this pattern: a null child leaves `v` untouched, and a wrong
// type throws before `v` is assigned. Inside a list Child gives an element or throws, so an
// element never falls back to a default.
void JsonReadArchive::Value(const char* name, int32_t& v) {
  std::string path;
  if (const json* node = Child(name, false, path)) v = Int32Of(*node, path);
}

void JsonReadArchive::Value(const char* name, uint32_t& v) {
  std::string path;
  if (const json* node = Child(name, false, path)) v = UInt32Of(*node, path);
}

void JsonReadArchive::Value(const char* name, int64_t& v) {
  std::string path;
  if (const json* node = Child(name, false, path)) v = Int64Of(*node, path);
}

void JsonReadArchive::Value(const char* name, float& v) {
  std::string path;
  if (const json* node = Child(name, false, path)) v = FloatOf(*node, path);
}

void JsonReadArchive::Value(const char* name, bool& v) {
  std::string path;
  if (const json* node = Child(name, false, path)) v = BoolOf(*node, path);
}

void JsonReadArchive::Value(const char* name, Point& v) {
  std::string path;
  const json* node = Child(name, false, path);
  if (!node) return;
  // With a frame of its own the point's x and y are ordinary keys: one left out keeps its value,
  // and a stray "z" is refused by Pop.
  Push(Kind::Flat, &ObjectOf(*node, path), path);
  Value("x", v.x);
  Value("y", v.y);
  Pop();
}

void JsonReadArchive::Value(const char* name, ds_string& v) {
  std::string path;
  if (const json* node = Child(name, false, path)) v = StringOf(*node, path);
}

void JsonReadArchive::Value(const char* name, Guid& v) {
  std::string path;
  if (const json* node = Child(name, false, path)) v = GuidOf(*node, path);
}

void JsonReadArchive::Value(const char* name, FileData& v) {
  // A FileData named "" shows its path and size (and its file) in the enclosing node.
  const bool inPlace = name[0] == '\0';
  std::string path;
  if (!inPlace) {
    const json* node = Child(name, false, path);
    if (!node) return;
    Push(Kind::Flat, &ObjectOf(*node, path), path);
  }
  Value("path", v.path);
  std::string filePath, sizePath;
  const json* file = Child("file", false, filePath);
  const json* size = Child("size", false, sizePath);
  // Uses Path(), the current frame's path, because the local `path` stays empty when the value is
  // read in place.
  FileBytesOf(file, size, Path(), readAsset_, v.data);
  if (!inPlace) Pop();
}

void JsonReadArchive::Value(const char* name, ModuleFileData& v) {
  std::string path;
  const json* node = Child(name, false, path);
  if (!node) return;
  Push(Kind::Flat, &ObjectOf(*node, path), path);
  Value("number", v.number);
  Value("module", v.module);
  // The cast selects the FileData overload; without it this call would come back to the same
  // function. The empty name makes it read "path", "file" and "size" from the frame just opened,
  // beside "number" and "module".
  Value("", static_cast<FileData&>(v));
  Pop();
}

namespace {

// "#RRGGBB" as a colour value 0x00BBGGRR, or nothing when `text` is not of that form.
std::optional<uint32_t> ColourOfText(const std::string& text) {
  // Exactly six digits are needed, so a short form such as "#F80" is refused.
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  uint32_t rgb = 0;
  for (size_t i = 1; i < 7; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    rgb = rgb << 4 | static_cast<uint32_t>(digit);
  }
  // Swaps the red and blue bytes and leaves green in place: "#FF8000" is read as 0xFF8000 and
  // returned as 0x0080FF.
  return (rgb & 0xFF) << 16 | (rgb & 0xFF00) | rgb >> 16;
}

}  // namespace

void JsonReadArchive::Colour(const char* name, uint32_t& v) {
  std::string path;
  const json* node = Child(name, false, path);
  if (!node) return;
  if (node->is_string()) {
    const auto colour = ColourOfText(node->get_ref<const std::string&>());
    if (!colour) Wrong(path, "a colour \"#RRGGBB\" (or its number 0x00BBGGRR)", *node);
    v = *colour;
  } else {
    v = UInt32Of(*node, path);
  }
}

// A mapped value is shown from its stored value and never read: it must agree with it.
void JsonReadArchive::Mapped(const char* name, const char* suffix, double value) {
  // A list element has no key to carry a suffix, and calling Child here would use up the next
  // element.
  if (stack_.back().kind == Kind::List) return;
  std::string path;
  // Passing true for `shown` marks the key as used but keeps it out of the field names listed in
  // messages, since it cannot be set.
  const json* node = Child((std::string(name) + suffix).c_str(), false, path, true);
  if (!node) return;
  const float mapped = static_cast<float>(value);
  const json expected = FloatJson(mapped);
  if (node->is_number()) {
    const double given = node->get<double>();  // a float's decimal reads back as that float
    if (std::fabs(given) <= std::numeric_limits<float>::max() && static_cast<float>(given) == mapped) return;
  }
  throw JsonLoadError(path, "is " + node->dump() + ", but \"" + name + "\" gives " + expected.dump() +
                                ": it is shown from \"" + name + "\" and never read; change \"" + name +
                                "\" or leave this key out");
}

void JsonReadArchive::Ranged(const char* name, double value, const FieldRange& range) {
  if (ranges_ == FieldRanges::Keep || range.Holds(value)) return;
  const Frame& frame = stack_.back();
  std::string path;
  // The path is rebuilt here because another Child call would step the list on. The value has
  // already been read, so `next` points one past it: after element 2 is read, `next` is 3 and the
  // message names [2].
  if (frame.kind == Kind::List) {
    path = frame.path + "[" + std::to_string(frame.next == 0 ? 0 : frame.next - 1) + "]";
  } else {
    path = Join(frame.kind == Kind::Object ? Join(frame.path, "fields") : frame.path, name);
  }
  throw JsonLoadError(path, NumberText(value) + " is outside the field's range, " + NumberText(range.lo) + " to " +
                                NumberText(range.hi));
}

void JsonReadArchive::Name(const char* name, ds_string& v) { ReadName(name, v, false); }
void JsonReadArchive::Title(const char* name, ds_string& v) { ReadName(name, v, true); }

// The key with the suffix is read second, so it wins when both are present: the plain key holds
// only the part before the first U+0000, while the other holds the whole text. `top` is the only
// difference between a title, beside the tag, and a name, inside "fields".
void JsonReadArchive::ReadName(const char* name, ds_string& v, bool top) {
  std::string path;
  if (const json* node = Child(name, top, path)) v = StringOf(*node, path);
  if (const json* node = Child((std::string(name) + kStoredNameSuffix).c_str(), top, path, true)) {
    v = StringOf(*node, path);
  }
}

void JsonReadArchive::BeginMember(const char* name, const char*, uint32_t&, MemberPlace place) {
  std::string path;
  const json* node = Child(name, place == MemberPlace::Top, path);
  // A missing member still opens a frame, with a null node. The visit can then make its usual
  // calls, which find nothing and leave the defaults in place, and EndMember has a frame to close.
  Push(Kind::Flat, node ? &ObjectOf(*node, path) : nullptr, path);
}

void JsonReadArchive::BeginObject(const char* name, ds_string& tag, uint32_t& version, uint32_t) {
  std::string path;
  const json* node = Child(name, true, path);
  // Unlike a member, an object cannot be left out, because the caller gets its tag from here.
  if (!node) throw JsonLoadError(path, "missing object (it needs at least its \"tag\")");
  ObjectOf(*node, path);
  const json* tagNode = Find(*node, "tag");
  if (!tagNode) throw JsonLoadError(path, "the object has no \"tag\"");
  tag = StringOf(*tagNode, Join(path, "tag"));
  // Fields are read in the newest layout whatever version is shown.
  const json* versionNode = Find(*node, "version");
  version = versionNode ? UInt32Of(*versionNode, Join(path, "version")) : 0;
  Push(Kind::Object, node, path);
}

void JsonReadArchive::BeginList(const char* name, uint32_t& count, ListKind kind) {
  std::string path;
  // Lists of objects are looked up beside the tag; the other kinds of list are ordinary fields.
  const json* node = Child(name, kind == ListKind::Objects, path);
  if (node) ArrayOf(*node, path);
  if (node && node->size() > std::numeric_limits<uint32_t>::max()) throw JsonLoadError(path, "too many elements");
  count = node ? static_cast<uint32_t>(node->size()) : 0;  // a missing list is empty
  // A missing list also gets a frame, so that EndList has one to close. With a count of 0 the
  // caller has no elements to ask for.
  Push(Kind::List, node, path);
}

void JsonReadArchive::BeginRecord(const char* name) {
  std::string path;
  const json* node = Child(name, false, path);
  Push(Kind::Flat, node ? &ObjectOf(*node, path) : nullptr, path);
}

namespace {

FileLinkValue LinkOf(const json& entry, const std::string& path) {
  FileLinkValue link;
  if (const json* p = Find(entry, "path")) link.path = StringOf(*p, Join(path, "path"));
  if (const json* k = Find(entry, "key")) link.key = Int64Of(*k, Join(path, "key"));
  return link;
}

// The records of a resource entry: from "files" (asset names, or objects that also give
// the record's path, number and module), or, in the form inspect prints, from "sizes"
// when every record is empty.
FileRecords RecordsOf(const json& entry, const std::string& path, const FileLinkValue& link,
                      const AssetReader& readAsset) {
  FileRecords records;
  const json* frames = Find(entry, "frames");  // shown only
  // Only the type is checked here; the count is compared further down, once the records are known.
  if (frames) UInt32Of(*frames, Join(path, "frames"));
  const json* files = Find(entry, "files");
  const json* sizes = Find(entry, "sizes");
  if (sizes) {
    const std::string sizesPath = Join(path, "sizes");
    // Sizes are checked before any asset is read. ArrayOf stands in the loop condition so that it
    // runs at least once, even for a node with no elements.
    for (size_t i = 0; i < ArrayOf(*sizes, sizesPath).size(); ++i) {
      UInt32Of((*sizes)[i], sizesPath + "[" + std::to_string(i) + "]");
    }
  }
  if (files) {
    const std::string filesPath = Join(path, "files");
    ArrayOf(*files, filesPath);
    for (size_t i = 0; i < files->size(); ++i) {
      const json& element = (*files)[i];
      const std::string at = filesPath + "[" + std::to_string(i) + "]";
      ModuleFileData record;
      record.path = link.path;  // a file from disk keeps the path it was taken from
      if (element.is_string()) {
        record.data = AssetOf(readAsset, element, at);
      } else {
        if (!element.is_object()) Wrong(at, "the name of an asset file, or an object with its \"file\"", element);
        CheckKeys(element, at, {"file", "size", "path", "number", "module"});
        if (const json* p = Find(element, "path")) record.path = StringOf(*p, Join(at, "path"));
        if (const json* n = Find(element, "number")) record.number = Int32Of(*n, Join(at, "number"));
        if (const json* m = Find(element, "module")) record.module = StringOf(*m, Join(at, "module"));
        // An element with neither "file" nor "size" gives a record without bytes that still keeps
        // its path, number and module.
        FileBytesOf(Find(element, "file"), Find(element, "size"), at, readAsset, record.data);
      }
      records.push_back(std::move(record));
    }
  } else if (sizes) {
    // Without "files" the sizes only tell how many empty records there are: [0, 0] gives two, both
    // with the link's path, and a size other than 0 is refused.
    for (size_t i = 0; i < sizes->size(); ++i) {
      const std::string at = Join(path, "sizes") + "[" + std::to_string(i) + "]";
      const uint32_t size = UInt32Of((*sizes)[i], at);
      if (size != 0) {
        throw JsonLoadError(at, "a " + std::to_string(size) +
                                    "-byte file is named only by its size; give the entry's \"files\" "
                                    "(inspect --extract DIR writes them)");
      }
      ModuleFileData record;
      record.path = link.path;
      records.push_back(std::move(record));
    }
  }
  // Both are shown from the records; a count or size that differs would be ignored.
  if (frames && UInt32Of(*frames, Join(path, "frames")) != records.size()) {
    throw JsonLoadError(Join(path, "frames"), "says " + frames->dump() + ", but the entry has " +
                                                  std::to_string(records.size()) +
                                                  " files; the count is shown from them (leave it out)");
  }
  if (sizes && files) {
    // Has to come before the loop below, which uses one index for the sizes, the files and the
    // records.
    if (sizes->size() != records.size()) {
      throw JsonLoadError(Join(path, "sizes"), "lists " + std::to_string(sizes->size()) + " sizes for " +
                                                   std::to_string(records.size()) +
                                                   " files; the sizes are shown from them (leave them out)");
    }
    for (size_t i = 0; i < sizes->size(); ++i) {
      const json& file = (*files)[i];
      // The name is only for the message. An element without a "file" shows as "(none)", which
      // happens when an empty record is given a size other than 0.
      const std::string name = file.is_string() ? file.get<std::string>() : file.value("file", std::string("(none)"));
      const std::string at = Join(path, "sizes") + "[" + std::to_string(i) + "]";
      CheckShownSize((*sizes)[i], at, records[i].data.size(), name);
    }
  }
  return records;
}

// A missing list counts as having no entries. `visit` gets an entry already known to be an object,
// with its path, such as "resources.images[0]".
template <class F>
void ForEachEntry(const json& resources, const char* key, const std::string& path, F visit) {
  const json* list = Find(resources, key);
  if (!list) return;
  const std::string listPath = Join(path, key);
  ArrayOf(*list, listPath);
  for (size_t i = 0; i < list->size(); ++i) {
    const std::string at = listPath + "[" + std::to_string(i) + "]";
    visit(ObjectOf((*list)[i], at), at);
  }
}

void ResourcesFromJson(const json& node, const std::string& path, const AssetReader& readAsset,
                       DS_DocResManager& table) {
  ObjectOf(node, path);
  CheckKeys(node, path, {"version", "images", "frameDurations", "otherFiles", "brushPictures"});
  // The writer always writes the newest layout; the version is shown only.
  if (const json* version = Find(node, "version")) UInt32Of(*version, Join(path, "version"));
  auto duplicate = [](const std::string& at) {
    throw JsonLoadError(at, "a second entry for the same link (path and key)");
  };
  ForEachEntry(node, "images", path, [&](const json& entry, const std::string& at) {
    CheckKeys(entry, at, {"path", "key", "frames", "sizes", "files"});
    FileLinkValue link = LinkOf(entry, at);
    // The records take their default path from the link, so they are read before the link is moved
    // into the table.
    FileRecords records = RecordsOf(entry, at, link, readAsset);
    // emplace does not replace an existing entry, so a repeated link is reported instead of one
    // entry silently winning. The other tables are filled the same way.
    if (!table.imageFiles.emplace(std::move(link), std::move(records)).second) duplicate(at);
  });
  ForEachEntry(node, "frameDurations", path, [&](const json& entry, const std::string& at) {
    CheckKeys(entry, at, {"path", "key", "durations"});
    FileLinkValue link = LinkOf(entry, at);
    std::vector<float> durations;
    // An entry without "durations" is kept, with an empty list.
    if (const json* list = Find(entry, "durations")) {
      const std::string listPath = Join(at, "durations");
      ArrayOf(*list, listPath);
      for (size_t i = 0; i < list->size(); ++i) {
        durations.push_back(FloatOf((*list)[i], listPath + "[" + std::to_string(i) + "]"));
      }
    }
    if (!table.frameDurations.emplace(std::move(link), std::move(durations)).second) duplicate(at);
  });
  ForEachEntry(node, "otherFiles", path, [&](const json& entry, const std::string& at) {
    CheckKeys(entry, at, {"path", "key", "sizes", "files"});
    FileLinkValue link = LinkOf(entry, at);
    FileRecords records = RecordsOf(entry, at, link, readAsset);
    if (!table.otherFiles.emplace(std::move(link), std::move(records)).second) duplicate(at);
  });
  ForEachEntry(node, "brushPictures", path, [&](const json& entry, const std::string& at) {
    CheckKeys(entry, at, {"guid", "name", "nameStored", "flag", "path", "size", "file"});
    const json* guidNode = Find(entry, "guid");
    // The GUID is the key of the table, so it has no default to fall back on.
    if (!guidNode) throw JsonLoadError(at, "a brush picture needs its \"guid\"");
    const Guid guid = GuidOf(*guidNode, Join(at, "guid"));
    BrushPicture picture;
    if (const json* n = Find(entry, "name")) picture.name = StringOf(*n, Join(at, "name"));
    // Read after "name" so that the full stored text replaces the shortened one, as ReadName does
    // in the archive.
    if (const json* n = Find(entry, "nameStored")) picture.name = StringOf(*n, Join(at, "nameStored"));
    if (const json* f = Find(entry, "flag")) picture.flag = BoolOf(*f, Join(at, "flag"));
    const json* file = Find(entry, "file");
    if (const json* p = Find(entry, "path")) {
      picture.file.path = StringOf(*p, Join(at, "path"));
    } else if (file && file->is_string()) {
      picture.file.path = FromUtf8(file->get_ref<const std::string&>());
    }
    FileBytesOf(file, Find(entry, "size"), at, readAsset, picture.file.data);
    if (!table.brushPictures.emplace(guid, std::move(picture)).second) {
      throw JsonLoadError(at, "a second brush picture with the same GUID");
    }
  });
  // As a binary load fills it: the pictures, then other files not already there.
  table.fileStore.clear();
  // Images go in first, so a link found in both tables keeps its image frames: try_emplace leaves
  // an existing entry alone.
  for (const auto& [link, frames] : table.imageFiles) table.fileStore[link] = frames;
  for (const auto& [link, records] : table.otherFiles) table.fileStore.try_emplace(link, records);
}

}  // namespace

Document DocumentFromJson(const json& root, const AssetReader& readAsset, FieldRanges ranges) {
  ObjectOf(root, "(the whole scene)");
  // The empty path makes an unknown top-level key appear under its bare name.
  CheckKeys(root, "", {"header", "headerStored", "show", "resources"});
  Document document;
  if (const json* header = Find(root, "header")) document.header = StringOf(*header, "header");
  if (const json* header = Find(root, "headerStored")) document.header = StringOf(*header, "headerStored");
  if (const json* show = Find(root, "show")) {
    JsonReadArchive archive(*show, "show", readAsset, ranges);
    try {
      // The visit is given the current version because the JSON is read in the newest layout,
      // whatever version it shows.
      document.show->Visit(archive, document.show->CurrentVersion());
      archive.Finish();
    } catch (const LoadError& error) {
      throw JsonLoadError(archive.Path(), StripOffset(error));
    }
  }
  // Without "resources" the document keeps the resource tables it was constructed with.
  if (const json* resources = Find(root, "resources")) {
    ResourcesFromJson(*resources, "resources", readAsset, *document.resources);
  }
  return document;
}

}  // namespace saverloom
