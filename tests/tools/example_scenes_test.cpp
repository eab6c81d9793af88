// The example scenes shipped for authors: each packs from its JSON with the gathered files,
// loads, carries every picture, mask and sound it names, and plays a moving picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "platform/gfx/texture_codecs.h"
#include "scene/document.h"
#include "tools/tool_test_support.h"

namespace saverloom {
namespace {

namespace fs = std::filesystem;
using test::RunTool;
using test::TempDir;

// The counts are totals for one scene, compared with what the packed document holds after loading.
// The name is the JSON file's stem and also becomes the test name's suffix, so it can hold just
// letters, digits and underscores.
struct Example {
  const char* name;
  size_t slides;
  size_t effects;  // over all slides
  size_t sounds;
};

class ExampleScene : public testing::TestWithParam<Example> {};

// It returns a value, so it cannot use ASSERT macros, which need a void function. After a failed
// decode the test runs on, and the caller has to check that levels is not empty before indexing
// it.
gfx::DecodedPicture Frame(const std::string& path) {
  const auto bytes = test::ReadFile(path);
  gfx::DecodedPicture picture;
  std::string why;
  EXPECT_TRUE(gfx::DecodePicture(bytes.data(), bytes.size(), &picture, &why)) << path << ": " << why;
  return picture;
}

TEST_P(ExampleScene, PacksLoadsAndPlays) {
  const Example& example = GetParam();
  TempDir dir;
  const std::string json = std::string(SAVERLOOM_TESTS_DIR) + "/../resources/examples/" + example.name + ".json";
  const auto packed = RunTool({"pack", json, "--assets", std::string(SAVERLOOM_BUILD_DIR) + "/examples", "-o",
                               dir / "scene.sld"}, dir);
  ASSERT_EQ(packed.status, 0) << packed.err;
  Document document = LoadDocument(test::ReadFile(dir / "scene.sld"));
  ASSERT_EQ(document.show->slides.size(), example.slides);
  size_t effects = 0, sounds = 0;
  const auto& table = *document.resources;
  for (const auto& slide : document.show->slides) {
    effects += slide->effectDescriptions.size();
    sounds += slide->soundDescriptions.size();
    const auto picture = table.imageFiles.find(slide->layer->picture.value);
    // ASSERT rather than EXPECT, since the next lines dereference the iterator and take front() of
    // its records.
    ASSERT_NE(picture, table.imageFiles.end()) << ToUtf8(slide->name.Get());
    ASSERT_FALSE(picture->second.empty());
    EXPECT_FALSE(picture->second.front().data.empty()) << ToUtf8(slide->name.Get());
  }
  EXPECT_EQ(effects, example.effects);
  EXPECT_EQ(sounds, example.sounds);
  for (const auto& [guid, mask] : table.brushPictures) EXPECT_FALSE(mask.file.data.empty()) << ToUtf8(mask.name);
  for (const auto& [link, records] : table.otherFiles) {
    ASSERT_FALSE(records.empty());
    EXPECT_FALSE(records.front().data.empty()) << ToUtf8(link.path);
  }

  // Two moments of the first slide: a picture that is not one flat colour, and moving.
  const auto rendered = RunTool({"render", "--scene", dir / "scene.sld", "--size", "160x90", "--clock", "10:00:00",
                                 "--from", "3", "--to", "4.5", "--fps", "1", "-o", dir / "f.png"}, dir);
  ASSERT_EQ(rendered.status, 0) << rendered.err;
  // A zero status is not enough: the error output must also be free of the tool's own name, which
  // is taken as the mark of something skipped.
  EXPECT_EQ(rendered.err.find("saverloom-tool"), std::string::npos) << "the render skipped something: " << rendered.err;
  const auto first = Frame(dir / "f-0000.png"), second = Frame(dir / "f-0001.png");
  ASSERT_FALSE(first.levels.empty());
  ASSERT_EQ(second.levels.size(), first.levels.size());
  const auto& a = first.levels[0];
  const auto& b = second.levels[0];
  ASSERT_EQ(a.size(), 160u * 90u * 4u);
  // Four bytes a pixel, blue, green and red first.
  const auto rgb = [](const auto& level, size_t pixel) {
    // Pixel 2 gives bytes 8, 9 and 10. Byte 11 is left out, so a difference in the fourth byte
    // alone counts neither as colour nor as movement.
    return std::array<uint8_t, 3>{level[pixel * 4], level[pixel * 4 + 1], level[pixel * 4 + 2]};
  };
  bool flat = true, still = true;
  // Both flags start true and fall at the first pixel that differs: from pixel 0 of the same frame
  // for flat, from the same pixel of the other frame for still.
  for (size_t i = 0; i < a.size() / 4; ++i) {
    flat = flat && rgb(a, i) == rgb(a, 0);
    still = still && rgb(a, i) == rgb(b, i);
  }
  EXPECT_FALSE(flat) << example.name << " draws one colour";
  EXPECT_FALSE(still) << example.name << " stands still";
}

// The water_and_light row asks for two slides, three effects over both together and no sounds.
const Example kExamples[] = {{"pictures", 4, 0, 1}, {"water_and_light", 2, 3, 0}, {"particles_and_text", 1, 3, 0}};

INSTANTIATE_TEST_SUITE_P(Shipped, ExampleScene, testing::ValuesIn(kExamples),
                         [](const testing::TestParamInfo<Example>& info) { return std::string(info.param.name); });

// Covers the other direction: a row without a scene fails when packing, and a scene without a row
// fails here.
TEST(ExampleScenes, EveryShippedExampleIsChecked) {
  for (const auto& entry : fs::directory_iterator(std::string(SAVERLOOM_TESTS_DIR) + "/../resources/examples")) {
    if (entry.path().extension() != ".json") continue;
    const std::string stem = entry.path().stem().string();
    const auto named = [&](const Example& e) { return stem == e.name; };
    EXPECT_TRUE(std::any_of(std::begin(kExamples), std::end(kExamples), named))
        << stem << " has no case in kExamples";
  }
}

}  // namespace
}  // namespace saverloom
