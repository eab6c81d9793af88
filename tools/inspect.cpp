// `inspect FILE [--extract DIR]`: the loaded document as JSON on standard output.
// With --extract every embedded file is also written to DIR and named in the JSON,
// so that `pack` of that JSON (with its assets in DIR) gives back the same bytes.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "scene/document.h"
#include "scene/json_archive.h"
#include "document/load_error.h"
#include "platform/resources/module_archive.h"
#include "platform/resources/module_resources.h"
#include "platform/resources/regular_file.h"
#include "tool_commands.h"

namespace saverloom::tool {
namespace fs = std::filesystem;

bool ReadFileBytes(const std::string& path, std::vector<unsigned char>& out) {
  std::string why;
  if (resources::ReadRegularFile(path, resources::kMaxDocumentBytes, &out, &why)) return true;
  std::fprintf(stderr, "saverloom-tool: cannot read \"%s\": %s\n", path.c_str(), why.c_str());
  return false;
}

namespace {

// A file name of our own making from the document's path: its last part, with only
// plain characters, so the document cannot choose where anything is written.
std::string SafeBaseName(const ds_string& origin) {
  std::string text = ToUtf8(origin);
  const size_t slash = text.find_last_of("/\\");
  if (slash != std::string::npos) text.erase(0, slash + 1);
  std::string out;
  for (char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_';
    out += plain ? c : '_';
  }
  out.erase(0, out.find_first_not_of('.'));
  if (out.size() > 64) out.erase(0, out.size() - 64);  // keep the extension
  return out.empty() ? "file" : out;
}

// Writes each embedded file as DIR/GROUP/NNNN-NAME and returns "GROUP/NNNN-NAME". Copies
// share one running number. Every file is made new inside a real folder: nothing already in
// DIR (a file, or a symbolic link leading elsewhere) is followed or replaced.
class Extractor {
 public:
  explicit Extractor(fs::path folder) : folder_(std::move(folder)) {}
  std::string operator()(const std::string& group, const ds_string& origin, std::span<const uint8_t> data) {
    char number[16];
    std::snprintf(number, sizeof number, "%04u-", ++*count_);
    const std::string file = number + SafeBaseName(origin);
    const std::string name = group + "/" + file;
    const fs::path full = folder_ / name;
    std::error_code error;
    fs::create_directories(folder_, error);  // DIR itself is the user's choice, links and all
    if (error) throw std::runtime_error("cannot make \"" + folder_.string() + "\": " + error.message());
#ifdef _WIN32
    const fs::path sub = folder_ / group;
    fs::create_directory(sub, error);
    if (fs::is_symlink(sub) || !fs::is_directory(sub)) {
      throw std::runtime_error("\"" + sub.string() + "\" is in the way: it is not a folder of its own (a symbolic link or a file)");
    }
    if (fs::exists(fs::symlink_status(full)))
      throw std::runtime_error("\"" + full.string() + "\" is in the way: extract into a new or empty folder");
    std::ofstream out(full, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out.flush()) throw std::runtime_error("cannot write \"" + full.string() + "\"");
#else
    const Fd base(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (base.fd < 0) throw std::runtime_error("cannot open \"" + folder_.string() + "\": " + std::strerror(errno));
    if (::mkdirat(base.fd, group.c_str(), 0755) != 0 && errno != EEXIST)
      throw std::runtime_error("cannot make \"" + (folder_ / group).string() + "\": " + std::strerror(errno));
    const Fd sub(::openat(base.fd, group.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub.fd < 0) {
      throw std::runtime_error("\"" + (folder_ / group).string() +
                               "\" is in the way: it is not a folder of its own (a symbolic link or a file)");
    }
    const Fd out(::openat(sub.fd, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.fd < 0) {
      if (errno == EEXIST)
        throw std::runtime_error("\"" + full.string() + "\" is in the way: extract into a new or empty folder");
      throw std::runtime_error("cannot write \"" + full.string() + "\": " + std::strerror(errno));
    }
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::write(out.fd, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("cannot write \"" + full.string() + "\": " + std::strerror(n < 0 ? errno : ENOSPC));
      done += static_cast<size_t>(n);
    }
#endif
    return name;
  }

 private:
#ifndef _WIN32
  struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
      if (fd >= 0) ::close(fd);
    }
  };
#endif
  fs::path folder_;
  std::shared_ptr<unsigned> count_ = std::make_shared<unsigned>(0);
};

// A saver program's scene: an exported copy's own, else the built-in scene, which the tool
// carries as the saver does. False when `bytes` are not a program (ELF or PE).
bool ProgramScene(const std::string& path, std::vector<unsigned char>& bytes) {
  const bool program = bytes.size() >= 4 && (std::memcmp(bytes.data(), "\x7F" "ELF", 4) == 0 ||
                                             std::memcmp(bytes.data(), "MZ", 2) == 0);
  if (!program) return false;
  std::optional<std::span<const uint8_t>> scene;
  resources::ModuleArchive appended;
  if (auto archive = resources::ReadAppendedArchive(path)) {
    appended = resources::ModuleArchive::Own(std::move(*archive));
    if (appended.valid()) scene = appended.Find(resources::kTypeDds, kProgramSceneNumber);
  }
  if (!scene) scene = resources::ProgramModule().Find(resources::kTypeDds, kProgramSceneNumber);
  if (!scene) return false;
  bytes.assign(scene->begin(), scene->end());
  return true;
}

}  // namespace

int Inspect(const std::vector<std::string>& args) {
  std::string file, extract;
  bool usage = args.empty();
  for (size_t i = 0; i < args.size() && !usage; ++i) {
    if (args[i] == "--extract" && i + 1 < args.size() && extract.empty()) {
      extract = args[++i];
    } else if (file.empty() && args[i] != "--extract") {
      file = args[i];
    } else {
      usage = true;
    }
  }
  if (usage || file.empty()) {
    std::fputs("usage: saverloom-tool inspect FILE [--extract DIR]\n", stderr);
    return 2;
  }
  std::vector<unsigned char> bytes;
  if (!ReadFileBytes(file, bytes)) return 1;
  ProgramScene(file, bytes);
  try {
    Document document = LoadDocument(bytes);
    FileNamer namer;
    if (!extract.empty()) namer = Extractor(extract);
    std::cout << DocumentToJson(document, namer).dump(2) << '\n';
    return 0;
  } catch (const LoadError& error) {
    std::fprintf(stderr, "%s\n%s\n", kMediaNotLoadedText, error.what());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s\nnot enough memory for the document\n", kMediaNotLoadedText);
    return 1;
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "saverloom-tool: %s\n", error.what());
    return 1;
  }
}

}  // namespace saverloom::tool
