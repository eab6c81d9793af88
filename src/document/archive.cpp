/*
 * The binary reader and writer mirror each other: a base, member or object opens with its tag
 * string and then its version, a list with its bare count. Nothing marks an end, so a visit must
 * read exactly the fields that were stored, or everything after them is misread.
 */
#include "document/archive.h"

#include "document/load_error.h"

namespace saverloom {

// The binary archives keep the do-nothing record calls, so there a link is just its path followed
// by its key.
void Archive::Value(const char* name, FileLinkValue& v) {
  BeginRecord(name);
  Value("path", v.path);
  Value("key", v.key);
  EndRecord();
}

void Archive::Fail(const std::string& what) const { throw LoadError(what, Offset()); }

void BinaryReadArchive::Frame(uint32_t& version) {
  // The string must still be read, since the version lies behind it.
  ds_string tag;  // fixed-place frames: the tag is not examined
  in_.ReadString(tag);
  in_.ReadULong(version);
}

void BinaryReadArchive::BeginBase(const char*, uint32_t& version) { Frame(version); }

void BinaryReadArchive::BeginMember(const char*, const char*, uint32_t& version, MemberPlace) {
  Frame(version);
}

void BinaryReadArchive::BeginObject(const char*, ds_string& tag, uint32_t& version, uint32_t) {
  tag.clear();
  in_.ReadString(tag);
  in_.ReadULong(version);
}

void BinaryReadArchive::BeginList(const char*, uint32_t& count, ListKind) { in_.ReadULong(count); }

void BinaryWriteArchive::Frame(const char* tag, uint32_t version) {
  out_.WriteString(FromUtf8(tag));
  out_.WriteULong(version);
}

void BinaryWriteArchive::BeginBase(const char* tag, uint32_t& version) { Frame(tag, version); }

void BinaryWriteArchive::BeginMember(const char*, const char* tag, uint32_t& version, MemberPlace) {
  Frame(tag, version);
}

void BinaryWriteArchive::BeginObject(const char*, ds_string& tag, uint32_t& version, uint32_t) {
  out_.WriteString(tag);
  out_.WriteULong(version);
}

void BinaryWriteArchive::BeginList(const char*, uint32_t& count, ListKind) { out_.WriteULong(count); }

}  // namespace saverloom
