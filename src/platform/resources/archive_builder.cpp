// saverloom-module-archive: writes a module archive at build time from (type, number, file)
// triples, as the CMake function saverloom_add_module_archive passes them, and from folders of
// content named by resource number ("75-background-copy.effect"): ".effect" files become
// RT_RCDATA resources, every other numbered file a "DDS" resource.
//   saverloom-module-archive -o OUT [TYPE NUMBER FILE | --dir DIR]...
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <utility>
#include <iterator>
#include <string>
#include <vector>

#include "platform/resources/module_archive.h"

namespace {

int Usage() {
  std::fputs("usage: saverloom-module-archive -o OUT [TYPE NUMBER FILE | --dir DIR]...\n", stderr);
  return 2;
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  out->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

// The numbered files of a folder, in name order; false with a message on a bad entry.
bool AddFolder(const std::string& dir, std::vector<saverloom::resources::ArchiveInput>* inputs) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    files.push_back(entry.path());
  }
  if (ec) {
    std::fprintf(stderr, "saverloom-module-archive: cannot list %s: %s\n", dir.c_str(), ec.message().c_str());
    return false;
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& path : files) {
    const std::string name = path.filename().string();
    size_t digits = 0;
    while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits]))) ++digits;
    if (digits > 9 || digits == name.size() || (name[digits] != '-' && name[digits] != '.')) {
      std::fprintf(stderr, "saverloom-module-archive: %s is not named NUMBER-NAME.EXT\n", path.c_str());
      return false;
    }
    saverloom::resources::ArchiveInput input;
    input.number = std::stoi(name.substr(0, digits));
    input.type = path.extension() == ".effect" ? "RCDATA" : "DDS";
    if (!ReadWhole(path.string(), &input.data)) {
      std::fprintf(stderr, "saverloom-module-archive: cannot read %s\n", path.c_str());
      return false;
    }
    inputs->push_back(std::move(input));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace saverloom::resources;
  if (argc < 3 || std::string(argv[1]) != "-o") return Usage();
  const std::string out = argv[2];
  std::vector<ArchiveInput> inputs;
  for (int i = 3; i < argc;) {
    if (std::string(argv[i]) == "--dir") {
      if (i + 1 >= argc) return Usage();
      if (!AddFolder(argv[i + 1], &inputs)) return 1;
      i += 2;
      continue;
    }
    if (i + 2 >= argc) return Usage();
    ArchiveInput input;
    input.type = argv[i];
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(argv[i + 1], &end, 10);
    if (errno != 0 || end == argv[i + 1] || *end != '\0' || number < INT32_MIN || number > INT32_MAX) {
      std::fprintf(stderr, "saverloom-module-archive: bad resource number \"%s\"\n", argv[i + 1]);
      return 1;
    }
    input.number = static_cast<int32_t>(number);
    if (!ReadWhole(argv[i + 2], &input.data)) {
      std::fprintf(stderr, "saverloom-module-archive: cannot read %s\n", argv[i + 2]);
      return 1;
    }
    inputs.push_back(std::move(input));
    i += 3;
  }
  // One resource per (type, number): a second one would silently shadow the first.
  std::set<std::pair<std::string, int32_t>> seen;
  for (const ArchiveInput& input : inputs) {
    std::string type = input.type;
    for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (type == "10" || type == "#10") type = "RCDATA";
    if (!seen.emplace(type, input.number).second) {
      std::fprintf(stderr, "saverloom-module-archive: two %s resources numbered %d\n", type.c_str(), input.number);
      return 1;
    }
  }
  std::vector<uint8_t> archive;
  std::string error;
  if (!WriteArchive(inputs, &archive, &error)) {
    std::fprintf(stderr, "saverloom-module-archive: %s\n", error.c_str());
    return 1;
  }
  // Written beside the output and renamed, so that a failed run never leaves half an archive.
  const std::string temp = out + ".partial";
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    if (!file.flush()) {
      std::fprintf(stderr, "saverloom-module-archive: cannot write %s\n", temp.c_str());
      return 1;
    }
  }
  if (std::rename(temp.c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "saverloom-module-archive: cannot rename %s to %s\n", temp.c_str(), out.c_str());
    return 1;
  }
  return 0;
}
