// The class registries: one per place in the document where the class is not
// fixed (image layers, slides, effect descriptions), keyed by the document's tag.
// A family registers each class with one line at the end of its file.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/document_object.h"
#include "document/load_error.h"
#include "document/wide_string.h"

namespace saverloom {

template <class Base>
class ClassRegistry {
 public:
  using Factory = std::unique_ptr<Base> (*)();

  // Created on first use, so registrations from any translation unit are safe.
  static ClassRegistry& Instance() {
    static ClassRegistry registry;
    return registry;
  }
  void Register(const ds_string& tag, Factory factory) { entries_[tag] = factory; }
  // Exact, case-sensitive match; no entry for tags of other registries.
  Factory Find(std::u16string_view tag) const {
    auto it = entries_.find(ds_string(tag));
    return it == entries_.end() ? nullptr : it->second;
  }
  std::vector<ds_string> Tags() const {
    std::vector<ds_string> tags;
    for (const auto& [tag, factory] : entries_) tags.push_back(tag);
    return tags;
  }

 private:
  std::map<ds_string, Factory> entries_;
};

// Registers Class in the registry of Base under the tag its SL_DOCUMENT_CLASS names.
#define SL_REGISTER_CLASS(Base, Class)                                                     \
  namespace {                                                                              \
  [[maybe_unused]] const bool kRegistered_##Class = (::saverloom::ClassRegistry<Base>::Instance().Register( \
      ::saverloom::FromUtf8(Class::kTag), []() -> std::unique_ptr<Base> { return std::make_unique<Class>(); }), true); \
  }

// One framed object read through Base's registry. An unknown tag ends the load.
template <class Base>
void VisitObject(Archive& archive, const char* name, std::unique_ptr<Base>& object) {
  if (archive.Loading()) {
    const size_t at = archive.Offset();
    ds_string tag;
    uint32_t version = 0;
    archive.BeginObject(name, tag, version, 0);
    auto factory = ClassRegistry<Base>::Instance().Find(tag);
    if (!factory) {
      throw LoadError("unknown class tag \"" + ToUtf8(tag) + "\" where a " + Base::kTag +
                          " was expected",
                      at);
    }
    object = factory();
    object->loadedVersion = version;
    object->wasRead = true;
    if (archive.ReadsNewestLayout()) version = object->CurrentVersion();
    object->Visit(archive, version);
  } else {
    if (!object) throw std::logic_error(std::string("saving an empty ") + Base::kTag);
    ds_string tag = FromUtf8(object->Tag());
    uint32_t version = object->CurrentVersion();
    archive.BeginObject(name, tag, version, object->ShownVersion());
    object->Visit(archive, version);
  }
  archive.EndObject();
}

template <class Base>
void VisitObjectList(Archive& archive, const char* name, std::vector<std::unique_ptr<Base>>& list) {
  uint32_t count = static_cast<uint32_t>(list.size());
  archive.BeginList(name, count, ListKind::Objects);
  if (archive.Loading()) {
    list.clear();
    for (uint32_t i = 0; i < count; ++i) {
      std::unique_ptr<Base> object;
      VisitObject(archive, nullptr, object);
      list.push_back(std::move(object));
    }
  } else {
    for (auto& object : list) VisitObject(archive, nullptr, object);
  }
  archive.EndList();
}

}  // namespace saverloom
