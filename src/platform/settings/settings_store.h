// The registry stand-in: one settings file ($XDG_CONFIG_HOME/saverloom/settings.ini, or
// ~/.config/...) holding registry keys and their values (registry_tree.h).
//
// Reads see the file as it is on disk (re-read when it changed) plus this process's writes that
// could not be saved yet. Every write is a save: under an exclusive lock the file is read again,
// the new values are merged into what it holds now, and a temporary file in the same directory is
// written, flushed to disk and renamed over the old one. A crash or a full disk therefore leaves
// either the old file or the new one, and a value saved by another dialog or process in the
// meantime is kept.
//
// No stored value is lost to a bad file: a damaged file (a bad line, a control character, more
// than 4 MiB) gives every value that could be read, and the next save copies it aside to
// "settings.ini.damaged" (the newest kept) before it writes the file again; a file that cannot
// be read (no permission, not a regular file) reads as the defaults and is never written over:
// saves fail, saying why, and keep their values in memory. A settings file that is a symbolic
// link is written through to its target. Each of these is one line on standard error.
//
// On Windows (win32/settings_store.cpp) the same interface reads and writes the user's registry
// itself; DefaultFile() is empty there, and a store made with a file name keeps its keys in a
// registry tree of its own (for tests).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/settings/registry_tree.h"

namespace saverloom::settings {

// One value to store: key path, value name, value.
struct Change {
  std::string key;
  std::string name;
  Value value;
};

class SettingsStore {
 public:
  // The settings file of this user: $XDG_CONFIG_HOME (when absolute) or $HOME/.config, then
  // saverloom/settings.ini.
  static std::filesystem::path DefaultFile();

  explicit SettingsStore(std::filesystem::path file = DefaultFile());

  const std::filesystem::path& File() const { return file_; }

  // False when the value is missing or of another type; *out is then left as it was.
  bool ReadDword(std::string_view key, std::string_view name, uint32_t* out);
  bool ReadBinary(std::string_view key, std::string_view name, std::vector<uint8_t>* out);
  bool ReadString(std::string_view key, std::string_view name, std::string* out);

  // Each saves at once. False when the file could not be replaced: the value is then kept in
  // memory, reads still see it, and the next save tries again.
  bool WriteDword(std::string_view key, std::string_view name, uint32_t value);
  bool WriteBinary(std::string_view key, std::string_view name, std::vector<uint8_t> bytes);
  bool WriteString(std::string_view key, std::string_view name, std::string text);

  // Several values with one replacement of the file.
  bool Save(std::vector<Change> changes);

  // Values this process wrote that are not in the file yet.
  bool HasUnsavedChanges() const { return !pending_.empty(); }

  // What went wrong in the last failed call; kept until the next failure.
  const std::string& LastError() const { return lastError_; }

 private:
  struct FileIdentity {
    bool exists = false;
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const FileIdentity&) const = default;
  };

  enum class FileState { Missing, Good, Damaged, Unreadable };
  struct FileRead {
    RegistryTree tree;  // what could be read
    FileState state = FileState::Missing;
    std::string why;    // for Damaged and Unreadable
  };

  const Value* Lookup(std::string_view key, std::string_view name);
  void Refresh();
  // Reads and parses the file (warned about once per kind of trouble).
  FileRead ReadFile(FileIdentity* identity, bool warn);
  // The file a save replaces: the settings file, or the final target of a link there.
  std::filesystem::path WriteTarget() const;
  // Copies a damaged file aside to its name + ".damaged", replacing an older copy.
  bool SetAside(const std::filesystem::path& target);
  bool Replace(const RegistryTree& tree, const std::filesystem::path& target);
  void Warn(const std::string& line, int kind);
  void Fail(const std::string& message);

  std::filesystem::path file_;
  RegistryTree disk_;
  FileIdentity diskIdentity_;
  bool loaded_ = false;
  std::vector<Change> pending_;
  int warnedKind_ = 0;  // the kind of the last warning, so that it is printed once
  std::string lastError_;
};

}  // namespace saverloom::settings
