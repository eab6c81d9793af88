// The JSON view of document objects: every field by name, mapped values beside
// the stored ones. `inspect` prints it.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "document/archive.h"

namespace saverloom {

struct Document;

// Writes out an embedded file for `inspect --extract` and returns the name to show as
// its "file" (relative to the folder `pack` reads assets from). `group` says where the
// file sits ("images", "otherFiles", "brushPictures", "objects"); `origin` is the path
// the document gives for it. Throws std::runtime_error when the file cannot be written.
using FileNamer = std::function<std::string(const std::string& group, const ds_string& origin,
                                            std::span<const uint8_t> data)>;

// A name shows as the program reads it, up to its first U+0000; when the stored text goes on
// after one, the whole of it is shown beside, under the name's key with this suffix
// ("nameStored"), and pack writes that back.
inline constexpr const char* kStoredNameSuffix = "Stored";

class JsonWriteArchive final : public Archive {
 public:
  // Values go straight into `root` until an object opens.
  JsonWriteArchive();
  nlohmann::ordered_json Take();
  // With a namer, every non-empty file value also shows the "file" it was written to.
  void SetFileNamer(FileNamer namer) { namer_ = std::move(namer); }

  bool Loading() const override { return false; }
  void Value(const char* name, int32_t& v) override { Put(name, v); }
  void Value(const char* name, uint32_t& v) override { Put(name, v); }
  void Value(const char* name, int64_t& v) override { Put(name, v); }
  void Value(const char* name, float& v) override;
  void Value(const char* name, bool& v) override { Put(name, v); }
  void Value(const char* name, Point& v) override;
  void Value(const char* name, ds_string& v) override;
  void Value(const char* name, Guid& v) override;
  void Value(const char* name, FileData& v) override;
  void Value(const char* name, ModuleFileData& v) override;
  using Archive::Value;
  void Mapped(const char* name, const char* suffix, double value) override;
  void Name(const char* name, ds_string& v) override;
  void Title(const char* name, ds_string& v) override;
  void BeginBase(const char*, uint32_t&) override {}
  void BeginMember(const char* name, const char* tag, uint32_t& version, MemberPlace place) override;
  void EndMember() override;
  void BeginObject(const char* name, ds_string& tag, uint32_t& version, uint32_t shownVersion) override;
  void EndObject() override;
  void BeginList(const char* name, uint32_t& count, ListKind kind) override;
  void EndList() override;
  void BeginRecord(const char* name) override;
  void EndRecord() override;

 private:
  void PutName(const char* name, const ds_string& v, bool top);
  enum class Kind { Object, Flat, List };
  struct Frame {
    Kind kind;
    std::string name;
    bool top = false;  // shown beside the tag rather than among the fields
    nlohmann::ordered_json node;
  };
  void Put(const char* name, nlohmann::ordered_json value, bool top = false);
  void Push(Kind kind, const char* name, bool top, nlohmann::ordered_json node);
  void Pop();
  std::vector<Frame> stack_;
  FileNamer namer_;
};

// The whole document in the fixed skeleton `inspect` prints. With a namer, the
// embedded files are written out and named too ("file" in file values, "files" in
// resource entries, with the record details and brush flags `pack` needs), so that
// `pack` gives back the same bytes.
nlohmann::ordered_json DocumentToJson(Document& document, const FileNamer& namer = {});

// The shortest decimal that reads back as the same float.
double FloatForJson(float v);
// A float as the JSON view shows it: that decimal, or "NaN", "Infinity", "-Infinity"
// for the values JSON has no number for.
nlohmann::ordered_json FloatJson(float v);

}  // namespace saverloom
