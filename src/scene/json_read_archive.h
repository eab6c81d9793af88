// The JSON load: fills document objects from the JSON view that `inspect`
// prints (and that `pack` reads), walking the same field visits. Values sit in
// "fields", titles, member objects shown at the top and object lists beside
// "tag"; mapped values are shown only: one that does not match what its stored
// value maps to is refused, since it would be ignored. A key the JSON leaves out
// keeps the constructor's default; a key of the wrong type, a key no visit asks
// for, or an unknown tag ends the load with a message naming the JSON path.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/archive.h"

namespace saverloom {

struct Document;

class JsonLoadError : public std::runtime_error {
 public:
  JsonLoadError(const std::string& path, const std::string& what)
      : std::runtime_error(path.empty() ? what : path + ": " + what) {}
};

// What the load does with a value outside its field's range: refuses it (pack), or keeps it
// as another tool may have written it (for tests of how the player copes).
enum class FieldRanges { Refuse, Keep };

// Supplies the bytes of an asset file named by a "file" key. Throws
// std::runtime_error (with a message saying why) when it cannot.
using AssetReader = std::function<std::vector<uint8_t>(const std::string& file)>;

class JsonReadArchive final : public Archive {
 public:
  // `root` is the node the top-level visit reads from; `rootPath` names it in messages.
  JsonReadArchive(const nlohmann::ordered_json& root, std::string rootPath, AssetReader readAsset,
                  FieldRanges ranges = FieldRanges::Refuse);

  bool Loading() const override { return true; }
  bool ReadsNewestLayout() const override { return true; }
  void Value(const char* name, int32_t& v) override;
  void Value(const char* name, uint32_t& v) override;
  void Value(const char* name, int64_t& v) override;
  void Value(const char* name, float& v) override;
  void Value(const char* name, bool& v) override;
  void Value(const char* name, Point& v) override;
  void Value(const char* name, ds_string& v) override;
  void Value(const char* name, Guid& v) override;
  void Value(const char* name, FileData& v) override;
  void Value(const char* name, ModuleFileData& v) override;
  using Archive::Value;
  void Colour(const char* name, uint32_t& v) override;
  void Mapped(const char* name, const char* suffix, double value) override;
  void Ranged(const char* name, double value, const FieldRange& range) override;
  void Name(const char* name, ds_string& v) override;
  void Title(const char* name, ds_string& v) override;
  void BeginBase(const char*, uint32_t&) override {}
  void BeginMember(const char* name, const char* tag, uint32_t& version, MemberPlace place) override;
  void EndMember() override { Pop(); }
  void BeginObject(const char* name, ds_string& tag, uint32_t& version, uint32_t shownVersion) override;
  void EndObject() override { Pop(); }
  void BeginList(const char* name, uint32_t& count, ListKind kind) override;
  void EndList() override { Pop(); }
  void BeginRecord(const char* name) override;
  void EndRecord() override { Pop(); }

  // Checks the root for keys no visit asked for.
  void Finish();
  // The JSON path of the node being read, for messages.
  const std::string& Path() const;

 private:
  void ReadName(const char* name, ds_string& v, bool top);
  enum class Kind { Object, Flat, List };
  struct Frame {
    Kind kind;
    const nlohmann::ordered_json* node;  // null for a member or record the JSON leaves out
    std::string path;
    std::set<std::string> used;        // keys beside the tag, or of a flat node
    std::set<std::string> usedFields;  // keys inside an object's "fields"
    std::vector<std::string> stored;   // the stored keys asked for, in visit order, for messages
    size_t next = 0;                   // next element of a list
  };
  // The child `name` of the current node (the next element in a list), or null
  // when it is missing; marks it as used and sets `path` to its JSON path. A shown
  // key (a mapped value) is not named among the stored ones in messages.
  const nlohmann::ordered_json* Child(const char* name, bool top, std::string& path, bool shown = false);
  void Push(Kind kind, const nlohmann::ordered_json* node, std::string path);
  void Pop();
  std::vector<Frame> stack_;
  AssetReader readAsset_;
  FieldRanges ranges_;
};

// Builds a whole document from the JSON `inspect` prints, where resource entries
// and file values may name asset files ("files", "file") read through `readAsset`.
// Throws JsonLoadError.
Document DocumentFromJson(const nlohmann::ordered_json& root, const AssetReader& readAsset,
                          FieldRanges ranges = FieldRanges::Refuse);

}  // namespace saverloom
