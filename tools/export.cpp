// `export FILE -o PROGRAM [--saver PATH]`: a stand-alone saver that plays FILE as its
// own scene. The copy is the saver executable with a module archive appended; that
// archive replaces the saver's linked-in module, so it holds everything the program's
// own module holds (the loading picture, ...) with the document as "DDS" 107.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "scene/document.h"
#include "document/load_error.h"
#include "platform/resources/module_archive.h"
#include "platform/resources/module_resources.h"
#include "tool_commands.h"

namespace saverloom::tool {
namespace fs = std::filesystem;

int Export(const std::vector<std::string>& args) {
  std::string file, output, saver;
  bool usage = false;
  for (size_t i = 0; i < args.size() && !usage; ++i) {
    if ((args[i] == "-o" || args[i] == "--saver") && i + 1 < args.size()) {
      (args[i] == "-o" ? output : saver) = args[i + 1];
      ++i;
    } else if (file.empty() && !args[i].empty() && args[i][0] != '-') {
      file = args[i];
    } else {
      usage = true;
    }
  }
  if (usage || file.empty() || output.empty()) {
    std::fputs("usage: saverloom-tool export FILE -o PROGRAM [--saver PATH]\n", stderr);
    return 2;
  }
  if (saver.empty()) {
    const fs::path self = resources::ExecutablePath();
    if (self.empty()) {
      std::fputs("saverloom-tool: cannot find the saver beside the tool; give --saver PATH\n", stderr);
      return 1;
    }
#ifdef _WIN32
    saver = (self.parent_path() / "Saverloom.scr").string();
#else
    saver = (self.parent_path() / "saverloom").string();
#endif
  }
  std::error_code same;
  if (fs::equivalent(saver, output, same)) {
    std::fprintf(stderr, "saverloom-tool: \"%s\" is the saver itself; export writes a copy\n", output.c_str());
    return 1;
  }

  std::vector<unsigned char> document;
  if (!ReadFileBytes(file, document)) return 1;
  try {
    LoadDocument(document);  // a copy that cannot load its own scene is no saver
  } catch (const LoadError& error) {
    std::fprintf(stderr, "%s\n%s\n", kMediaNotLoadedText, error.what());
    return 1;
  }

  std::vector<unsigned char> program;
  if (!ReadFileBytes(saver, program)) return 1;
  // The module to start from: the saver's own appended one when it is already an
  // exported copy (which is then cut off), else the program's module as the tool has it.
  resources::ModuleArchive base = resources::ProgramModule();
  if (auto appended = resources::ReadAppendedArchive(saver)) {
    const size_t tail = appended->size() + resources::kTrailerSize;
    resources::ModuleArchive theirs = resources::ModuleArchive::Own(std::move(*appended));
    if (theirs.valid() && tail <= program.size()) {
      program.resize(program.size() - tail);
      base = std::move(theirs);
    }
  }
  std::vector<resources::ArchiveInput> inputs;
  for (const auto& entry : base.entries()) {
    if (entry.type == resources::kTypeDds && entry.number == kProgramSceneNumber) continue;
    const auto data = base.Find(entry.type, entry.number);
    inputs.push_back({entry.type, entry.number, data ? std::vector<uint8_t>(data->begin(), data->end())
                                                     : std::vector<uint8_t>()});
  }
  inputs.push_back({std::string(resources::kTypeDds), kProgramSceneNumber, std::move(document)});
  std::vector<uint8_t> archive;
  std::string error;
  if (!resources::WriteArchive(inputs, &archive, &error)) {
    std::fprintf(stderr, "saverloom-tool: cannot make the module archive: %s\n", error.c_str());
    return 1;
  }
  const std::vector<uint8_t> trailer = resources::TrailerFor(program.size());
  program.insert(program.end(), archive.begin(), archive.end());
  program.insert(program.end(), trailer.begin(), trailer.end());
  return WriteFileAtomically(output, program, 0777) ? 0 : 1;
}

}  // namespace saverloom::tool
