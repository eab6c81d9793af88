// The archive format (written, read back, found by type and number; truncated or corrupt
// archives give no entries), the trailer of an appended archive, and a copy of a real
// executable whose appended archive takes the place of its linked-in module.
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/resources/module_archive.h"
#include "resources_test_support.h"

namespace saverloom::resources::testing {
namespace {

// Builds small archives in memory, spoils or appends them, and checks what the readers make of the
// bytes. First WriteArchive's output goes straight into a ModuleArchive, whose lookups and
// validity are compared with tables of cases. Then files in a TempDir take over: AppendArchive
// puts an archive and a trailer behind a program's bytes, ReadAppendedArchive takes the archive
// out again, and the last test runs a real program to see which module it picks. PutU32 plants
// numbers in headers and rows, least significant byte first.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> TwoEntryArchive() {
  return Archive({{"DDS", 5, Bytes("loading picture")}, {"10", 77, Bytes("effect text")}});
}

TEST(ModuleArchiveTest, WrittenEntriesAreFoundByTypeAndNumber) {
  const auto bytes = Archive({{"DDS", 5, Bytes("five")},
                              {"dds", 6, Bytes("six")},
                              {"RCDATA", 5, Bytes("rcdata five")},
                              {"DDS", -3, Bytes("negative")},
                              {"DDS", 9, {}}});
  ModuleArchive archive = ModuleArchive::Own(bytes);
  ASSERT_TRUE(archive.valid());
  ASSERT_EQ(archive.entries().size(), 5u);
  struct Case {
    std::string_view type;
    int32_t number;
    const char* expected;  // null: absent
  };
  const Case cases[] = {
      {"DDS", 5, "five"},         {"dds", 6, "six"},          {"#10", 5, "rcdata five"},
      {"10", 5, "rcdata five"},   {"RCDATA", 5, "rcdata five"}, {"DDS", -3, "negative"},
      {"DDS", 9, ""},             {"DDS", 7, nullptr},        {"#10", 6, nullptr},
      {"DDSX", 5, nullptr},       {"", 5, nullptr},
  };
  for (const Case& c : cases) {
    auto found = archive.Find(c.type, c.number);
    // Null and an empty string differ here: DDS 9 was stored with no bytes and must be found with
    // zero length, while DDS 7 was not stored and must be absent.
    if (!c.expected) {
      EXPECT_FALSE(found.has_value()) << c.type << " " << c.number;
      continue;
    }
    ASSERT_TRUE(found.has_value()) << c.type << " " << c.number;
    EXPECT_EQ(std::string(found->begin(), found->end()), c.expected) << c.type << " " << c.number;
  }
  // Data starts on 8-byte boundaries.
  for (const auto& entry : archive.entries()) EXPECT_EQ(entry.offset % 8, 0u) << entry.type << entry.number;
}

TEST(ModuleArchiveTest, BorrowedBytesAreReadInPlace) {
  const auto bytes = TwoEntryArchive();
  ModuleArchive archive = ModuleArchive::Borrow(bytes);
  auto found = archive.Find(kTypeDds, 5);
  ASSERT_TRUE(found.has_value());
  // The found bytes must lie within the caller's vector, which shows that Borrow made no copy; the
  // vector therefore has to outlive the archive.
  EXPECT_GE(found->data(), bytes.data());
  EXPECT_LT(found->data(), bytes.data() + bytes.size());
  // A copy of an owning archive keeps the bytes alive after the original is gone.
  auto owned = std::make_unique<ModuleArchive>(ModuleArchive::Own(bytes));
  ModuleArchive ownedCopy = *owned;
  owned.reset();
  auto effect = ownedCopy.Find(kTypeRcData, 77);
  ASSERT_TRUE(effect.has_value());
  EXPECT_EQ(std::string(effect->begin(), effect->end()), "effect text");
}

// An empty result marks a type that cannot be stored. Eight characters are the most that fit, so
// BITMAPXX passes and the nine of BITMAPXXX do not; a space, a tab or the byte 0x7f also rules a
// type out. Integer types lose leading zeros: #010 becomes #10.
TEST(ModuleArchiveTest, TypesAreStoredInOneForm) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"DDS", "DDS"},      {"dds", "DDS"},       {"10", "#10"},        {"#10", "#10"},      {"RCDATA", "#10"},
      {"rcdata", "#10"},   {"#010", "#10"},      {"0", "#0"},          {"BITMAPXX", "BITMAPXX"},
      {"", ""},            {"BITMAPXXX", ""},    {"D D", ""},          {"DDS\x7f", ""},     {"D\tS", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalizeType(in), out) << "\"" << in << "\"";
}

TEST(ModuleArchiveTest, WriterRefusesWhatCannotBeStored) {
  // Duplicates are judged after the types are normalized: 10 and RCDATA both become #10, so number
  // 3 would be there twice.
  const std::vector<std::vector<ArchiveInput>> cases = {
      {{"DDS", 5, Bytes("a")}, {"DDS", 5, Bytes("b")}},  // the same entry twice
      {{"10", 3, Bytes("a")}, {"RCDATA", 3, Bytes("b")}},  // the same integer type twice
      {{"TOOLONGTYPE", 1, Bytes("a")}},
      {{"", 1, Bytes("a")}},
  };
  for (const auto& inputs : cases) {
    std::vector<uint8_t> out = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(WriteArchive(inputs, &out, &error)) << inputs.front().type;
    EXPECT_FALSE(error.empty());
  }
  std::vector<uint8_t> empty;
  ASSERT_TRUE(WriteArchive({}, &empty));
  // An archive of no entries is still valid, so valid() is what tells it from a damaged one; the
  // entry list is empty in both cases.
  ModuleArchive archive = ModuleArchive::Own(empty);
  EXPECT_TRUE(archive.valid());
  EXPECT_TRUE(archive.entries().empty());
}

TEST(ModuleArchiveTest, EveryTruncationGivesNoEntries) {
  const auto bytes = TwoEntryArchive();
  // The loop stops one byte short of the whole archive. Even that last cut must hide DDS 5 as
  // well, since a damaged archive is refused as a whole and not entry by entry.
  for (size_t size = 0; size < bytes.size(); ++size) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    ModuleArchive archive = ModuleArchive::Own(cut);
    EXPECT_FALSE(archive.valid()) << size;
    EXPECT_TRUE(archive.entries().empty()) << size;
    EXPECT_FALSE(archive.Find(kTypeDds, 5).has_value()) << size;
  }
}

TEST(ModuleArchiveTest, CorruptHeadersAndTablesGiveNoEntries) {
  const auto good = TwoEntryArchive();
  ASSERT_TRUE(ModuleArchive::Own(good).valid());
  // The cases rely on the layout: the header has the format version at byte 4 and the count at
  // byte 8, and a row begins with its type and has the data offset at byte 12 and the size at byte
  // 16.
  constexpr size_t kFirstRow = kArchiveHeaderSize, kSecondRow = kArchiveHeaderSize + kArchiveEntrySize;
  struct Case {
    const char* name;
    void (*corrupt)(std::vector<uint8_t>&);
  };
  const Case cases[] = {
      {"magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
      {"format version", [](std::vector<uint8_t>& b) { PutU32(b, 4, 2); }},
      {"count beyond the bytes", [](std::vector<uint8_t>& b) { PutU32(b, 8, 3); }},
      {"huge count", [](std::vector<uint8_t>& b) { PutU32(b, 8, 0xFFFFFFFF); }},
      {"offset past the end", [](std::vector<uint8_t>& b) { PutU32(b, kFirstRow + 12, static_cast<uint32_t>(b.size())); }},
      {"size past the end", [](std::vector<uint8_t>& b) { PutU32(b, kSecondRow + 16, 0x7FFFFFFF); }},
      {"offset and size wrap around", [](std::vector<uint8_t>& b) {
         // In 32 bits 0xFFFFFFF0 + 0x20 comes to 0x10, which looks like an end well inside the
         // archive. The reader must add in a wider type or compare without adding.
         PutU32(b, kFirstRow + 12, 0xFFFFFFF0);
         PutU32(b, kFirstRow + 16, 0x20);
       }},
      {"lower-case type", [](std::vector<uint8_t>& b) { b[kFirstRow] = 'd'; }},
      {"empty type", [](std::vector<uint8_t>& b) { b[kSecondRow] = 0; }},
      {"unprintable type", [](std::vector<uint8_t>& b) { b[kFirstRow + 1] = 0x01; }},
      {"integer type not in its stored form", [](std::vector<uint8_t>& b) { b[kSecondRow] = '0'; }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.corrupt(bytes);
    ModuleArchive archive = ModuleArchive::Own(bytes);
    EXPECT_FALSE(archive.valid()) << c.name;
    EXPECT_TRUE(archive.entries().empty()) << c.name;
    EXPECT_FALSE(archive.Find(kTypeDds, 5).has_value()) << c.name;
  }
}

// A flipped byte may leave a valid archive, for example with another entry number, so valid() is
// not tested. What must hold is that an entry still listed lies inside the bytes and can be found.
TEST(ModuleArchiveTest, AnyFlippedTableByteKeepsEntriesInsideTheArchive) {
  const auto good = TwoEntryArchive();
  const size_t tableEnd = kArchiveHeaderSize + 2 * kArchiveEntrySize;
  for (size_t at = 0; at < tableEnd; ++at) {
    for (uint8_t mask : {0x01, 0x80, 0xFF}) {
      std::vector<uint8_t> bytes = good;
      bytes[at] ^= mask;
      ModuleArchive archive = ModuleArchive::Own(bytes);
      for (const auto& entry : archive.entries()) {
        // Widening the offset first keeps this sum from wrapping, which would hide the very error
        // it looks for.
        EXPECT_LE(uint64_t{entry.offset} + entry.size, bytes.size()) << at;
        auto found = archive.Find(entry.type, entry.number);
        ASSERT_TRUE(found.has_value()) << at;
      }
    }
  }
}

// ---- the appended archive ----

TEST(AppendedArchiveTest, TrailerReaderFindsOnlyAWholeTrailer) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const auto archive = TwoEntryArchive();
  // The literal is split because a hex escape takes in every hex digit after it: unsplit, the E of
  // ELF would become part of the first byte.
  const std::vector<uint8_t> program = Bytes("\x7f" "ELF pretend program bytes");
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    bool found;
  };
  auto with = [&](std::vector<uint8_t> trailer) {
    std::vector<uint8_t> file = program;
    file.insert(file.end(), archive.begin(), archive.end());
    file.insert(file.end(), trailer.begin(), trailer.end());
    return file;
  };
  std::vector<uint8_t> badMagic = TrailerFor(program.size());
  badMagic.back() = '2';
  // The trailer holds the offset at which the archive starts. Program size + archive size + 1
  // points one byte into the trailer itself, and 1 << 40 would become 0 if it were cut to 32 bits,
  // an offset that lies inside the file.
  const Case cases[] = {
      {"no trailer", program, false},
      {"empty file", {}, false},
      {"shorter than a trailer", Bytes("SLRAEXE1"), false},
      {"whole trailer", with(TrailerFor(program.size())), true},
      {"other magic", with(badMagic), false},
      {"offset past the trailer", with(TrailerFor(program.size() + archive.size() + 1)), false},
      {"offset beyond 4 GiB", with(TrailerFor(uint64_t{1} << 40)), false},
  };
  int index = 0;
  for (const Case& c : cases) {
    const auto path = dir.path() / ("file" + std::to_string(index++));
    WriteFile(path, c.file);
    auto read = ReadAppendedArchive(path.string());
    EXPECT_EQ(read.has_value(), c.found) << c.name;
    if (read && c.found) {
      EXPECT_EQ(*read, archive) << c.name;
    }
  }
  EXPECT_FALSE(ReadAppendedArchive((dir.path() / "missing").string()).has_value());
}

TEST(AppendedArchiveTest, AppendArchiveWritesWhatTheReaderFinds) {
  TempDir dir;
  const auto path = dir.path() / "copy";
  const std::vector<uint8_t> program = Bytes("program bytes");
  WriteFile(path, program);
  const auto archive = TwoEntryArchive();
  ASSERT_TRUE(AppendArchive(path.string(), archive));
  const auto file = ReadFile(path);
  ASSERT_EQ(file.size(), program.size() + archive.size() + kTrailerSize);
  EXPECT_TRUE(std::equal(program.begin(), program.end(), file.begin())) << "the program bytes stay as they were";
  auto read = ReadAppendedArchive(path.string());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, archive);
  EXPECT_FALSE(AppendArchive((dir.path() / "missing").string(), archive));
}

// Runs a program and returns what it printed.
std::string RunProgram(const std::filesystem::path& program) {
  std::string output;
#ifdef _WIN32
  const std::string quote = "\"";  // cmd.exe's
#else
  const std::string quote = "'";
#endif
  // The deleter closes the pipe on return, and pclose waits for the program to end; it is not
  // called for a null pipe. The path is quoted because a shell runs the command and would split it
  // at spaces.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((quote + program.string() + quote).c_str(), "r"), pclose);
  // Returned as if it were output, this text fails the caller's comparison and shows up in its
  // message.
  if (!pipe) return "popen failed";
  std::array<char, 512> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) output.append(buffer.data(), n);
  return output;
}

std::filesystem::path CopyOfProbe(const TempDir& dir, const char* name) {
  auto copy = dir.path() / name;
#ifdef _WIN32
  copy += ".exe";  // what Windows runs
#endif
  std::filesystem::copy_file(SAVERLOOM_MODULE_PROBE, copy);
  // The default option replaces the mode instead of adding to it, so the owner may read, write and
  // execute the copy: AppendArchive must write to it and RunProgram must start it.
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  return copy;
}

TEST(AppendedArchiveTest, AnArchiveAppendedToACopyReplacesTheLinkedInModule) {
  EXPECT_EQ(RunProgram(SAVERLOOM_MODULE_PROBE), "DDS 5 9 linked-in\n") << "the program's linked-in module";

  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const auto copy = CopyOfProbe(dir, "standalone-saver");
  ASSERT_TRUE(AppendArchive(copy.string(), Archive({{"DDS", 107, Bytes("scene")}, {"10", 3, Bytes("fx")}})));
  EXPECT_EQ(RunProgram(copy), "DDS 107 5 scene\n#10 3 2 fx\n") << "the appended archive, and nothing of the linked one";

  // An appended archive that is not whole leaves the linked-in module in place.
  const auto broken = CopyOfProbe(dir, "broken-saver");
  auto archive = Archive({{"DDS", 107, Bytes("scene")}});
  // AppendArchive takes the shortened bytes as they are, so the trailer is whole and only the
  // archive before it is damaged. The program has to notice that when it reads the archive.
  archive.resize(archive.size() - 2);
  ASSERT_TRUE(AppendArchive(broken.string(), archive));
  EXPECT_EQ(RunProgram(broken), "DDS 5 9 linked-in\n");
}

}  // namespace
}  // namespace saverloom::resources::testing
