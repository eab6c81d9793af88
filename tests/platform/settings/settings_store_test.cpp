// The settings file: its text form, reads and merged saves, and what survives killed saves,
// a full disk, a damaged file and a read-only directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "platform/settings/registry_tree.h"
#include "platform/settings/settings_store.h"

namespace saverloom::settings {
namespace {

namespace fs = std::filesystem;

constexpr char kKey[] = "HKEY_CURRENT_USER\\Software\\Pictavia\\Saverloom\\Screensaver\\";
constexpr char kScreen1[] = "HKEY_CURRENT_USER\\Software\\Pictavia\\Saverloom\\Screensaver\\Screen 1";

class TempDir {
 public:
  TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/saverloom-settings-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteRaw(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

int TempFilesIn(const fs::path& dir) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) ++n;
  }
  return n;
}

// Runs body in a forked child and returns its exit status (or 128 + signal).
template <class Body>
int InChild(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<Change> ManyValues(const std::string& prefix, int count, uint8_t fill) {
  std::vector<Change> changes;
  for (int i = 0; i < count; ++i) {
    changes.push_back({kScreen1, prefix + std::to_string(i), Value::Binary(std::vector<uint8_t>(24, fill))});
  }
  return changes;
}

// ---------------------------------------------------------------------------------------------
// Text form

TEST(SettingsText, RoundTripsEveryKindOfValue) {
  RegistryTree tree;
  tree.Set(kKey, "\"PicPos\"", Value::Dword(2));
  tree.Set(kKey, "\"SoundVolume\"", Value::Dword(0xFFFFFFFFu));
  tree.Set(kKey, "AllScreensSame", Value::Dword(0));
  tree.Set(kScreen1, "Adapter ID", Value::Binary({0x00, 0x11, 0xAB, 0xFF, 0x7F, 0x80, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  tree.Set(kScreen1, "Empty", Value::Binary({}));
  tree.Set(kKey, "Website", Value::String("https://example.com/a?b=\"c\"\\d&e"));
  tree.Set(kKey, "Odd", Value::String(std::string("tab\tnew\nline\x01 end", 17)));
  tree.Set(kKey, "", Value::Dword(7));  // the default value has an empty name

  const std::string text = tree.Serialize();
  std::string error;
  const auto back = RegistryTree::Parse(text, &error);
  ASSERT_TRUE(back) << error << "\n" << text;
  EXPECT_TRUE(*back == tree) << text;
  // One line per value: control characters never break the line structure.
  EXPECT_NE(text.find("\"\\\"PicPos\\\"\"=dword:00000002\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Pictavia\\Saverloom\\Screensaver\\Screen 1]\n"), std::string::npos);
  EXPECT_NE(text.find("\"Adapter ID\"=hex:00,11,ab,ff,7f,80,01,02,03,04,05,06,07,08,09,0a\n"), std::string::npos);
}

TEST(SettingsText, NamesKeepTheirQuotesAndCompareWithoutCase) {
  RegistryTree tree;
  tree.Set(kKey, "\"PicPos\"", Value::Dword(1));
  ASSERT_EQ(std::string("\"PicPos\"").size(), 8u);
  EXPECT_NE(tree.Find(kKey, "\"picpos\""), nullptr);
  EXPECT_EQ(tree.Find(kKey, "PicPos"), nullptr);  // the quotes are part of the name
  // Trailing and doubled separators name the same key; key case does not matter.
  EXPECT_NE(tree.Find("hkey_current_user\\software\\pictavia\\saverloom\\screensaver", "\"PicPos\""), nullptr);
  EXPECT_NE(tree.Find("HKEY_CURRENT_USER\\\\Software\\Pictavia\\Saverloom\\Screensaver\\\\", "\"PicPos\""), nullptr);
  tree.Set(kKey, "\"PICPOS\"", Value::Dword(2));
  EXPECT_EQ(tree.Keys().begin()->second.size(), 1u);
  EXPECT_EQ(tree.Find(kKey, "\"PicPos\"")->dword, 2u);
}

TEST(SettingsText, AcceptsHandEditedLayout) {
  const std::string text =
      "; comment\r\n"
      "\n"
      "  [HKEY_CURRENT_USER\\Software\\Pictavia\\Saverloom\\Screensaver]  \r\n"
      "\"\\\"PicPos\\\"\"=dword:1\r\n"
      "\"X\"=dword:0000000a\n"
      "\"X\"=dword:b\n";  // a repeated value: the last one counts
  std::string error;
  const auto tree = RegistryTree::Parse(text, &error);
  ASSERT_TRUE(tree) << error;
  EXPECT_EQ(tree->Find(kKey, "\"PicPos\"")->dword, 1u);
  EXPECT_EQ(tree->Find(kKey, "X")->dword, 11u);
}

TEST(SettingsText, RejectsMalformedLinesWithTheirNumber) {
  struct Case {
    const char* text;
    const char* where;
  };
  const Case cases[] = {
      {"\"A\"=dword:1\n", "line 1"},                    // value before any key
      {"[K]\n\"A\"=dword:123456789\n", "line 2"},       // too many digits
      {"[K]\n\"A\"=dword:\n", "line 2"},
      {"[K]\n\"A\"=dword:12g\n", "line 2"},
      {"[K]\n\"A\"=hex:0\n", "line 2"},
      {"[K]\n\"A\"=hex:00,\n", "line 2"},
      {"[K]\n\"A\"=hex:00;01\n", "line 2"},
      {"[K]\n\"A\"=\"open\n", "line 2"},
      {"[K]\n\"A\"=\"x\" y\n", "line 2"},
      {"[K]\n\"A\"=qword:1\n", "line 2"},
      {"[K]\n\"A\\q\"=dword:1\n", "line 2"},
      {"[K]\nA=dword:1\n", "line 2"},
      {"[K]\n\"A\" dword:1\n", "line 2"},
      {"[K\n", "line 1"},
      {"[]\n", "line 1"},
      {"[K]\n\"A\"=dword:1\n\x01\n", "line 3"},
      {"[K]\n\"A\"=dword:1\nPicPos=2\n", "line 3"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(RegistryTree::Parse(c.text, &error)) << c.text;
    EXPECT_NE(error.find(c.where), std::string::npos) << c.text << " -> " << error;
  }
}

// ---------------------------------------------------------------------------------------------
// Reads and writes

TEST(SettingsStore, DefaultFileFollowsXdgConfigHome) {
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  const std::string savedXdg = oldXdg ? oldXdg : "";
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/xdg/conf", "/home/u", "/xdg/conf/saverloom/settings.ini"},
      {nullptr, "/home/u", "/home/u/.config/saverloom/settings.ini"},
      {"", "/home/u", "/home/u/.config/saverloom/settings.ini"},
      {"relative/dir", "/home/u", "/home/u/.config/saverloom/settings.ini"},  // only absolute paths count
  };
  for (const Case& c : cases) {
    if (c.xdg) ::setenv("XDG_CONFIG_HOME", c.xdg, 1); else ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", c.home, 1);
    EXPECT_EQ(SettingsStore::DefaultFile(), fs::path(c.expected)) << (c.xdg ? c.xdg : "(unset)");
  }
  if (oldXdg) ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
  if (oldHome) ::setenv("HOME", savedHome.c_str(), 1); else ::unsetenv("HOME");
}

TEST(SettingsStore, WritesAreReadBackAndReachTheFile) {
  TempDir dir;
  const fs::path file = dir.Path() / "nested" / "settings.ini";  // the directory is made on demand
  testing::internal::CaptureStderr();
  SettingsStore store(file);
  uint32_t v = 42;
  EXPECT_FALSE(store.ReadDword(kKey, "\"PicPos\"", &v));
  EXPECT_EQ(v, 42u);  // a missing value leaves the caller's default
  ASSERT_TRUE(store.WriteDword(kKey, "\"PicPos\"", 1));
  ASSERT_TRUE(store.WriteBinary(kScreen1, "Adapter ID", std::vector<uint8_t>(16, 0xAB)));
  ASSERT_TRUE(store.WriteString(kKey, "Website", "https://example.com/"));
  const std::string err = testing::internal::GetCapturedStderr();
  // The missing file is reported once, in one line.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find(file.string()), std::string::npos) << err;

  EXPECT_TRUE(store.ReadDword(kKey, "\"PicPos\"", &v));
  EXPECT_EQ(v, 1u);
  // Another process (here: another store) sees exactly what was saved.
  SettingsStore other(file);
  uint32_t w = 0;
  std::vector<uint8_t> id;
  std::string site;
  EXPECT_TRUE(other.ReadDword(kKey, "\"PicPos\"", &w));
  EXPECT_EQ(w, 1u);
  EXPECT_TRUE(other.ReadBinary(kScreen1, "Adapter ID", &id));
  EXPECT_EQ(id, std::vector<uint8_t>(16, 0xAB));
  EXPECT_TRUE(other.ReadString(kKey, "Website", &site));
  EXPECT_EQ(site, "https://example.com/");
  // A value of another type reads as missing.
  w = 9;
  EXPECT_FALSE(other.ReadDword(kScreen1, "Adapter ID", &w));
  EXPECT_EQ(w, 9u);
  EXPECT_FALSE(other.ReadBinary(kKey, "\"PicPos\"", &id));
  EXPECT_NE(ReadAll(file).find("\"\\\"PicPos\\\"\"=dword:00000001"), std::string::npos);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(store.HasUnsavedChanges());
}

TEST(SettingsStore, ASaveKeepsValuesSavedMeanwhileByOthers) {
  TempDir dir;
  const fs::path file = dir.Path() / "settings.ini";
  SettingsStore first(file), second(file);
  uint32_t v = 0;
  ASSERT_TRUE(first.WriteDword(kKey, "\"PicPos\"", 0));
  EXPECT_TRUE(second.ReadDword(kKey, "\"PicPos\"", &v));  // second has read the file
  ASSERT_TRUE(first.WriteDword(kKey, "\"SoundVolume\"", 30));
  ASSERT_TRUE(second.WriteDword(kKey, "\"MuteSound\"", 1));  // written from an older view
  ASSERT_TRUE(first.WriteDword(kKey, "\"PicPos\"", 2));
  SettingsStore fresh(file);
  struct Expect {
    const char* name;
    uint32_t value;
  };
  for (const Expect& e : {Expect{"\"PicPos\"", 2}, Expect{"\"SoundVolume\"", 30}, Expect{"\"MuteSound\"", 1}}) {
    uint32_t got = 12345;
    EXPECT_TRUE(fresh.ReadDword(kKey, e.name, &got)) << e.name;
    EXPECT_EQ(got, e.value) << e.name;
    got = 12345;
    EXPECT_TRUE(first.ReadDword(kKey, e.name, &got)) << e.name;  // first sees second's write
    EXPECT_EQ(got, e.value) << e.name;
  }
}

TEST(SettingsStore, RejectsNamesThatCannotBeStored) {
  TempDir dir;
  SettingsStore store(dir.Path() / "settings.ini");
  EXPECT_FALSE(store.WriteDword(kKey, "bad\nname", 1));
  EXPECT_FALSE(store.WriteDword("Key]\n[Other", "x", 1));
  EXPECT_FALSE(store.WriteDword("\\\\", "x", 1));
  EXPECT_FALSE(store.LastError().empty());
  EXPECT_FALSE(store.HasUnsavedChanges());
  EXPECT_FALSE(fs::exists(dir.Path() / "settings.ini"));
}

TEST(SettingsStore, DamagedFileGivesDefaultsOnceAndIsRewrittenAtTheNextSave) {
  using namespace std::string_literals;
  const std::string damaged[] = {
      "[HKEY_CURRENT_USER\\Software\\Pictavia\\Saverloom\\Screensaver]\n\"\\\"PicPos\\\"\"=dwo",  // cut short
      "\"\\\"PicPos\\\"\"=dword:00000001\n",                                                          // no key
      "\x89PNG\r\n\x1a\n\0\0binary junk"s,
      "",
  };
  for (const std::string& text : damaged) {
    TempDir dir;
    const fs::path file = dir.Path() / "settings.ini";
    WriteRaw(file, text);
    testing::internal::CaptureStderr();
    SettingsStore store(file);
    uint32_t v = 2;
    store.ReadDword(kKey, "\"PicPos\"", &v);
    store.ReadDword(kKey, "\"SoundVolume\"", &v);
    const std::string err = testing::internal::GetCapturedStderr();
    if (text.empty()) {
      EXPECT_EQ(err, "") << "an empty file is a valid empty settings file";
    } else {
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_NE(err.find("damaged"), std::string::npos) << err;
    }
    EXPECT_EQ(v, 2u);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(store.WriteDword(kKey, "\"SoundVolume\"", 55));
    testing::internal::GetCapturedStderr();
    std::string error;
    const auto tree = RegistryTree::Parse(ReadAll(file), &error);
    ASSERT_TRUE(tree) << error;
    ASSERT_NE(tree->Find(kKey, "\"SoundVolume\""), nullptr);
    EXPECT_EQ(tree->Find(kKey, "\"SoundVolume\"")->dword, 55u);
  }
}

TEST(SettingsStore, AFileTooLargeToBeOursIsNotRead) {
  TempDir dir;
  const fs::path file = dir.Path() / "settings.ini";
  std::string text = "[K]\n";
  while (text.size() < (5u << 20)) text += "\"A\"=dword:00000001\n";
  WriteRaw(file, text);
  testing::internal::CaptureStderr();
  SettingsStore store(file);
  uint32_t v = 0;
  EXPECT_FALSE(store.ReadDword("K", "A", &v));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(file.string()), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Crashes, full disks, read-only directories

TEST(SettingsStore, AKilledSaveLeavesTheOldFileOrTheNewOneNeverAPart) {
  TempDir dir;
  const fs::path file = dir.Path() / "settings.ini";
  {
    SettingsStore store(file);
    auto old = ManyValues("Old ", 2000, 0x11);
    old.push_back({kKey, "\"PicPos\"", Value::Dword(1)});
    ASSERT_TRUE(store.Save(old));
  }
  const std::string oldText = ReadAll(file);
  auto newValues = ManyValues("New ", 4000, 0x22);
  newValues.push_back({kKey, "\"PicPos\"", Value::Dword(2)});
  auto save = [&] {
    SettingsStore store(file);
    return store.Save(newValues) ? 0 : 1;
  };

  // One uninterrupted save gives the new file and the time a save takes.
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(InChild(save), 0);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin);
  const std::string newText = ReadAll(file);
  ASSERT_NE(newText, oldText);
  ASSERT_NE(newText.find("\"Old 1999\""), std::string::npos) << "the save merges into the old values";

  std::mt19937 random(20240607);
  std::uniform_int_distribution<int64_t> when(0, took.count() * 3 / 2 + 200);
  int killedEarly = 0;
  for (int round = 0; round < 40; ++round) {
    {
      // Back to the old file, replaced atomically so that no reader sees a partial one.
      const fs::path staging = dir.Path() / "staging";
      WriteRaw(staging, oldText);
      fs::rename(staging, file);
    }
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(save());
    std::this_thread::sleep_for(std::chrono::microseconds(when(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) ++killedEarly;
    const std::string now = ReadAll(file);
    ASSERT_TRUE(now == oldText || now == newText) << "round " << round << ": " << now.size() << " bytes, old "
                                                  << oldText.size() << ", new " << newText.size();
  }
  std::printf("[          ] %d of 40 saves were killed before they finished (a save takes %lld us)\n", killedEarly,
              static_cast<long long>(took.count()));

  // The next save clears what killed saves left behind and keeps every stored value.
  SettingsStore after(file);
  uint32_t pos = 0;
  ASSERT_TRUE(after.ReadDword(kKey, "\"PicPos\"", &pos));
  EXPECT_TRUE(pos == 1 || pos == 2);
  ASSERT_TRUE(after.WriteDword(kKey, "\"MuteSound\"", 1));
  EXPECT_EQ(TempFilesIn(dir.Path()), 0);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(after.ReadBinary(kScreen1, "Old 0", &bytes));
  EXPECT_TRUE(after.ReadBinary(kScreen1, "Old 1999", &bytes));
}

TEST(SettingsStore, AFullDiskLeavesTheOldFileAndKeepsTheValueInMemory) {
  TempDir dir;
  const fs::path file = dir.Path() / "settings.ini";
  {
    SettingsStore store(file);
    ASSERT_TRUE(store.Save(ManyValues("Old ", 200, 0x11)));
  }
  const std::string oldText = ReadAll(file);
  // The file-size limit makes every write past it fail, as a full disk does.
  const int result = InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{static_cast<rlim_t>(oldText.size() / 2), static_cast<rlim_t>(oldText.size() / 2)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    SettingsStore store(file);
    ::fclose(stderr);  // the expected failure line would only clutter the test output
    auto values = ManyValues("New ", 200, 0x22);
    values.push_back({kKey, "\"PicPos\"", Value::Dword(1)});
    if (store.Save(values)) return 11;
    if (store.LastError().empty()) return 12;
    uint32_t pos = 0;
    if (!store.ReadDword(kKey, "\"PicPos\"", &pos) || pos != 1) return 13;  // still seen by this process
    if (!store.HasUnsavedChanges()) return 14;
    return 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadAll(file), oldText);
  EXPECT_EQ(TempFilesIn(dir.Path()), 0);
}

TEST(SettingsStore, AReadOnlyDirectoryKeepsEveryStoredValue) {
  TempDir dir;
  const fs::path file = dir.Path() / "settings.ini";
  {
    SettingsStore store(file);
    ASSERT_TRUE(store.Save({{kKey, "\"PicPos\"", Value::Dword(0)}, {kKey, "\"SoundVolume\"", Value::Dword(40)}}));
  }
  const std::string before = ReadAll(file);
  // Root writes anywhere, so the check runs as an unprivileged user that owns the directory.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(dir.Path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((file.string() + ".lock").c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
  const int result = InChild([&] {
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 20;
    ::fclose(stderr);
    SettingsStore store(file);
    uint32_t v = 0;
    if (!store.ReadDword(kKey, "\"SoundVolume\"", &v) || v != 40) return 21;
    if (store.WriteDword(kKey, "\"PicPos\"", 1)) return 22;
    if (!store.ReadDword(kKey, "\"PicPos\"", &v) || v != 1) return 23;
    if (!store.ReadDword(kKey, "\"SoundVolume\"", &v) || v != 40) return 24;
    if (ReadAll(file) != before) return 25;
    // Once the directory is writable again the kept change goes out with the next one.
    if (::chmod(dir.Path().c_str(), 0755) != 0) return 26;
    if (!store.WriteDword(kKey, "\"MuteSound\"", 1)) return 27;
    if (store.HasUnsavedChanges()) return 28;
    return 0;
  });
  ASSERT_EQ(result, 0);
  SettingsStore check(file);
  struct Expect {
    const char* name;
    uint32_t value;
  };
  for (const Expect& e : {Expect{"\"PicPos\"", 1}, Expect{"\"SoundVolume\"", 40}, Expect{"\"MuteSound\"", 1}}) {
    uint32_t got = 999;
    EXPECT_TRUE(check.ReadDword(kKey, e.name, &got)) << e.name;
    EXPECT_EQ(got, e.value) << e.name;
  }
}

}  // namespace
}  // namespace saverloom::settings
