// The base of every document object and the helpers class visits are built from.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "document/archive.h"

namespace saverloom {

class DS_IOF_Item {
 public:
  virtual ~DS_IOF_Item() = default;
  // The class tag the document names this class by.
  virtual const char* Tag() const = 0;
  // The newest body layout; the writer always writes it.
  virtual uint32_t CurrentVersion() const = 0;
  // Visits the fields in stream order, ending with the base-class parts.
  virtual void Visit(Archive& archive, uint32_t version) = 0;
  // Writes the whole frame (tag, version, fields) in the newest layout.
  bool Save(DS_IOF_Virtual& out);

  // The version the object was read with, shown by `inspect`; wasRead is false for
  // objects made in memory.
  uint32_t loadedVersion = 0;
  bool wasRead = false;
  uint32_t ShownVersion() const { return wasRead ? loadedVersion : CurrentVersion(); }
};

// Declares the tag a document class is stored under (files keep it whatever the C++ class is
// called), its newest version and its field visit.
#define SL_DOCUMENT_CLASS(Tag_, Version)                                                     \
 public:                                                                                     \
  static constexpr const char* kTag = Tag_;                                                  \
  static constexpr uint32_t kVersion = Version;                                              \
  const char* Tag() const override { return kTag; }                                          \
  uint32_t CurrentVersion() const override { return kVersion; }                              \
  void Visit(::saverloom::Archive& archive, uint32_t version) override {                     \
    VisitFields(archive, version);                                                           \
  }                                                                                          \
  void VisitFields(::saverloom::Archive& archive, uint32_t version)

// The base-class part of `self`: frame B::kTag, then B's own fields.
template <class B, class D>
void VisitBase(Archive& archive, D& self) {
  uint32_t version = B::kVersion;
  archive.BeginBase(B::kTag, version);
  self.B::VisitFields(archive, version);
  archive.EndBase();
}

// A member object at a fixed place; its tag is written but not examined on reading.
template <class M>
void VisitMember(Archive& archive, const char* name, M& member,
                 MemberPlace place = MemberPlace::Fields) {
  uint32_t version = member.CurrentVersion();
  archive.BeginMember(name, member.Tag(), version, place);
  if (archive.Loading()) {
    member.loadedVersion = version;
    member.wasRead = true;
  }
  member.Visit(archive, version);
  archive.EndMember();
}

// A counted list of records, each visited by `visit(archive, element)`.
template <class T, class F>
void VisitRecords(Archive& archive, const char* name, std::vector<T>& list, F visit) {
  uint32_t count = static_cast<uint32_t>(list.size());
  archive.BeginList(name, count, ListKind::Records);
  if (archive.Loading()) {
    list.clear();  // grown one element at a time: a hostile count cannot allocate ahead
    for (uint32_t i = 0; i < count; ++i) {
      T element{};
      archive.BeginRecord(nullptr);
      visit(archive, element);
      archive.EndRecord();
      list.push_back(std::move(element));
    }
  } else {
    for (T& element : list) {
      archive.BeginRecord(nullptr);
      visit(archive, element);
      archive.EndRecord();
    }
  }
  archive.EndList();
}

}  // namespace saverloom
