// The JSON view of document objects: every field by name, mapped values beside
// the stored ones. `inspect` prints it.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "document/archive.h"

namespace saverloom {

struct Document;

class JsonWriteArchive final : public Archive {
 public:
  // Values go straight into `root` until an object opens.
  JsonWriteArchive();
  nlohmann::ordered_json Take();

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
};

// The whole document in the fixed skeleton `inspect` prints.
nlohmann::ordered_json DocumentToJson(Document& document);

// The shortest decimal that reads back as the same float.
double FloatForJson(float v);

}  // namespace saverloom
