// saverloom-module-archive: writes a module archive at build time from (type, number, file)
// triples, as the CMake function saverloom_add_module_archive passes them.
//   saverloom-module-archive -o OUT [TYPE NUMBER FILE]...
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/resources/module_archive.h"

namespace {

int Usage() {
  std::fputs("usage: saverloom-module-archive -o OUT [TYPE NUMBER FILE]...\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace saverloom::resources;
  if (argc < 3 || std::string(argv[1]) != "-o" || (argc - 3) % 3 != 0) return Usage();
  const std::string out = argv[2];
  std::vector<ArchiveInput> inputs;
  for (int i = 3; i < argc; i += 3) {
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
    std::ifstream file(argv[i + 2], std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "saverloom-module-archive: cannot read %s\n", argv[i + 2]);
      return 1;
    }
    input.data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    inputs.push_back(std::move(input));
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
