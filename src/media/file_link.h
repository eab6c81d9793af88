// File links: parameters that name a file by (path, key). Scene objects never
// open files themselves; they ask the resource table for what a link names.
#pragma once

#include "document/archive.h"
#include "params/media_param.h"

namespace saverloom {

class DS_FileLink3 : public MediaParam {
 public:
  DS_FileLink3() = default;
  DS_FileLink3(ds_string path, int64_t key) : value{std::move(path), key} {}
  const ds_string& path() const { return value.path; }
  int64_t key() const { return value.key; }
  bool empty() const { return value.path.empty() && value.key == 0; }
  void Set(const FileLinkValue& v) {
    value = v;
    NotifyChanged();
  }

  FileLinkValue value;
};

class DS_ImageFileLink : public DS_FileLink3 {
 public:
  using DS_FileLink3::DS_FileLink3;
};
class DS_HLSLEffectFile : public DS_FileLink3 {
 public:
  using DS_FileLink3::DS_FileLink3;
};
class DS_MeshFile : public DS_FileLink3 {
 public:
  using DS_FileLink3::DS_FileLink3;
};

// A link read and set: watchers hear of a changed link.
inline void LinkField(Archive& archive, const char* name, DS_FileLink3& link) {
  if (archive.Loading()) {
    FileLinkValue v = link.value;
    archive.Value(name, v);
    if (v != link.value) link.Set(v);
  } else {
    archive.Value(name, link.value);
  }
}

}  // namespace saverloom
