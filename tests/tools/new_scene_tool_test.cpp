// `new DIR -o SCENE.json`: the folder's pictures in name order on plain slides, in JSON that
// packs as it is; a folder without pictures is refused with its name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "document/wide_string.h"
#include "tools/tool_test_support.h"

namespace saverloom {
namespace {

using test::RunTool;
using test::TempDir;

// An ofstream does not make missing folders, so the parents are created first; binary mode keeps
// the picture bytes from being translated on platforms that do so.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

TEST(NewSceneTool, WritesTheFoldersPicturesAsAScenePackReads) {
  TempDir dir;
  // One picture lies in a subfolder, so the walk has to go down, and the order goes by the path
  // inside the folder: "2024/a.jpg" comes before "b.png". The text file must stay out of the
  // count.
  WriteBytes(dir / "photos/b.png", test::TinyPng(20));
  WriteBytes(dir / "photos/2024/a.jpg", test::TinyJpeg(200));
  WriteBytes(dir / "photos/list.txt", {'x'});
  const std::string photos = dir / "photos";
  // The second round runs with the first round's scene.json still in the pictures' folder, and the
  // count has to stay at 2.
  for (const std::string& json : {dir / "photos/scene.json", dir / "elsewhere.json"}) {
    auto run = RunTool({"new", photos, "-o", json}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("2 pictures"), std::string::npos) << run.err;
    // pack looks beside the JSON unless --assets names another folder, so the message of `new`
    // must mention --assets exactly when the JSON lies outside the pictures' folder.
    const bool beside = json.starts_with(photos);
    EXPECT_EQ(run.err.find("--assets") == std::string::npos, beside) << run.err;
    std::vector<std::string> pack = {"pack", json, "-o", dir / "scene.sld"};
    if (!beside) pack.insert(pack.end(), {"--assets", photos});
    run = RunTool(pack, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto bytes = test::ReadFile(dir / "scene.sld");
    Document document = LoadDocument(bytes);
    ASSERT_EQ(document.show->slides.size(), 2u);
    const char* names[] = {"2024/a.jpg", "b.png"};
    const auto pictures = {test::TinyJpeg(200), test::TinyPng(20)};
    auto picture = pictures.begin();
    for (size_t i = 0; i < 2; ++i, ++picture) {
      const DS_SlideContainer& slide = *document.show->slides[i];
      EXPECT_EQ(ToUtf8(slide.layer->picture.value.path), names[i]);
      EXPECT_EQ(slide.TotalSeconds(), 14.0f);
      const auto& frames = document.resources->imageFiles.at(slide.layer->picture.value);
      ASSERT_EQ(frames.size(), 1u);
      EXPECT_EQ(std::vector<uint8_t>(frames[0].data.begin(), frames[0].data.end()), *picture) << names[i];
    }
  }
}

TEST(NewSceneTool, RefusesAFolderWithoutPictures) {
  TempDir dir;
  WriteBytes(dir / "empty/notes.txt", {'x'});
  // An existing folder with only a text file and a folder that does not exist are both refused
  // with status 1.
  for (const std::string& folder : {dir / "empty", dir / "missing"}) {
    const auto run = RunTool({"new", folder, "-o", dir / "scene.json"}, dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(folder), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "scene.json"));
  }
  // Leaving out -o is a usage error with status 2, kept apart from the status 1 of a refused
  // folder.
  EXPECT_EQ(RunTool({"new", dir / "empty"}, dir).status, 2);
}

}  // namespace
}  // namespace saverloom
