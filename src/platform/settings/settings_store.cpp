// The file-backed registry stand-in: lookups, merge-on-save and the atomic replacement.
#include "platform/settings/settings_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace saverloom::settings {
namespace {

constexpr size_t kMaxFileBytes = 4u << 20;  // far above any real settings file; larger is not ours

enum WarningKind { kNoWarning = 0, kMissing = 1, kUnreadable = 2, kCorrupt = 3 };

std::string ErrnoText(int err) { return std::strerror(err); }

// Closes a descriptor on every path out of a scope.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::filesystem::path SettingsStore::DefaultFile() {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    std::string dir = (home && home[0]) ? home : "";
    if (dir.empty()) {
      passwd entry{};
      passwd* found = nullptr;
      char buffer[4096];
      if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir) dir = found->pw_dir;
    }
    base = std::filesystem::path(dir.empty() ? "." : dir) / ".config";
  }
  return base / "saverloom" / "settings.ini";
}

SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)) {}

void SettingsStore::Warn(const std::string& line, int kind) {
  if (kind == warnedKind_) return;
  warnedKind_ = kind;
  std::fprintf(stderr, "saverloom: %s\n", line.c_str());
}

void SettingsStore::Fail(const std::string& message) {
  lastError_ = message;
  std::fprintf(stderr, "saverloom: %s\n", message.c_str());
}

RegistryTree SettingsStore::ReadFile(FileIdentity* identity, bool warn) {
  *identity = FileIdentity{};
  const std::string path = file_.string();
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) {
    const int err = errno;
    if (err == ENOENT) {
      if (warn) Warn("no settings file at " + path + " yet; using the defaults", kMissing);
    } else if (warn) {
      Warn("cannot read the settings file " + path + " (" + ErrnoText(err) + "); using the defaults", kUnreadable);
    }
    return {};
  }
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0) return {};
  identity->exists = true;
  identity->device = st.st_dev;
  identity->inode = st.st_ino;
  identity->size = static_cast<uint64_t>(st.st_size);
  identity->modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
    if (warn) Warn("the settings file " + path + " is not a settings file; using the defaults (it is rewritten at the next save)", kCorrupt);
    return {};
  }
  std::string text;
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::read(fd.fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (warn) Warn("cannot read the settings file " + path + " (" + ErrnoText(errno) + "); using the defaults", kUnreadable);
      return {};
    }
    if (n == 0) break;
    text.append(chunk, static_cast<size_t>(n));
    if (text.size() > kMaxFileBytes) {
      if (warn) Warn("the settings file " + path + " is not a settings file; using the defaults (it is rewritten at the next save)", kCorrupt);
      return {};
    }
  }
  std::string why;
  auto tree = RegistryTree::Parse(text, &why);
  if (!tree) {
    if (warn) Warn("the settings file " + path + " is damaged (" + why + "); using the defaults (it is rewritten at the next save)", kCorrupt);
    return {};
  }
  warnedKind_ = kNoWarning;
  return std::move(*tree);
}

void SettingsStore::Refresh() {
  FileIdentity now;
  struct stat st {};
  if (::stat(file_.c_str(), &st) == 0) {
    now.exists = true;
    now.device = st.st_dev;
    now.inode = st.st_ino;
    now.size = static_cast<uint64_t>(st.st_size);
    now.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  if (loaded_ && now == diskIdentity_) return;
  disk_ = ReadFile(&diskIdentity_, true);
  loaded_ = true;
}

const Value* SettingsStore::Lookup(std::string_view key, std::string_view name) {
  Refresh();
  const std::string normalized = NormalizeKeyPath(key);
  for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
    const CaseInsensitiveLess less;
    const bool sameKey = !less(it->key, normalized) && !less(normalized, it->key);
    const bool sameName = !less(it->name, name) && !less(name, it->name);
    if (sameKey && sameName) return &it->value;
  }
  return disk_.Find(normalized, name);
}

bool SettingsStore::ReadDword(std::string_view key, std::string_view name, uint32_t* out) {
  const Value* v = Lookup(key, name);
  if (!v || v->type != ValueType::Dword) return false;
  *out = v->dword;
  return true;
}

bool SettingsStore::ReadBinary(std::string_view key, std::string_view name, std::vector<uint8_t>* out) {
  const Value* v = Lookup(key, name);
  if (!v || v->type != ValueType::Binary) return false;
  *out = v->bytes;
  return true;
}

bool SettingsStore::ReadString(std::string_view key, std::string_view name, std::string* out) {
  const Value* v = Lookup(key, name);
  if (!v || v->type != ValueType::String) return false;
  *out = v->text;
  return true;
}

bool SettingsStore::WriteDword(std::string_view key, std::string_view name, uint32_t value) {
  return Save({Change{std::string(key), std::string(name), Value::Dword(value)}});
}

bool SettingsStore::WriteBinary(std::string_view key, std::string_view name, std::vector<uint8_t> bytes) {
  return Save({Change{std::string(key), std::string(name), Value::Binary(std::move(bytes))}});
}

bool SettingsStore::WriteString(std::string_view key, std::string_view name, std::string text) {
  return Save({Change{std::string(key), std::string(name), Value::String(std::move(text))}});
}

bool SettingsStore::Save(std::vector<Change> changes) {
  for (const Change& c : changes) {
    if (!IsStorableKeyPath(c.key) || !IsStorableValueName(c.name)) {
      lastError_ = "a settings key or value name holds characters that cannot be stored";
      return false;
    }
  }
  for (Change& c : changes) {
    c.key = NormalizeKeyPath(c.key);
    pending_.push_back(std::move(c));
  }

  const std::filesystem::path dir = file_.parent_path().empty() ? std::filesystem::path(".") : file_.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);  // a failure shows up below as the real error

  // Writers take turns through a lock file beside the settings file; the settings file itself
  // cannot carry the lock because every save replaces it.
  const std::string lockPath = file_.string() + ".lock";
  Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.fd < 0) lock.fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);  // flock needs no write access
  if (lock.fd < 0) {
    Fail("could not save the settings to " + file_.string() + " (" + ErrnoText(errno) +
         "); the changes are kept until the next save");
    return false;
  }
  while (::flock(lock.fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      Fail("could not lock the settings file " + lockPath + " (" + ErrnoText(errno) + ")");
      return false;
    }
  }

  // Whatever temporary files are left now belong to saves that were killed: only the lock
  // holder writes one.
  const std::string tempPrefix = file_.filename().string() + ".tmp-";
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* entry = ::readdir(d)) {
      if (std::string_view(entry->d_name).starts_with(tempPrefix)) ::unlinkat(dirfd(d), entry->d_name, 0);
    }
    ::closedir(d);
  }

  FileIdentity identity;
  RegistryTree merged = ReadFile(&identity, true);
  for (const Change& c : pending_) merged.Set(c.key, c.name, c.value);
  if (!Replace(merged)) return false;

  disk_ = ReadFile(&diskIdentity_, true);
  loaded_ = true;
  pending_.clear();
  return true;
}

bool SettingsStore::Replace(const RegistryTree& tree) {
  const std::string text = tree.Serialize();
  const std::filesystem::path dir = file_.parent_path().empty() ? std::filesystem::path(".") : file_.parent_path();
  std::string temp = file_.string() + ".tmp-XXXXXX";
  auto failed = [&](const std::string& what, int err) {
    Fail("could not save the settings to " + file_.string() + " (" + what + ": " + ErrnoText(err) +
         "); the changes are kept until the next save");
    return false;
  };
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.fd < 0) return failed("creating a temporary file", errno);
  bool ok = ::fchmod(fd.fd, 0600) == 0 && WriteAll(fd.fd, text) && ::fsync(fd.fd) == 0;
  int err = errno;
  if (ok) {
    const int closing = fd.fd;
    fd.fd = -1;
    ok = ::close(closing) == 0;
    err = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return failed("writing", err);
  }
  if (::rename(temp.c_str(), file_.c_str()) != 0) {
    err = errno;
    ::unlink(temp.c_str());
    return failed("replacing the file", err);
  }
  // The rename itself must reach the disk before the save counts as done.
  Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.fd >= 0) ::fsync(dirFd.fd);
  return true;
}

}  // namespace saverloom::settings
