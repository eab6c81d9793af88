/*
 * Exercises the tool's export command, which writes a copy of a saver program with a module
 * holding the given document appended, and the inspect command on such copies. The tests write
 * documents and savers into a temporary folder, run the tool there and read the results back.
 * ReadExported splits a result into program bytes and module, and Entry takes single resources out
 * of that module. Where whole programs are run, two runs are compared with each other: one given a
 * scene file, one using the scene the program carries. Those tests rely on files the build has
 * made.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "scene/document.h"
#include "platform/resources/module_archive.h"
#include "tools/tool_test_support.h"

namespace saverloom {
namespace {

namespace fs = std::filesystem;
using test::RunTool;
using test::TempDir;

const fs::path kBuild = fs::path(SAVERLOOM_TOOL).parent_path();

// The name goes into the saved bytes, so documents made with different names can be told apart.
std::vector<uint8_t> SmallDocument(const char16_t* name) {
  Document document;
  auto slide = std::make_unique<DS_SlideContainer>();
  slide->name.Ref() = name;
  document.show->slides.push_back(std::move(slide));
  return SaveDocument(document);
}

// The module appended to an exported program, and the bytes before it.
struct Exported {
  std::vector<uint8_t> program;
  resources::ModuleArchive module;
};

// A helper that returns a value cannot use ASSERT, so a missing module is recorded as a failure
// and an empty result goes back to the caller.
Exported ReadExported(const std::string& path) {
  auto appended = resources::ReadAppendedArchive(path);
  if (!appended) {
    ADD_FAILURE() << path << " has no appended module";
    return {};
  }
  auto bytes = test::ReadFile(path);
  // The file is laid out as program, archive, trailer. Cutting the last two off leaves the
  // program: seven bytes in the first test below. This has to happen before the archive is moved
  // from, because its size is needed here.
  bytes.resize(bytes.size() - appended->size() - resources::kTrailerSize);
  return {std::move(bytes), resources::ModuleArchive::Own(std::move(*appended))};
}

// Copies the entry out, so the result can be compared as a plain vector and does not depend on the
// module staying alive.
std::vector<uint8_t> Entry(const resources::ModuleArchive& module, int32_t number) {
  auto data = module.Find("DDS", number);
  if (!data) {
    ADD_FAILURE() << "no \"DDS\" " << number;
    return {};
  }
  return std::vector<uint8_t>(data->begin(), data->end());
}

TEST(ExportToolTest, AppendsTheProgramModuleWithTheDocumentAsItsScene) {
  TempDir dir;
  // Seven bytes that begin like an ELF file but cannot run. Export is expected to carry them over
  // unchanged, whatever they hold.
  const auto saver = test::Bytes({0x7F, 'E', 'L', 'F', 1, 2, 3});
  test::WriteFile(dir / "saver", saver);
  const auto first = SmallDocument(u"first");
  const auto second = SmallDocument(u"second");
  test::WriteFile(dir / "first.sld", first);
  test::WriteFile(dir / "second.sld", second);
  const auto loading = test::ReadFile((kBuild / "resources/mistvale/loading.png").string());

  auto run = RunTool({"export", dir / "first.sld", "--saver", dir / "saver", "-o", dir / "one"}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  Exported one = ReadExported(dir / "one");
  ASSERT_TRUE(one.module.valid());
  EXPECT_EQ(one.program, saver);
  EXPECT_EQ(Entry(one.module, 107), first);
  EXPECT_EQ(Entry(one.module, 5), loading) << "the copy keeps the program's loading picture";
  // The owner's execute bit is checked on the result, though the saver was written here as an
  // ordinary data file.
  struct stat info {};
  ASSERT_EQ(::stat((dir / "one").c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IXUSR, 0u) << "the copy is a program";

  // Exporting from an exported copy replaces its scene; modules never pile up.
  run = RunTool({"export", dir / "second.sld", "--saver", dir / "one", "-o", dir / "two"}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  Exported two = ReadExported(dir / "two");
  // Had the first module been kept, the bytes before the last archive would be longer than these
  // seven.
  EXPECT_EQ(two.program, saver);
  EXPECT_EQ(Entry(two.module, 107), second);
  EXPECT_EQ(Entry(two.module, 5), loading);
  EXPECT_EQ(two.module.entries().size(), one.module.entries().size());
}

TEST(ExportToolTest, RefusesWhatWouldNotMakeAWorkingCopy) {
  TempDir dir;
  test::WriteFile(dir / "saver", test::Bytes({1, 2, 3}));
  test::WriteFile(dir / "good.sld", SmallDocument(u"good"));
  auto truncated = SmallDocument(u"cut");
  // Three bytes are taken off the end, so the document is cut short while its start is still
  // whole.
  truncated.resize(truncated.size() - 3);
  test::WriteFile(dir / "cut.sld", truncated);
  // Each row is one refused command line. The message need only occur somewhere in the error
  // output; a wrong command line ends with status 2, the other refusals with 1.
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {"a document that cannot load", {"export", dir / "cut.sld", "--saver", dir / "saver", "-o", dir / "out"}, 1,
       "Could not load required media."},
      {"a missing saver", {"export", dir / "good.sld", "--saver", dir / "none", "-o", dir / "out"}, 1, "cannot read"},
      {"the saver itself", {"export", dir / "good.sld", "--saver", dir / "saver", "-o", dir / "saver"}, 1,
       "is the saver itself"},
      {"no output", {"export", dir / "good.sld"}, 2, "usage: saverloom-tool export"},
  };
  for (const auto& c : cases) {
    const auto run = RunTool(c.args, dir);
    EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
    // A refused export must not leave a partly written output behind.
    EXPECT_FALSE(fs::exists(dir / "out")) << c.what;
  }
  // Checked after all rows, because one of them names the saver as its own output.
  EXPECT_EQ(test::ReadFile(dir / "saver"), test::Bytes({1, 2, 3}));
}

TEST(ExportToolTest, TheCopyPlaysTheDocumentAsItsOwnScene) {
  // The tool draws its own module's scene when given no --scene, so an exported copy of
  // the tool shows what an exported saver plays. The scene is one no program holds: the
  // sample with its slides the other way round.
  TempDir dir;
  const std::string sample = (kBuild / "sample.sld").string();
  ASSERT_TRUE(fs::exists(sample)) << sample << " is made by the build (target sample_document)";
  Document document = LoadDocument(test::ReadFile(sample));
  std::reverse(document.show->slides.begin(), document.show->slides.end());
  test::WriteFile(dir / "scene.sld", SaveDocument(document));

  auto run = RunTool({"export", dir / "scene.sld", "--saver", SAVERLOOM_TOOL, "-o", dir / "tool-copy"}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  // The shared options end with "-o", so each command has to append its output path straight after
  // them. Sharing size and time is what makes the two pictures comparable.
  const std::vector<std::string> frame = {"--size", "96x54", "--time", "1.5", "-o"};
  std::vector<std::string> given = {"render", "--scene", dir / "scene.sld"};
  given.insert(given.end(), frame.begin(), frame.end());
  given.push_back(dir / "given.png");
  run = RunTool(given, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> own = {"render"};
  own.insert(own.end(), frame.begin(), frame.end());
  own.push_back(dir / "own.png");
  run = test::RunProgram(dir / "tool-copy", own, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  // Whole PNG files are compared, so the pixels and their encoding must both agree.
  EXPECT_EQ(test::ReadFile(dir / "own.png"), test::ReadFile(dir / "given.png"));
}

// `inspect` of a saver program shows the scene it plays: the built-in one, or an exported
// copy's own.
TEST(InspectProgram, ShowsTheScenesTheProgramsPlay) {
  TempDir dir;
  const auto builtIn = RunTool({"inspect", (kBuild / "mistvale.sld").string()}, dir);
  ASSERT_EQ(builtIn.status, 0) << builtIn.err;
  const auto saver = RunTool({"inspect", SAVERLOOM_SAVER}, dir);
  ASSERT_EQ(saver.status, 0) << saver.err;
  EXPECT_EQ(saver.out, builtIn.out);

  test::WriteFile(dir / "small.sld", SmallDocument(u"Only slide"));
  ASSERT_EQ(RunTool({"export", dir / "small.sld", "--saver", SAVERLOOM_SAVER, "-o", dir / "copy"}, dir).status, 0);
  const auto copy = RunTool({"inspect", dir / "copy"}, dir);
  ASSERT_EQ(copy.status, 0) << copy.err;
  EXPECT_EQ(copy.out, RunTool({"inspect", dir / "small.sld"}, dir).out);
  // Equal outputs could both lack the scene; finding the slide's name shows that the document
  // really was printed.
  EXPECT_NE(copy.out.find("Only slide"), std::string::npos);
}

}  // namespace
}  // namespace saverloom
