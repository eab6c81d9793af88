// `pack SCENE.json -o FILE [--assets DIR]... [--keep-out-of-range]`: writes a document from
// its JSON view (the schema `inspect` prints), taking the bytes of embedded files from asset
// files named relative to the scene's folder (or to DIR). A value outside its field's range is
// refused unless kept (documents that show how the player copes with them).
#ifdef _WIN32
#include <windows.h>

#include "platform/resources/regular_file.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <span>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "document/file_kind.h"
#include "document/wide_string.h"
#include "platform/gfx/texture_codecs.h"
#include "scene/document.h"
#include "scene/json_read_archive.h"
#include "tool_commands.h"

namespace saverloom::tool {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void Refuse(const std::string& name, const std::string& why) {
  throw std::runtime_error("asset file \"" + name + "\" " + why);
}

// The asset name the JSON gives for a picture's `index`th file, or empty.
std::string AssetName(const nlohmann::ordered_json& entry, size_t index) {
  const auto files = entry.find("files");
  if (files == entry.end() || !files->is_array() || index >= files->size()) return {};
  const auto& file = (*files)[index];
  if (file.is_string()) return file.get<std::string>();
  const auto name = file.find("file");
  return name != file.end() && name->is_string() ? name->get<std::string>() : std::string{};
}

// Empty when the bytes decode; else why not and what to use instead.
std::string Unreadable(std::span<const uint8_t> bytes) {
  std::string why;
  gfx::DecodedPicture picture;
  if (gfx::DecodePicture(bytes.data(), bytes.size(), &picture, &why)) return {};
  std::string kind = DescribeFileKind(bytes);
  if (kind.empty()) kind = "bytes of no known kind";
  // A kind we decode that still failed: say how it failed.
  if (gfx::SniffPicture(bytes.data(), bytes.size()) != gfx::PictureKind::Unknown) kind += ": " + why;
  return "not a picture Saverloom can read (" + kind + "); use JPEG, PNG, WebP or HEIC";
}

// What would play as an empty slide: a picture whose bytes do not decode, a picture entry
// without files, a slide naming a picture the scene does not carry. Empty when all is well.
std::string PictureFault(const nlohmann::ordered_json& root, const Document& document) {
  const DS_DocResManager& table = *document.resources;
  const nlohmann::ordered_json* images = nullptr;
  if (const auto r = root.find("resources"); r != root.end() && r->is_object()) {
    if (const auto i = r->find("images"); i != r->end() && i->is_array()) images = &*i;
  }
  for (size_t i = 0; images && i < images->size(); ++i) {
    const auto& entry = (*images)[i];
    FileLinkValue link;
    if (const auto p = entry.find("path"); p != entry.end()) link.path = FromUtf8(p->get<std::string>());
    if (const auto k = entry.find("key"); k != entry.end()) link.key = k->get<int64_t>();
    const std::string at = "resources.images[" + std::to_string(i) + "]";
    const std::string name = ToUtf8(link.path);
    const auto found = table.imageFiles.find(link);
    if (found == table.imageFiles.end()) continue;
    if (found->second.empty()) {
      return at + ": the picture \"" + name + "\" has no files; give its \"files\" (one JPEG or PNG per frame)";
    }
    const bool carried = std::any_of(found->second.begin(), found->second.end(), [](const ModuleFileData& record) {
      return !record.data.empty() || !record.module.empty();  // a module's resource is found at play time
    });
    if (!carried) return at + ": the picture \"" + name + "\" has only empty files; give its \"files\" (JPEG or PNG)";
    for (size_t f = 0; f < found->second.size(); ++f) {
      const ModuleFileData& record = found->second[f];
      if (record.data.empty()) continue;
      const std::string why = Unreadable(record.data);
      if (why.empty()) continue;
      std::string file = AssetName(entry, f);
      if (file.empty()) file = name;
      return at + ": " + file + ": " + why;
    }
  }
  for (const auto& [guid, picture] : table.brushPictures) {
    if (picture.file.data.empty()) continue;
    const std::string why = Unreadable(picture.file.data);
    if (!why.empty()) {
      return "resources.brushPictures: " + ToUtf8(picture.file.path.empty() ? picture.name : picture.file.path) + ": " + why;
    }
  }
  for (size_t s = 0; s < document.show->slides.size(); ++s) {
    const auto& slide = *document.show->slides[s];
    if (!slide.layer) continue;
    const FileLinkValue& link = slide.layer->picture.value;
    if (link == FileLinkValue{} || table.imageFiles.contains(link)) continue;
    const std::string name = ToUtf8(link.path);
    const bool module = name.size() >= 4 && (name.ends_with(".dll") || name.ends_with(".DLL"));
    if (module || name.empty()) continue;  // a module's resource
    return "slide " + std::to_string(s + 1) + ": its picture \"" + name + "\" (key " + std::to_string(link.key) +
           ") has no entry in resources.images; add one with its \"files\", or fix the slide's path and key";
  }
  return {};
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

#ifdef _WIN32
  // The path is already free of links (canonical); stored sizes are 32-bit.
  std::vector<uint8_t> bytes;
  std::string why;
  if (!resources::ReadRegularFile(full.string(), std::numeric_limits<uint32_t>::max(), &bytes, &why))
    Refuse(name, why.find("larger") != std::string::npos ? "is larger than a document can hold (4 GiB)"
                                                            : "cannot be read: " + why);
  return bytes;
#else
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
#endif
}

// Writes beside the target and renames, so a failed pack never leaves half a document.
#ifdef _WIN32
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, unsigned) {
  const fs::path target(path);
  fs::path temp = target;
  temp += ".saverloom-" + std::to_string(GetCurrentProcessId());
  bool ok = false;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ok = static_cast<bool>(out.flush());
  }
  if (!ok || !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    std::fprintf(stderr, "saverloom-tool: cannot write \"%s\"\n", path.c_str());
    std::error_code ec;
    fs::remove(temp, ec);
    return false;
  }
  return true;
}
#else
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
#endif

int Pack(const std::vector<std::string>& args) {
  std::string scene, output;
  std::vector<fs::path> folders;  // asset folders, searched in order
  FieldRanges ranges = FieldRanges::Refuse;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--keep-out-of-range") {
      ranges = FieldRanges::Keep;
    } else if ((args[i] == "-o" || args[i] == "--assets") && i + 1 < args.size()) {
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
    std::fputs("usage: saverloom-tool pack SCENE.json -o FILE [--assets DIR]... [--keep-out-of-range]\n", stderr);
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
    Document document = DocumentFromJson(root, read, ranges);
    if (const std::string fault = PictureFault(root, document); !fault.empty()) {
      std::fprintf(stderr, "saverloom-tool: %s: %s\n", scene.c_str(), fault.c_str());
      return 1;
    }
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
