// `pack SCENE.json -o FILE [--assets DIR]...`: writes a document from its JSON view
// (the schema `inspect` prints), taking the bytes of embedded files from asset
// files named relative to the scene's folder (or to DIR).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "scene/document.h"
#include "scene/json_read_archive.h"
#include "tool_commands.h"

namespace saverloom::tool {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void Refuse(const std::string& name, const std::string& why) {
  throw std::runtime_error("asset file \"" + name + "\" " + why);
}

}  // namespace

// The scene (not its author's machine) chooses these names, so they may only name
// regular files inside the folder, never a path of their own choosing.
std::vector<uint8_t> ReadConfinedAsset(const fs::path& folder, const std::string& name) {
  if (name.empty()) throw std::runtime_error("an empty asset file name");
  if (name.find('\0') != std::string::npos) Refuse(name, "holds a NUL character");
  const fs::path relative(name);
  if (relative.is_absolute() || relative.has_root_path()) {
    Refuse(name, "is an absolute path; asset files are named relative to the scene's folder");
  }
  for (const auto& part : relative) {
    if (part == "..") Refuse(name, "goes up with \"..\"; asset files must stay inside the scene's folder");
  }
  std::error_code error;
  const fs::path base = fs::canonical(folder, error);
  if (error) throw std::runtime_error("cannot use the asset folder \"" + folder.string() + "\": " + error.message());
  const fs::path full = fs::canonical(base / relative, error);
  if (error) Refuse(name, "cannot be found in \"" + base.string() + "\": " + error.message());
  // A symbolic link inside the folder must not lead out of it.
  if (std::mismatch(base.begin(), base.end(), full.begin(), full.end()).first != base.end()) {
    Refuse(name, "leads outside the folder \"" + base.string() + "\"");
  }
  if (!fs::is_regular_file(full, error)) Refuse(name, "is not a regular file");

  const int fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) Refuse(name, std::string("cannot be opened: ") + std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    Refuse(name, "is not a regular file");
  }
  // Stored sizes are 32-bit.
  if (static_cast<uint64_t>(info.st_size) > std::numeric_limits<uint32_t>::max()) {
    ::close(fd);
    Refuse(name, "is larger than a document can hold (4 GiB)");
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(info.st_size));
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int saved = errno;
      ::close(fd);
      Refuse(name, std::string("cannot be read: ") + std::strerror(saved));
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (bytes.size() > std::numeric_limits<uint32_t>::max()) {
      ::close(fd);
      Refuse(name, "is larger than a document can hold (4 GiB)");
    }
  }
  ::close(fd);
  return bytes;
}

// Writes beside the target and renames, so a failed pack never leaves half a document.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, unsigned mode) {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    std::fprintf(stderr, "saverloom-tool: cannot write \"%s\": %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    ok = put > 0;
    if (ok) done += static_cast<size_t>(put);
  }
  const int saved = errno;
  ok = ::close(fd) == 0 && ok;
  if (ok) {
    const mode_t mask = ::umask(0);  // mkstemp makes 0600; give the file the usual mode
    ::umask(mask);
    ::chmod(temp.c_str(), static_cast<mode_t>(mode) & ~mask);
  }
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "saverloom-tool: cannot write \"%s\": %s\n", path.c_str(),
                 std::strerror(ok ? errno : saved));
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

int Pack(const std::vector<std::string>& args) {
  std::string scene, output;
  std::vector<fs::path> folders;  // asset folders, searched in order
  for (size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "-o" || args[i] == "--assets") && i + 1 < args.size()) {
      if (args[i] == "-o") {
        output = args[i + 1];
      } else {
        folders.emplace_back(args[i + 1]);
      }
      ++i;
    } else if (scene.empty() && !args[i].empty() && args[i][0] != '-') {
      scene = args[i];
    } else {
      scene.clear();
      break;
    }
  }
  if (scene.empty() || output.empty()) {
    std::fputs("usage: saverloom-tool pack SCENE.json -o FILE [--assets DIR]...\n", stderr);
    return 2;
  }
  std::vector<unsigned char> text;
  if (!ReadFileBytes(scene, text)) return 1;
  nlohmann::ordered_json root;
  try {
    root = nlohmann::ordered_json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& error) {  // a syntax error, or a number beyond a double
    std::fprintf(stderr, "saverloom-tool: %s: not valid JSON: %s\n", scene.c_str(), error.what());
    return 1;
  }
  if (folders.empty()) folders.push_back(fs::path(scene).parent_path());
  for (fs::path& folder : folders) {
    if (folder.empty()) folder = ".";
  }
  // The first folder that has the file serves it; the last one reports a missing file.
  auto read = [&folders](const std::string& name) {
    for (size_t i = 0; i + 1 < folders.size(); ++i) {
      std::error_code error;
      if (fs::exists(folders[i] / name, error)) return ReadConfinedAsset(folders[i], name);
    }
    return ReadConfinedAsset(folders.back(), name);
  };
  try {
    Document document = DocumentFromJson(root, read);
    if (!WriteFileAtomically(output, SaveDocument(document))) return 1;
    return 0;
  } catch (const JsonLoadError& error) {
    std::fprintf(stderr, "saverloom-tool: %s: %s\n", scene.c_str(), error.what());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "saverloom-tool: %s: not enough memory for the document\n", scene.c_str());
    return 1;
  }
}

}  // namespace saverloom::tool
