// `new DIR -o SCENE.json`: a scene of every picture under DIR, in name order, each on the
// plain slide the folder mode plays, written as the JSON `pack` reads for an author to enrich.
#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "document/wide_string.h"
#include "playback/picture_folder.h"
#include "scene/document.h"
#include "scene/json_archive.h"
#include "tool_commands.h"

namespace saverloom::tool {
namespace fs = std::filesystem;

int NewScene(const std::vector<std::string>& args) {
  if (args.size() != 3 || args[1] != "-o") {
    std::fputs("usage: saverloom-tool new DIR -o SCENE.json\n", stderr);
    return 2;
  }
  const std::string& folderName = args[0];
  const std::string& output = args[2];
  PictureFolder folder;
  std::string why;
  if (!ListPictureFolder(folderName, FolderOrder::ByName, 0, &folder, &why)) {
    std::fprintf(stderr, "saverloom-tool: %s\n", why.c_str());
    return 1;
  }
  Document document;
  std::vector<std::string> names;  // each picture's file, relative to DIR
  for (const std::string& path : folder.paths) {
    names.push_back(fs::path(path).lexically_relative(folderName).generic_string());
    const FileLinkValue link{FromUtf8(names.back()), static_cast<int64_t>(names.size())};
    auto slide = MakeFolderSlide(link);
    slide->name.Ref() = FromUtf8(fs::path(path).stem().string());
    document.show->slides.push_back(std::move(slide));
    ModuleFileData frame;
    frame.path = link.path;
    document.resources->imageFiles[link] = {frame};
  }
  nlohmann::ordered_json root = DocumentToJson(document);
  // The pictures stay where they are: pack reads each from its file.
  for (auto& entry : root["resources"]["images"]) {
    const auto key = entry["key"].get<size_t>();
    entry.erase("sizes");
    entry["files"] = nlohmann::ordered_json::array({names[key - 1]});
  }
  const std::string text = root.dump(2) + "\n";
  if (!WriteFileAtomically(output, std::vector<uint8_t>(text.begin(), text.end()))) return 1;
  std::error_code error;
  const fs::path outputFolder = fs::absolute(output).parent_path();
  if (!fs::equivalent(outputFolder, folderName, error)) {
    std::fprintf(stderr, "saverloom-tool: the pictures stay in \"%s\"; pack with --assets \"%s\"\n",
                 folderName.c_str(), folderName.c_str());
  }
  std::fprintf(stderr, "saverloom-tool: %zu pictures in %s\n", names.size(), output.c_str());
  return 0;
}

}  // namespace saverloom::tool
