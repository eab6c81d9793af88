// The settings file: its text form, reads and merged saves, and what survives killed saves,
// a full disk, a damaged file and a read-only directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// Checks how settings survive being written, merged, damaged and interrupted. RegistryTree is
// tested first on strings in memory; SettingsStore, apart from its default path, is then tested on
// real files in temporary folders, often with a second store on the same file standing in for
// another process. Tests that drop privileges, limit file sizes or may hang run the store in a
// forked child, whose exit code names the step that failed, and the parent then looks at the files
// left behind. Some cases act differently under root, which plain file permissions do not stop.
constexpr char kKey[] = "HKEY_CURRENT_USER\\Software\\Pictavia\\Saverloom\\Screensaver\\";
constexpr char kScreen1[] = "HKEY_CURRENT_USER\\Software\\Pictavia\\Saverloom\\Screensaver\\Screen 1";

class TempDir {
 public:
  TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the six X in place, so pattern must be a writable string and holds the real
    // path only after the call. A TMPDIR that is set but empty counts as unset.
    std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/saverloom-settings-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // A test may have left the folder read-only, and without write permission its entries could
    // not be removed. Errors go into ec, since a destructor must not throw.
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
  // Goes around the store, so a test can plant text that the store would not write itself, NUL
  // bytes included.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Counts the files with .tmp- in their names, which an interrupted save can leave behind.
// Subfolders are not searched.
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
  // _exit ends the child here. If it returned into the test, it would run the parent's
  // destructors, and TempDir would remove the folder while the parent still uses it.
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The bodies return codes below 128, so a signal can be told apart: a child ended by SIGALRM,
  // signal 14 on Linux, gives 142.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// All values go to kScreen1. Sets with different prefixes share no name, so a merged save must
// hold the values of both.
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
  // The explicit length is the 17 characters of the text. The string holds a tab, a line feed and
  // the byte 0x01, which must all come back from the one line the value takes up.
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
  // Setting the name in capitals replaces the value instead of adding a second one.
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
  // The digits are hexadecimal: the first X is 0000000a, or 10, and the second is b, or 11, which
  // replaces it. Fewer than eight digits are accepted.
  EXPECT_EQ(tree->Find(kKey, "X")->dword, 11u);
}

TEST(SettingsText, RejectsMalformedLinesWithTheirNumber) {
  struct Case {
    const char* text;
    const char* where;
  };
  // Lines are counted from 1. A dword takes one to eight hex digits, so the nine of 123456789 are
  // refused, and hex takes pairs of digits parted by commas, with no comma at the end.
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
    // Parse gives no tree at all for a single bad line. The store is more lenient and keeps the
    // values of the good lines, as the damaged-file test shows.
    EXPECT_FALSE(RegistryTree::Parse(c.text, &error)) << c.text;
    EXPECT_NE(error.find(c.where), std::string::npos) << c.text << " -> " << error;
  }
}

// ---------------------------------------------------------------------------------------------
// Reads and writes

TEST(SettingsStore, DefaultFileFollowsXdgConfigHome) {
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  // The old values are copied because setenv may invalidate what getenv returned. Afterwards the
  // old pointers serve only to tell a variable that was set from one that was not.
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
  // No file yet is how every user starts: nothing to say about it.
  EXPECT_EQ(err, "");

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
  // first writes PicPos after second has saved MuteSound. That value survives only if a save takes
  // in the file as it now is and adds its own changes, instead of writing out its older view.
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
  // A line feed in a name, or a key that closes its bracket early, would add lines of its own to
  // the file. Two backslashes leave no key name at all.
  EXPECT_FALSE(store.WriteDword(kKey, "bad\nname", 1));
  EXPECT_FALSE(store.WriteDword("Key]\n[Other", "x", 1));
  EXPECT_FALSE(store.WriteDword("\\\\", "x", 1));
  EXPECT_FALSE(store.LastError().empty());
  // A refused change is not kept for later, unlike one whose save fails.
  EXPECT_FALSE(store.HasUnsavedChanges());
  EXPECT_FALSE(fs::exists(dir.Path() / "settings.ini"));
}

// Six values as a user's file holds them after a few sessions.
const std::string kSixValues =
    "[HKEY_CURRENT_USER\\Software\\Pictavia\\Saverloom\\Screensaver]\n"
    "\"\\\"PicPos\\\"\"=dword:00000000\n"
    "\"\\\"SoundVolume\\\"\"=dword:00000028\n"
    "\"\\\"MuteSound\\\"\"=dword:00000001\n"
    "\"AllScreensSame\"=dword:00000000\n"
    "\"Website\"=\"https://example.org/\"\n"
    "[HKEY_CURRENT_USER\\Software\\Pictavia\\Saverloom\\Screensaver\\Screen 1]\n"
    "\"Leave Black\"=dword:00000001\n";

// True when every one of the six values reads back as written.
bool HoldsTheSixValues(SettingsStore& store) {
  // Each start value differs from the expected one, so a read that reports success without storing
  // anything is noticed. The volume of 40 is the 00000028 of the file.
  uint32_t pos = 9, volume = 0, mute = 0, same = 9, black = 0;
  std::string site;
  return store.ReadDword(kKey, "\"PicPos\"", &pos) && pos == 0 && store.ReadDword(kKey, "\"SoundVolume\"", &volume) &&
         volume == 40 && store.ReadDword(kKey, "\"MuteSound\"", &mute) && mute == 1 &&
         store.ReadDword(kKey, "AllScreensSame", &same) && same == 0 && store.ReadString(kKey, "Website", &site) &&
         site == "https://example.org/" && store.ReadDword(kScreen1, "Leave Black", &black) && black == 1;
}

TEST(SettingsStore, ADamagedFileKeepsEveryValueItHoldsAndIsSetAsideBeforeTheNextSave) {
  using namespace std::string_literals;
  // The six values stand at the front, comment lines then carry the text past 5 MiB, and the end
  // is cut off without a line feed. The values must be found although the file is over the limit.
  std::string large = kSixValues;
  while (large.size() < (5u << 20)) large += "; padding that takes the file past four mebibytes\n";
  large += "\"Cut\"=dword:000";
  const std::string firstLine = kSixValues.substr(0, kSixValues.find('\n') + 1);
  struct Case {
    const char* name;
    std::string text;
    bool holdsValues;
    const char* why;
  } cases[] = {
      {"bad lines", "\"Stray\"=dword:1\n" + firstLine + "\"Bad\"=qword:1\n" + kSixValues.substr(firstLine.size()), true,
       "line 1: a value outside a [key], and 1 more bad line"},
      {"a NUL", kSixValues + "\"X\"=dword:\0\n"s, true, "control character"},
      {"over 4 MiB", large, true, "larger than 4 MiB"},
      {"binary junk", "\x89PNG\r\n\x1a\n\0\0binary junk"s, false, "line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir.Path() / "settings.ini";
    WriteRaw(file, c.text);
    testing::internal::CaptureStderr();
    SettingsStore store(file);
    EXPECT_EQ(HoldsTheSixValues(store), c.holdsValues);
    const std::string err = testing::internal::GetCapturedStderr();
    // The helper reads up to six values, yet the damage is reported on a single line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("damaged"), std::string::npos) << err;
    EXPECT_NE(err.find(c.why), std::string::npos) << err;

    testing::internal::CaptureStderr();
    ASSERT_TRUE(store.WriteDword(kKey, "\"Added\"", 7)) << store.LastError();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadAll(dir.Path() / "settings.ini.damaged"), c.text) << "the damaged file is kept as it was";
    SettingsStore again(file);
    EXPECT_EQ(HoldsTheSixValues(again), c.holdsValues);
    uint32_t added = 0;
    EXPECT_TRUE(again.ReadDword(kKey, "\"Added\"", &added));
    EXPECT_EQ(added, 7u);
    std::string error;
    // The rewritten file passes the strict parser, so none of the bad lines were carried over.
    EXPECT_TRUE(RegistryTree::Parse(ReadAll(file), &error)) << error;

    // A later damage replaces the copy: the newest is kept.
    WriteRaw(file, ReadAll(file) + "garbage\n");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(again.WriteDword(kKey, "\"Added\"", 8));
    testing::internal::GetCapturedStderr();
    const std::string newest = ReadAll(dir.Path() / "settings.ini.damaged");
    EXPECT_TRUE(newest.ends_with("garbage\n") && newest.find("dword:00000007") != std::string::npos) << newest;
    EXPECT_EQ(TempFilesIn(dir.Path()), 0);
  }
}

TEST(SettingsStore, AFileThatCannotBeReadIsNeverWrittenOver) {
  enum Kind { kOwnedByRoot, kDirectory, kFifo };
  for (Kind kind : {kOwnedByRoot, kDirectory, kFifo}) {
    SCOPED_TRACE(kind);
    TempDir dir;
    const fs::path file = dir.Path() / "settings.ini";
    const bool root = ::geteuid() == 0;
    if (kind == kOwnedByRoot) {
      // As after `sudo saverloom /c`: the file belongs to root, the folder to the user.
      WriteRaw(file, kSixValues);
      ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
      if (root) {
        // The folder's owner could replace a file in it by a rename, even without any right to the
        // file itself, so permissions alone would not protect the old settings here.
        ASSERT_EQ(::chown(dir.Path().c_str(), 65534, 65534), 0);
      } else {
        ASSERT_EQ(::chmod(file.c_str(), 0), 0);  // without root, no read permission does the same
      }
    } else if (kind == kDirectory) {
      fs::create_directory(file);
    } else {
      // Opening a FIFO to read can block until someone opens it to write, which is what the alarm
      // in the child guards against.
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    }
    const int result = InChild([&] {
      ::alarm(20);  // a read that blocks ends the child
      // The group goes first: once the user id is given up, the process may no longer change its
      // group. Neither can be taken back, so this happens in the child only.
      if (kind == kOwnedByRoot && root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 30;
      ::fclose(stderr);
      SettingsStore store(file);
      uint32_t v = 5;
      if (store.ReadDword(kKey, "\"PicPos\"", &v) || v != 5) return 31;
      if (store.WriteDword(kKey, "\"PicPos\"", 1)) return 32;
      if (store.LastError().find("cannot be read") == std::string::npos) return 33;
      if (kind == kOwnedByRoot && store.LastError().find("Permission denied") == std::string::npos) return 34;
      // The refused write still counts within this process: it reads back as 1 and stays marked as
      // unsaved.
      if (!store.ReadDword(kKey, "\"PicPos\"", &v) || v != 1 || !store.HasUnsavedChanges()) return 35;
      return 0;
    });
    EXPECT_EQ(result, 0);
    if (kind == kOwnedByRoot) {
      ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
      EXPECT_EQ(ReadAll(file), kSixValues);
    }
    // Renaming a new file over the FIFO would have replaced it, so the kind of file is checked as
    // well.
    EXPECT_EQ(fs::is_directory(file), kind == kDirectory);
    EXPECT_EQ(fs::is_fifo(file), kind == kFifo);
    EXPECT_EQ(TempFilesIn(dir.Path()), 0);
  }
}

TEST(SettingsStore, ASymbolicLinkIsWrittenThroughToItsTarget) {
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
    TempDir dir;
    fs::create_directory(dir.Path() / "dotfiles");
    const fs::path target = dir.Path() / "dotfiles" / "saverloom.ini";
    const fs::path file = dir.Path() / "settings.ini";
    if (!dangling) WriteRaw(target, kSixValues);
    fs::create_symlink("dotfiles/saverloom.ini", file);
    testing::internal::CaptureStderr();
    SettingsStore store(file);
    EXPECT_EQ(HoldsTheSixValues(store), !dangling);
    ASSERT_TRUE(store.WriteDword(kKey, "\"Added\"", 3)) << store.LastError();
    testing::internal::GetCapturedStderr();
    // A rename onto the link's own path would turn it into a plain file, and the target would keep
    // the old values.
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(fs::read_symlink(file), "dotfiles/saverloom.ini");
    // Opened by the target's own path. If the link was dangling, the save has created this file,
    // and it holds the added value without the six.
    SettingsStore again(target);
    EXPECT_EQ(HoldsTheSixValues(again), !dangling);
    uint32_t v = 0;
    EXPECT_TRUE(again.ReadDword(kKey, "\"Added\"", &v));
    EXPECT_EQ(TempFilesIn(dir.Path()) + TempFilesIn(dir.Path() / "dotfiles"), 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Crashes, full disks, read-only directories

TEST(SettingsStore, AKilledSaveLeavesTheOldFileOrTheNewOneNeverAPart) {
  TempDir dir;
  const fs::path file = dir.Path() / "settings.ini";
  {
    SettingsStore store(file);
    // The many values make a save take long enough to be hit in the middle. PicPos is 1 in the old
    // file and 2 in the new one, so either can be recognized later.
    auto old = ManyValues("Old ", 2000, 0x11);
    old.push_back({kKey, "\"PicPos\"", Value::Dword(1)});
    ASSERT_TRUE(store.Save(old));
  }
  const std::string oldText = ReadAll(file);
  auto newValues = ManyValues("New ", 4000, 0x22);
  newValues.push_back({kKey, "\"PicPos\"", Value::Dword(2)});
  // Each call opens a new store, which merges into the file as it then is. Starting from the same
  // old text, every finished save must give the same bytes, or the comparison in the loop would
  // fail.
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
  // The delays run from 0 to one and a half times the measured save, plus 200 us: a save of 10000
  // us gives 0 to 15200. Kills can so fall before, during and after the write.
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
    // InChild waits for its child, but here the parent needs the pid to kill it, so the fork is
    // written out.
    if (pid == 0) ::_exit(save());
    std::this_thread::sleep_for(std::chrono::microseconds(when(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that finished first stays a zombie until waitpid, so the late kill does no harm and
    // the status shows a normal exit.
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
  // The old values are there whichever file the last round left, because the new one was merged
  // from them.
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
    // Half the old size is too little for the merged text, which has 400 binary values to the old
    // 200. With SIGXFSZ ignored, the write fails with an error instead of ending the child. The
    // limit stays with the child, so the parent can go on writing.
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
  // No later save has run, so the failed one must have cleared away its own temporary file.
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
    // The first save has left a lock file beside the settings. It gets the new owner too, so that
    // the folder is the only obstacle the child meets.
    ASSERT_EQ(::chown((file.string() + ".lock").c_str(), 65534, 65534), 0);
  }
  // The file itself stays writable, but nothing can be created or renamed in the folder. A save
  // that fell back to writing in place would change the text, which code 25 reports.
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
  // A new store in the parent sees only the file, so PicPos 1 proves that the kept change was
  // written and did not just stay in the child's memory.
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

TEST(SettingsStore, AFolderThatCannotBeWrittenIsGivenAsTheReason) {
  // An empty read-only folder, and a folder still to be made inside one.
  for (bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "folder to be made" : "read-only folder");
    TempDir dir;
    // In the nested case the store has to create the folder first, so the refusal comes from
    // making a directory and not from making a file.
    const fs::path file = nested ? dir.Path() / "saverloom" / "settings.ini" : dir.Path() / "settings.ini";
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(dir.Path().c_str(), 65534, 65534), 0);
    }
    // Mode 0555 gives write permission to nobody, so even the folder's owner is refused; only root
    // would pass, which is why the child gives up root first.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
    const int result = InChild([&] {
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 40;
      ::fclose(stderr);
      SettingsStore store(file);
      if (store.WriteDword(kKey, "\"PicPos\"", 1)) return 41;
      // Code 42 means that the write failed as it should, but the error does not give the missing
      // permission as the reason.
      return store.LastError().find("Permission denied") != std::string::npos ? 0 : 42;
    });
    EXPECT_EQ(result, 0);
  }
}

}  // namespace
}  // namespace saverloom::settings
