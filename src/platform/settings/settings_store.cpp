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

// What the last printed warning was about. Warn compares it with the new kind to keep repeated
// reads of the same bad file quiet.
enum WarningKind { kNoWarning = 0, kUnreadable = 2, kCorrupt = 3 };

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

// Carries on after short writes and interruptions. On false, errno holds the reason for the
// caller's message, which is why a write of zero bytes sets one itself.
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

// A relative XDG_CONFIG_HOME is ignored. Next come HOME, the user's entry in the password database
// and finally the current folder, each with ".config" added: HOME=/home/a gives
// /home/a/.config/saverloom/settings.ini.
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

// Prints only when the kind differs from the last one, so a damaged file that turns unreadable is
// reported again, but a second damaged read is not.
void SettingsStore::Warn(const std::string& line, int kind) {
  if (kind == warnedKind_) return;
  warnedKind_ = kind;
  std::fprintf(stderr, "saverloom: %s\n", line.c_str());
}

void SettingsStore::Fail(const std::string& message) {
  lastError_ = message;
  std::fprintf(stderr, "saverloom: %s\n", message.c_str());
}

// Reads the file into a tree and records which file it was. The identity comes from the open
// descriptor, so it belongs to the bytes that are read. An unreadable file gives no values, while
// a damaged one gives those that could be parsed; Save treats the two differently.
SettingsStore::FileRead SettingsStore::ReadFile(FileIdentity* identity, bool warn) {
  *identity = FileIdentity{};
  FileRead result;
  const std::string path = file_.string();
  auto unreadable = [&](const std::string& why) {
    result.state = FileState::Unreadable;
    result.why = why;
    if (warn)
      Warn("cannot read the settings file " + path + " (" + why + "); using the defaults, and it is not written over",
           kUnreadable);
    return std::move(result);
  };
  // Never blocks: a FIFO in its place opens at once and is refused below.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.fd < 0) {
    const int err = errno;
    if (err != ENOENT) return unreadable(ErrnoText(err));
    return result;  // no file yet: the defaults, without a word

  }
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0) return unreadable(ErrnoText(errno));
  // Filled in before the file type is checked, so Refresh can recognise an unchanged non-regular
  // file and need not open it at each lookup.
  identity->exists = true;
  identity->device = st.st_dev;
  identity->inode = st.st_ino;
  identity->size = static_cast<uint64_t>(st.st_size);
  identity->modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  if (!S_ISREG(st.st_mode)) return unreadable("not a regular file");
  std::string text;
  char chunk[16384];
  // Stops once the text passes the limit, at most one chunk beyond it, so a huge file is not read
  // to its end.
  while (text.size() <= kMaxFileBytes) {
    const ssize_t n = ::read(fd.fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unreadable(ErrnoText(errno));
    }
    if (n == 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  std::string damage;
  if (text.size() > kMaxFileBytes) {
    // Only the first 4 MiB are read, up to the last whole line.
    const size_t lastLine = text.rfind('\n', kMaxFileBytes);
    // Cutting after a newline keeps half a line from being parsed as a bad or shortened value.
    // With no newline in range, nothing is kept.
    text.resize(lastLine == std::string::npos ? 0 : lastLine + 1);
    damage = "larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
  }
  std::string lines;
  result.tree = RegistryTree::ParseKeeping(text, &lines);
  if (!lines.empty()) damage += (damage.empty() ? "" : "; ") + lines;
  if (damage.empty()) {
    result.state = FileState::Good;
    // A good read clears the memory of past warnings, so damage that appears later is reported
    // afresh.
    warnedKind_ = kNoWarning;
    return result;
  }
  result.state = FileState::Damaged;
  result.why = damage;
  if (warn)
    Warn("the settings file " + path + " is damaged (" + damage + "); using the values it holds (the next save copies it to " +
             WriteTarget().string() + ".damaged first)",
         kCorrupt);
  return result;
}

// Follows symbolic links to the real file, because renaming onto the link would replace the link
// itself. A relative link counts from its own folder: /a/s.ini pointing to b/t.ini gives
// /a/b/t.ini. The limit of 40 hops ends a loop of links.
std::filesystem::path SettingsStore::WriteTarget() const {
  std::filesystem::path target = file_;
  std::error_code ec;
  for (int hops = 0; hops < 40 && std::filesystem::is_symlink(target, ec); ++hops) {
    const std::filesystem::path next = std::filesystem::read_symlink(target, ec);
    if (ec) break;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target;
}

// Keeps the damaged file's contents before Save replaces it. The copy is made under a temporary
// name and then renamed, so an earlier ".damaged" file stays until the new one is complete. A hard
// link is enough because Replace puts a new file at the target and does not write into the old
// one.
bool SettingsStore::SetAside(const std::filesystem::path& target) {
  const std::string aside = target.string() + ".damaged";
  const std::string fresh = aside + ".new";  // only the lock holder makes it
  ::unlink(fresh.c_str());
  std::error_code ec;
  // A second name for the damaged file costs nothing; a copy where the file system has none.
  if (::link(target.c_str(), fresh.c_str()) != 0)
    std::filesystem::copy_file(target, fresh, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec || ::rename(fresh.c_str(), aside.c_str()) != 0) {
    const std::string why = ec ? ec.message() : ErrnoText(errno);
    ::unlink(fresh.c_str());
    Fail("could not save the settings: the damaged settings file " + target.string() + " could not be copied to " + aside +
         " (" + why + "), so it is not written over; the changes are kept until the next save");
    return false;
  }
  return true;
}

// Compares device, inode, size and modification time with the last read, and parses the file again
// only when one differs. This is how changes saved by other processes are noticed.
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
  disk_ = ReadFile(&diskIdentity_, true).tree;
  loaded_ = true;
}

// Unsaved changes hide what is on disk, and the newest is found first. The pointer refers into
// pending_ or disk_, so it must not be kept across a later Lookup, which may reload, or a Save.
const Value* SettingsStore::Lookup(std::string_view key, std::string_view name) {
  Refresh();
  const std::string normalized = NormalizeKeyPath(key);
  for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
    const CaseInsensitiveLess less;
    // Two names are equal when neither sorts before the other, which gives the same case-blind
    // match as the tree.
    const bool sameKey = !less(it->key, normalized) && !less(normalized, it->key);
    const bool sameName = !less(it->name, name) && !less(name, it->name);
    if (sameKey && sameName) return &it->value;
  }
  return disk_.Find(normalized, name);
}

// Checks the whole batch, queues it, then merges everything queued into the file under a lock. One
// name that cannot be stored rejects the batch before anything is queued. After any later failure
// pending_ keeps the changes, so Lookup still shows them and the next Save tries again.
bool SettingsStore::Save(std::vector<Change> changes) {
  for (const Change& c : changes) {
    if (!IsStorableKeyPath(c.key) || !IsStorableValueName(c.name)) {
      lastError_ = "a settings key or value name holds characters that cannot be stored";
      return false;
    }
  }
  for (Change& c : changes) {
    // Lookup compares against a normalized key, so queued keys must have the same form.
    c.key = NormalizeKeyPath(c.key);
    pending_.push_back(std::move(c));
  }

  const std::filesystem::path target = WriteTarget();
  const std::filesystem::path dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  std::error_code made;
  // An error here is not final; it is reported only if the lock file cannot be opened either.
  std::filesystem::create_directories(dir, made);

  // Writers take turns through a lock file beside the settings file; the settings file itself
  // cannot carry the lock because every save replaces it.
  const std::string lockPath = target.string() + ".lock";
  Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  // Kept now because the second open below would overwrite errno.
  const int createError = errno;
  if (lock.fd < 0) lock.fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);  // flock needs no write access
  if (lock.fd < 0) {
    // The first failure is the reason: a folder that cannot be written (or made) has no lock file to open.
    const std::string why = made ? made.message() : ErrnoText(createError);
    Fail("could not save the settings to " + target.string() + " (" + why + "); the changes are kept until the next save");
    return false;
  }
  // Waits until any other writer is done. The lock lasts until the descriptor is closed on leaving
  // Save, so it covers the read, the merge and the replacement.
  while (::flock(lock.fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      Fail("could not lock the settings file " + lockPath + " (" + ErrnoText(errno) + ")");
      return false;
    }
  }

  // Whatever temporary files are left now belong to saves that were killed: only the lock
  // holder writes one.
  const std::string tempPrefix = target.filename().string() + ".tmp-";
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* entry = ::readdir(d)) {
      if (std::string_view(entry->d_name).starts_with(tempPrefix)) ::unlinkat(dirfd(d), entry->d_name, 0);
    }
    ::closedir(d);
  }

  // A separate identity, not diskIdentity_: this tree does not go into disk_, and if the save then
  // failed, Refresh would wrongly take the old disk_ for current.
  FileIdentity identity;
  // Read again under the lock so that values another process has saved since the last refresh
  // survive the merge.
  FileRead now = ReadFile(&identity, true);
  if (now.state == FileState::Unreadable) {
    Fail("could not save the settings: the settings file " + file_.string() + " cannot be read (" + now.why +
         "), and a file that could not be read is never written over; the changes are kept until the next save");
    return false;
  }
  if (now.state == FileState::Damaged && !SetAside(target)) return false;
  RegistryTree merged = std::move(now.tree);
  // Applied in the order they were queued, so the last change to a value wins, as it does in
  // Lookup.
  for (const Change& c : pending_) merged.Set(c.key, c.name, c.value);
  if (!Replace(merged, target)) return false;

  // Reading back the new file brings disk_ and its identity into step before the pending changes
  // that covered it are dropped.
  disk_ = ReadFile(&diskIdentity_, true).tree;
  loaded_ = true;
  pending_.clear();
  return true;
}

// Writes a new file beside the target and renames it into place, so a reader sees either the old
// contents or the new, not a mixture. Sharing the folder keeps the rename within one file system.
bool SettingsStore::Replace(const RegistryTree& tree, const std::filesystem::path& target) {
  const std::string text = tree.Serialize();
  const std::filesystem::path dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  std::string temp = target.string() + ".tmp-XXXXXX";
  auto failed = [&](const std::string& what, int err) {
    Fail("could not save the settings to " + target.string() + " (" + what + ": " + ErrnoText(err) +
         "); the changes are kept until the next save");
    return false;
  };
  // mkostemp fills in the X characters in place, so from here temp is the real name to rename or
  // unlink.
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.fd < 0) return failed("creating a temporary file", errno);
  // The data is flushed before the rename; otherwise a crash could leave the new name on a file
  // with missing contents.
  bool ok = ::fchmod(fd.fd, 0600) == 0 && WriteAll(fd.fd, text) && ::fsync(fd.fd) == 0;
  int err = errno;
  if (ok) {
    const int closing = fd.fd;
    // Closed by hand because close can report a write error. Setting -1 first stops the destructor
    // from closing the same number again.
    fd.fd = -1;
    ok = ::close(closing) == 0;
    err = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return failed("writing", err);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    err = errno;
    ::unlink(temp.c_str());
    return failed("replacing the file", err);
  }
  // The rename itself must reach the disk before the save counts as done.
  Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A folder that cannot be opened does not fail the save, since the rename has already taken
  // effect.
  if (dirFd.fd >= 0) ::fsync(dirFd.fd);
  return true;
}

}  // namespace saverloom::settings
