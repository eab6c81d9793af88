// One field list per class, four archives. Every document class declares its
// stream layout once, as a visit over its fields in stream order (with its
// version conditions); the binary reader, the binary writer and the JSON views
// all walk that same visit.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/stream.h"
#include "document/wide_string.h"

namespace saverloom {

// A file link's stored value: the pair (path, key) that identifies a file.
struct FileLinkValue {
  ds_string path;
  int64_t key = 0;
  auto operator<=>(const FileLinkValue&) const = default;
  bool operator==(const FileLinkValue&) const = default;
};

// The values a field may hold, both ends included.
struct FieldRange {
  double lo;
  double hi;
  bool Holds(double v) const { return v >= lo && v <= hi; }
};
// A percentage.
inline constexpr FieldRange kPercentRange{0, 100};

enum class ListKind { Objects, Records };
enum class MemberPlace { Fields, Top };  // where a member object shows in the JSON view

class Archive {
 public:
  virtual ~Archive() = default;
  // True for the archives that fill objects (binary reader, JSON load).
  virtual bool Loading() const = 0;

  virtual void Value(const char* name, int32_t& v) = 0;
  virtual void Value(const char* name, uint32_t& v) = 0;
  virtual void Value(const char* name, int64_t& v) = 0;
  virtual void Value(const char* name, float& v) = 0;
  virtual void Value(const char* name, bool& v) = 0;
  virtual void Value(const char* name, Point& v) = 0;
  virtual void Value(const char* name, ds_string& v) = 0;
  virtual void Value(const char* name, Guid& v) = 0;
  // A FileData named "" shows its path and size in the enclosing record.
  virtual void Value(const char* name, FileData& v) = 0;
  virtual void Value(const char* name, ModuleFileData& v) = 0;
  void Value(const char* name, FileLinkValue& v);

  // A colour, 0x00BBGGRR (red in the low byte).
  virtual void Colour(const char* name, uint32_t& v) { Value(name, v); }
  // A value derived from the stored one (seconds beside hundredths, an alpha
  // byte beside a transparency): shown by the JSON dump, never stored.
  virtual void Mapped(const char* /*name*/, const char* /*suffix*/, double /*value*/) {}
  // The value just visited of the field `name`, which may hold only `range`: the JSON load
  // (pack) refuses another with the field's path and the range; the player takes what it reads.
  virtual void Ranged(const char* /*name*/, double /*value*/, const FieldRange& /*range*/) {}
  // A name: a string nothing plays from, kept whole (see DS_IOF_Virtual::ReadName).
  virtual void Name(const char* name, ds_string& v) { Value(name, v); }
  // A name that the JSON view shows beside the tag rather than among the fields.
  virtual void Title(const char* name, ds_string& v) { Name(name, v); }

  // A base-class part: its tag and version, then the base's own fields.
  virtual void BeginBase(const char* tag, uint32_t& version) = 0;
  virtual void EndBase() {}
  // An object read at a fixed place without the registry (time line, camera, audio file).
  virtual void BeginMember(const char* name, const char* tag, uint32_t& version, MemberPlace place) = 0;
  virtual void EndMember() {}
  // A polymorphic object. Loading: fills tag and version from the input.
  // Saving: writes them; `shownVersion` is the version it was read with, for the views.
  virtual void BeginObject(const char* name, ds_string& tag, uint32_t& version, uint32_t shownVersion) = 0;
  virtual void EndObject() {}
  // A counted list. Loading: fills count; saving: writes it.
  virtual void BeginList(const char* name, uint32_t& count, ListKind kind) = 0;
  virtual void EndList() {}
  // A group of values with no frame of its own (a list element, a file link).
  virtual void BeginRecord(const char* /*name*/) {}
  virtual void EndRecord() {}

  // True when objects are filled in their newest layout whatever version they
  // name (the JSON load: its fields are the newest ones, already converted).
  virtual bool ReadsNewestLayout() const { return false; }
  // Byte offset for error messages (0 where it has no meaning).
  virtual size_t Offset() const { return 0; }
  // Ends the load with a LoadError that says where.
  [[noreturn]] void Fail(const std::string& what) const;
};

// Reads a document stream through the visits.
class BinaryReadArchive final : public Archive {
 public:
  explicit BinaryReadArchive(DS_IOF_Virtual& in) : in_(in) {}
  bool Loading() const override { return true; }
  void Value(const char*, int32_t& v) override { in_.ReadInt(v); }
  void Value(const char*, uint32_t& v) override { in_.ReadUInt(v); }
  void Value(const char*, int64_t& v) override { in_.ReadInt64(v); }
  // A NaN or infinite stored float leaves the field at its default.
  void Value(const char*, float& v) override {
    float stored = 0.0f;
    in_.ReadFloat(stored);
    if (std::isfinite(stored)) v = stored;
  }
  void Value(const char*, bool& v) override { in_.ReadBool(v); }
  void Value(const char*, Point& v) override { in_.ReadIntPair(v); }
  // Document fields read into fresh values: an empty stored string reads as empty.
  void Value(const char*, ds_string& v) override { v = Fresh<ds_string>(&DS_IOF_Virtual::ReadString); }
  void Name(const char*, ds_string& v) override { v = Fresh<ds_string>(&DS_IOF_Virtual::ReadName); }
  void Value(const char*, Guid& v) override { in_.ReadGuid(v); }
  void Value(const char*, FileData& v) override { v = Fresh<FileData>(&DS_IOF_Virtual::ReadFileData); }
  void Value(const char*, ModuleFileData& v) override {
    v = Fresh<ModuleFileData>(&DS_IOF_Virtual::ReadModuleFileData);
  }
  using Archive::Value;
  void BeginBase(const char* tag, uint32_t& version) override;
  void BeginMember(const char* name, const char* tag, uint32_t& version, MemberPlace place) override;
  void BeginObject(const char* name, ds_string& tag, uint32_t& version, uint32_t shownVersion) override;
  void BeginList(const char* name, uint32_t& count, ListKind kind) override;
  size_t Offset() const override { return in_.Offset(); }

 private:
  void Frame(uint32_t& version);
  template <class T>
  T Fresh(DS_IOF_Virtual& (DS_IOF_Virtual::*read)(T&)) {
    T value{};
    (in_.*read)(value);
    return value;
  }
  DS_IOF_Virtual& in_;
};

// Writes the newest layout of every visited object.
class BinaryWriteArchive final : public Archive {
 public:
  explicit BinaryWriteArchive(DS_IOF_Virtual& out) : out_(out) {}
  bool Loading() const override { return false; }
  void Value(const char*, int32_t& v) override { out_.WriteInt(v); }
  void Value(const char*, uint32_t& v) override { out_.WriteUInt(v); }
  void Value(const char*, int64_t& v) override { out_.WriteInt64(v); }
  void Value(const char*, float& v) override { out_.WriteFloat(v); }
  void Value(const char*, bool& v) override { out_.WriteBool(v); }
  void Value(const char*, Point& v) override { out_.WriteIntPair(v); }
  void Value(const char*, ds_string& v) override { out_.WriteString(v); }
  void Value(const char*, Guid& v) override { out_.WriteGuid(v); }
  void Value(const char*, FileData& v) override { out_.WriteFileData(v); }
  void Value(const char*, ModuleFileData& v) override { out_.WriteModuleFileData(v); }
  using Archive::Value;
  void BeginBase(const char* tag, uint32_t& version) override;
  void BeginMember(const char* name, const char* tag, uint32_t& version, MemberPlace place) override;
  void BeginObject(const char* name, ds_string& tag, uint32_t& version, uint32_t shownVersion) override;
  void BeginList(const char* name, uint32_t& count, ListKind kind) override;
  size_t Offset() const override { return out_.Offset(); }

 private:
  void Frame(const char* tag, uint32_t version);
  DS_IOF_Virtual& out_;
};

}  // namespace saverloom
