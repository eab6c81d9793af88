/*
 * Finds the archive a module name stands for and keeps it for later calls. A lookup reduces the
 * name to a lower-case base, then tries the archives already found, the files in the given folders
 * and last the bytes registered under that base. The program's own archive is settled separately
 * and once: first from data appended to the executable, otherwise from the registered bytes.
 * Registration therefore has to come before the first use of the program archive, or it has no
 * effect on it.
 */
#include "platform/resources/module_resources.h"

#include <fstream>
#include <iterator>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace saverloom::resources {
namespace {

struct LinkedArchive {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
};

// A function-local static is built on the first call, so a registration made from another file's
// static initializer finds it ready whatever the initialization order.
LinkedArchive& Linked() {
  static LinkedArchive linked;
  return linked;
}

std::map<std::string, LinkedArchive>& LinkedShipped() {
  static std::map<std::string, LinkedArchive> linked;
  return linked;
}

bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>* out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  out->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

}  // namespace

// Takes the part after the last slash, drops the last extension and lower-cases ASCII:
// "C:\Dir\Foo-1.DLL" gives "foo-1". Any other character refuses the whole name, so "a.b.dll" gives
// an empty string. The result thus holds no separator or dot when LoadModule joins it to a folder.
std::string ModuleBaseName(std::u16string_view moduleName) {
  const size_t slash = moduleName.find_last_of(u"\\/");
  std::u16string_view file = slash == std::u16string_view::npos ? moduleName : moduleName.substr(slash + 1);
  const size_t dot = file.find_last_of(u'.');
  if (dot != std::u16string_view::npos) file = file.substr(0, dot);
  std::string base;
  for (char16_t c : file) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
    if (!allowed) return {};
    base.push_back(static_cast<char>(c));
  }
  return base;
}

ArchiveModules::ArchiveModules(ModuleArchive program, std::vector<std::filesystem::path> dirs)
    : program_(std::move(program)), dirs_(std::move(dirs)) {}

const ModuleArchive* ArchiveModules::LoadModule(std::u16string_view name) {
  if (name.empty()) return &program_;
  const std::string base = ModuleBaseName(name);
  if (base.empty()) return nullptr;
  if (auto it = shipped_.find(base); it != shipped_.end()) return it->second.get();
  for (const auto& dir : dirs_) {
    const std::filesystem::path path = dir / (base + kShippedArchiveExtension);
    std::error_code ec;
    // The error_code form does not throw, so a missing or unreachable folder just passes the
    // search on to the next one.
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes)) continue;
    // Counts files read, including one whose contents then prove not to be a valid archive.
    ++filesRead_;
    auto archive = std::make_unique<ModuleArchive>(ModuleArchive::Own(std::move(bytes)));
    if (!archive->valid()) continue;
    return shipped_.emplace(base, std::move(archive)).first->second.get();
  }
  // Reached only when no folder gave a valid archive, so a file on disk wins over linked bytes of
  // the same base. A miss is not remembered: the next call searches again.
  if (auto it = LinkedShipped().find(base); it != LinkedShipped().end()) {
    auto archive = std::make_unique<ModuleArchive>(ModuleArchive::Borrow({it->second.bytes, it->second.size}));
    if (archive->valid()) return shipped_.emplace(base, std::move(archive)).first->second.get();
  }
  return nullptr;
}

bool RegisterProgramArchive(const uint8_t* bytes, size_t size) {
  Linked() = {bytes, size};
  return true;
}

bool RegisterLinkedShippedArchive(const char* base, const uint8_t* bytes, size_t size) {
  // The base must be spelled as ModuleBaseName returns it, lower case and without extension, or
  // LoadModule cannot match it. A second registration replaces the first.
  LinkedShipped()[base] = {bytes, size};
  return true;
}

std::filesystem::path ExecutablePath() {
#ifdef _WIN32
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A result equal to the buffer size means the path was cut off, so the buffer doubles (260,
    // 520, 1040) until the path fits with room to spare.
    if (n < path.size()) return std::filesystem::path(path.substr(0, n));
    path.resize(path.size() * 2);
  }
#else
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
#endif
}

const ModuleArchive& ProgramModule() {
  static const ModuleArchive program = [] {
    const std::filesystem::path exe = ExecutablePath();
    if (!exe.empty()) {
      if (auto appended = ReadAppendedArchive(exe.string())) {
        ModuleArchive archive = ModuleArchive::Own(std::move(*appended));
        // An appended archive that is not valid falls through to the registered bytes.
        if (archive.valid()) return archive;
      }
    }
    if (Linked().bytes) return ModuleArchive::Borrow({Linked().bytes, Linked().size});
    return ModuleArchive();
  }();
  return program;
}

std::vector<std::filesystem::path> ShippedArchiveDirs() {
  std::vector<std::filesystem::path> dirs;
  const std::filesystem::path exe = ExecutablePath();
  if (!exe.empty()) {
    const std::filesystem::path dir = exe.parent_path();
    dirs.push_back(dir / "share" / "saverloom");
    // From /opt/x/bin this gives /opt/x/share/saverloom. The ".." is removed in the text alone,
    // without following symbolic links. Order matters: LoadModule takes the first folder with a
    // valid archive.
    dirs.push_back((dir / ".." / "share" / "saverloom").lexically_normal());
    // A copy in a screen-saver host's folder of hacks, <prefix>/libexec/xscreensaver.
    dirs.push_back((dir / ".." / ".." / "share" / "saverloom").lexically_normal());
  }
#ifdef SAVERLOOM_BUILD_SHARE_DIR
  dirs.emplace_back(SAVERLOOM_BUILD_SHARE_DIR);
#endif
  return dirs;
}

ModuleResources& DefaultModules() {
  static ArchiveModules modules(ProgramModule(), ShippedArchiveDirs());
  return modules;
}

}  // namespace saverloom::resources
