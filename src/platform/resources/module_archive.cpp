/*
 * Packs typed, numbered blocks of bytes into one archive, reads such an archive back, and carries
 * one at the end of another file. WriteArchive, Parse and Find pass types through NormalizeType,
 * so a lookup is a plain string comparison. Parse records offsets and leaves the data where it
 * lies, which ties the spans Find returns to the life of those bytes. An appended archive is
 * located from the end of its file: the trailer gives the offset, and what lies between that
 * offset and the trailer is the archive.
 */
#include "platform/resources/module_archive.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <utility>

namespace saverloom::resources {
namespace {

constexpr char kMagic[4] = {'S', 'L', 'R', 'A'};
constexpr uint32_t kFormatVersion = 1;
constexpr char kTrailerMagic[8] = {'S', 'L', 'R', 'A', 'E', 'X', 'E', '1'};
constexpr size_t kTypeBytes = 8;
constexpr size_t kDataAlignment = 8;

// Assembled from single bytes, so neither the host's byte order nor the alignment of p matters.
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint64_t GetU64(const uint8_t* p) { return static_cast<uint64_t>(GetU32(p)) | static_cast<uint64_t>(GetU32(p + 4)) << 32; }
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool IsAsciiDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string NormalizeType(std::string_view type) {
  std::string upper;
  for (char c : type) {
    // Bytes from 0x80 up fail here whether char is signed (negative, so below the space) or
    // unsigned (above '~').
    if (c <= ' ' || c > '~') return {};
    upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  if (upper == "RCDATA") upper = "10";
  const bool hash = upper.size() > 1 && upper[0] == '#';
  if (IsAsciiDigits(upper) || (hash && IsAsciiDigits(std::string_view(upper).substr(1)))) {
    // "#0010", "0010" and "10" are the same integer type.
    size_t first = upper.find_first_not_of('0', hash ? 1 : 0);
    // "#000" holds nothing but zeros and becomes "#0", not an empty number.
    std::string number = first == std::string::npos ? std::string("0") : upper.substr(first);
    upper.assign(1, '#');
    upper += number;
  }
  // Measured after the rewrite: "0000000010" shrinks to "#10" and fits, while "12345678" grows to
  // the nine characters of "#12345678" and is refused.
  if (upper.empty() || upper.size() > kTypeBytes) return {};
  return upper;
}

// Checks all types, then lays out the table, then the data. *out is assigned last, so a failure
// leaves it as it was.
bool WriteArchive(const std::vector<ArchiveInput>& inputs, std::vector<uint8_t>* out, std::string* error) {
  auto fail = [error](std::string what) {
    if (error) *error = std::move(what);
    return false;
  };
  std::vector<std::string> types;
  std::set<std::pair<std::string, int32_t>> seen;
  for (const auto& input : inputs) {
    std::string type = NormalizeType(input.type);
    if (type.empty()) return fail("type \"" + input.type + "\" cannot be stored (1 to 8 printable ASCII characters)");
    if (!seen.emplace(type, input.number).second) {
      return fail("entry " + type + " " + std::to_string(input.number) + " appears twice");
    }
    types.push_back(std::move(type));
  }
  std::vector<uint8_t> bytes(kMagic, kMagic + 4);
  PutU32(bytes, kFormatVersion);
  PutU32(bytes, static_cast<uint32_t>(inputs.size()));
  uint64_t offset = kArchiveHeaderSize + kArchiveEntrySize * inputs.size();
  std::vector<uint64_t> offsets;
  for (size_t i = 0; i < inputs.size(); ++i) {
    // Rounds up to a multiple of 8: two entries end the table at 12 + 2 * 20 = 52, so the first
    // data starts at 56.
    offset = (offset + kDataAlignment - 1) / kDataAlignment * kDataAlignment;
    if (offset + inputs[i].data.size() > UINT32_MAX) return fail("archive larger than 4 GiB");
    offsets.push_back(offset);
    char type[kTypeBytes] = {};
    // The zeroed buffer supplies the NUL padding; a type of eight characters fills it and has no
    // terminator.
    std::memcpy(type, types[i].data(), types[i].size());
    bytes.insert(bytes.end(), type, type + kTypeBytes);
    PutU32(bytes, static_cast<uint32_t>(inputs[i].number));
    PutU32(bytes, static_cast<uint32_t>(offset));
    PutU32(bytes, static_cast<uint32_t>(inputs[i].data.size()));
    offset += inputs[i].data.size();
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    // Fills the alignment gap with zeros. Offsets never run backwards, so this never cuts data
    // already written.
    bytes.resize(offsets[i], 0);
    bytes.insert(bytes.end(), inputs[i].data.begin(), inputs[i].data.end());
  }
  *out = std::move(bytes);
  return true;
}

ModuleArchive ModuleArchive::Borrow(std::span<const uint8_t> bytes) {
  ModuleArchive archive;
  archive.bytes_ = bytes;
  archive.Parse();
  return archive;
}

ModuleArchive ModuleArchive::Own(std::vector<uint8_t> bytes) {
  ModuleArchive archive;
  archive.owned_ = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  // The span points into the shared vector, so copies of this archive keep the same bytes alive
  // and their spans stay valid.
  archive.bytes_ = *archive.owned_;
  archive.Parse();
  return archive;
}

void ModuleArchive::Parse() {
  entries_.clear();
  valid_ = false;
  const uint8_t* p = bytes_.data();
  const size_t size = bytes_.size();
  if (size < kArchiveHeaderSize || std::memcmp(p, kMagic, 4) != 0 || GetU32(p + 4) != kFormatVersion) return;
  const uint64_t count = GetU32(p + 8);
  // In 52 bytes, (52 - 12) / 20 leaves room for two entries; a count of three stops here, before a
  // row is read or memory reserved.
  if (count > (size - kArchiveHeaderSize) / kArchiveEntrySize) return;
  std::vector<Entry> entries;
  entries.reserve(count);  // bounded by the bytes present, checked above
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* row = p + kArchiveHeaderSize + i * kArchiveEntrySize;
    std::string_view stored(reinterpret_cast<const char*>(row), kTypeBytes);
    stored = stored.substr(0, stored.find('\0'));
    Entry entry;
    entry.type = NormalizeType(stored);
    // A row must hold the normalized form itself: "dds" or "RCDATA" rejects the archive, since
    // Find would never match it.
    if (entry.type.empty() || entry.type != stored) return;
    entry.number = static_cast<int32_t>(GetU32(row + 8));
    entry.offset = GetU32(row + 12);
    entry.size = GetU32(row + 16);
    // Summed in 64 bits, because offset and size together can pass the 32-bit range and wrap to a
    // small number.
    if (static_cast<uint64_t>(entry.offset) + entry.size > size) return;
    entries.push_back(std::move(entry));
  }
  entries_ = std::move(entries);
  valid_ = true;
}

// Scans in table order, so the first of two equal entries wins. An archive that failed to parse
// has no entries and finds nothing.
std::optional<std::span<const uint8_t>> ModuleArchive::Find(std::string_view type, int32_t number) const {
  const std::string wanted = NormalizeType(type);
  if (wanted.empty()) return std::nullopt;
  for (const Entry& entry : entries_) {
    if (entry.number == number && entry.type == wanted) return bytes_.subspan(entry.offset, entry.size);
  }
  return std::nullopt;
}

std::vector<uint8_t> TrailerFor(uint64_t archiveOffset) {
  std::vector<uint8_t> trailer;
  PutU32(trailer, static_cast<uint32_t>(archiveOffset));
  PutU32(trailer, static_cast<uint32_t>(archiveOffset >> 32));
  trailer.insert(trailer.end(), kTrailerMagic, kTrailerMagic + 8);
  return trailer;
}

// Opening for both reading and writing keeps the existing contents and fails if the file is
// missing. The old length becomes the archive's offset: 1000 bytes plus a 52-byte archive put the
// trailer at 1052, holding 1000.
bool AppendArchive(const std::string& path, std::span<const uint8_t> archive) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::ate);
  if (!file) return false;
  const std::streamoff end = file.tellp();
  if (end < 0) return false;
  const std::vector<uint8_t> trailer = TrailerFor(static_cast<uint64_t>(end));
  file.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
  file.write(reinterpret_cast<const char*>(trailer.data()), static_cast<std::streamsize>(trailer.size()));
  return static_cast<bool>(file.flush());
}

std::optional<std::vector<uint8_t>> ReadAppendedArchive(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return std::nullopt;
  const std::streamoff end = file.tellg();
  if (end < static_cast<std::streamoff>(kTrailerSize)) return std::nullopt;
  const uint64_t trailerAt = static_cast<uint64_t>(end) - kTrailerSize;
  uint8_t trailer[kTrailerSize];
  file.seekg(static_cast<std::streamoff>(trailerAt));
  if (!file.read(reinterpret_cast<char*>(trailer), kTrailerSize)) return std::nullopt;
  if (std::memcmp(trailer + 8, kTrailerMagic, 8) != 0) return std::nullopt;
  const uint64_t archiveAt = GetU64(trailer);
  // Keeps the subtraction below from wrapping. Equal offsets give an empty vector, which Parse
  // then rejects as too short.
  if (archiveAt > trailerAt) return std::nullopt;
  std::vector<uint8_t> archive(static_cast<size_t>(trailerAt - archiveAt));
  file.seekg(static_cast<std::streamoff>(archiveAt));
  if (!file.read(reinterpret_cast<char*>(archive.data()), static_cast<std::streamsize>(archive.size()))) {
    return std::nullopt;
  }
  return archive;
}

}  // namespace saverloom::resources
