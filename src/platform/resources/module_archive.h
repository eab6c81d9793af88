// Module archives: our stand-in for the resources of a Windows module. An archive maps
// (type, number) to bytes. A type is a short ASCII name ("DDS") or an integer type written
// "#n" ("#10" is RT_RCDATA), as Windows spells integer types in text.
//
// Archive layout (little-endian):
//   offset  0  4 bytes  magic "SLRA"
//           4  uint32   format version, 1
//           8  uint32   entry count n
//          12  n entries of 20 bytes each:
//                8 bytes  type, ASCII upper case, NUL-padded ("DDS", "#10")
//                int32    number
//                uint32   offset of the data from the archive's first byte
//                uint32   size of the data
//   then the entries' data, each starting on an 8-byte boundary.
// A reader accepts an archive only whole: a bad magic or version, an entry table that does not
// fit, an entry whose data lies outside the archive or an unreadable type gives no entries.
//
// An archive appended to an executable (the program's own module of a stand-alone saver) is
// followed by a 16-byte trailer at the very end of the file: uint64 offset of the archive's
// first byte in the file, then the 8 bytes "SLRAEXE1".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace saverloom::resources {

inline constexpr std::string_view kTypeDds = "DDS";
inline constexpr std::string_view kTypeRcData = "#10";  // RT_RCDATA

inline constexpr size_t kArchiveHeaderSize = 12;
inline constexpr size_t kArchiveEntrySize = 20;
inline constexpr size_t kTrailerSize = 16;

// The stored form of a type: upper case; "10", "#10" and "RCDATA" become "#10". Empty for a
// type that cannot be stored (empty, longer than 8 characters, not printable ASCII).
std::string NormalizeType(std::string_view type);

struct ArchiveInput {
  std::string type;
  int32_t number = 0;
  std::vector<uint8_t> data;
};

// Writes an archive. False with *error for a type that cannot be stored, a repeated
// (type, number) or data beyond the 32-bit offsets.
bool WriteArchive(const std::vector<ArchiveInput>& inputs, std::vector<uint8_t>* out, std::string* error = nullptr);

class ModuleArchive {
 public:
  struct Entry {
    std::string type;
    int32_t number = 0;
    uint32_t offset = 0, size = 0;
  };

  // An archive with no entries.
  ModuleArchive() = default;
  // Over bytes that outlive the archive (an archive linked into the program); nothing is copied.
  static ModuleArchive Borrow(std::span<const uint8_t> bytes);
  // Over bytes the archive keeps (an archive read from a file).
  static ModuleArchive Own(std::vector<uint8_t> bytes);

  // False when the bytes were not a whole archive (and so it has no entries).
  bool valid() const { return valid_; }
  const std::vector<Entry>& entries() const { return entries_; }
  // The data of (type, number); the type as NormalizeType reads it. Nothing when absent; an
  // entry may be present with no bytes.
  std::optional<std::span<const uint8_t>> Find(std::string_view type, int32_t number) const;

 private:
  void Parse();

  std::shared_ptr<const std::vector<uint8_t>> owned_;
  std::span<const uint8_t> bytes_;
  std::vector<Entry> entries_;
  bool valid_ = false;
};

// The trailer that follows an archive appended at archiveOffset of a file.
std::vector<uint8_t> TrailerFor(uint64_t archiveOffset);
// Appends archive and its trailer to the file at path (a copy of an executable). False on an I/O error.
bool AppendArchive(const std::string& path, std::span<const uint8_t> archive);
// The archive appended to the file at path: nothing when the file has no trailer, or its trailer
// points outside the file. Reads only the trailer and the archive, never the whole file.
std::optional<std::vector<uint8_t>> ReadAppendedArchive(const std::string& path);

}  // namespace saverloom::resources
