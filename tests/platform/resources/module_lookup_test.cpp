// Module names a document mentions are reduced to a base name and found only among the
// shipped archives of the given folders; the empty name is the program's own module.
#include "platform/resources/module_resources.h"
#include "resources_test_support.h"

namespace saverloom::resources::testing {
namespace {

// The base name is what follows the last slash or backslash, with one extension taken off and the
// letters lowered. Letters, digits, '_' and '-' pass. Anything else left in it gives the empty
// string: "a.b.dll" loses ".dll", but the dot in "a.b" rejects it, and "common_res.dll\.." ends in
// the component "..", so what stands before it does not count.
TEST(ModuleBaseNameTest, BaseNameWithoutExtensionInLowerCase) {
  const std::pair<std::u16string_view, std::string_view> cases[] = {
      {u"common_res.dll", "common_res"},
      {u"C:\\x\\Common_Res.DLL", "common_res"},
      {u"/usr/lib/COMMON_RES.dll", "common_res"},
      {u"common_res", "common_res"},
      {u"Vivid-Pack2.dll", "vivid-pack2"},
      {u"..\\..\\windows\\system32\\kernel32.dll", "kernel32"},
      {u"", ""},
      {u".dll", ""},
      {u"C:\\x\\", ""},
      {u"a.b.dll", ""},
      {u"common res.dll", ""},
      {u"c\u00f6mmon.dll", ""},
      {u"..", ""},
      {u"common_res.dll\\..", ""},
  };
  for (const auto& [name, base] : cases) {
    EXPECT_EQ(ModuleBaseName(name), base) << std::string(name.begin(), name.end());
  }
}

// Two empty folders under a private root stand in for the shipped ones. Each test fills them with
// .slra files and passes them to ArchiveModules in search order.
class ArchiveModulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // TempDir leaves its path empty when it cannot make the folder. Without this check "share-a"
    // would then be made relative to the working directory.
    ASSERT_FALSE(root_.path().empty());
    first_ = root_.path() / "share-a";
    second_ = root_.path() / "share-b";
    std::filesystem::create_directories(first_);
    std::filesystem::create_directories(second_);
  }
  // A null module or a missing entry becomes a bracketed text, so a failed lookup shows up as a
  // readable mismatch and not as a null dereference.
  static std::string Text(const ModuleArchive* archive, int32_t number) {
    if (!archive) return "(no module)";
    auto found = archive->Find(kTypeDds, number);
    return found ? std::string(found->begin(), found->end()) : "(no entry)";
  }
  TempDir root_;
  std::filesystem::path first_, second_;
};

TEST_F(ArchiveModulesTest, FindsAShippedArchiveByBaseNameOnce) {
  // The archive lies in the second folder, so the lookup has to go on after a miss in the first.
  WriteFile(second_ / "common_res.slra", Archive({{"DDS", 6, Bytes("border")}}));
  ArchiveModules modules(ModuleArchive(), {first_, second_});
  const ModuleArchive* byName = modules.LoadModule(u"common_res.dll");
  EXPECT_EQ(Text(byName, 6), "border");
  // Pointers are compared, not contents: every spelling that reduces to "common_res" must give the
  // same loaded object.
  EXPECT_EQ(modules.LoadModule(u"C:\\Program Files\\Maker\\Common_Res.DLL"), byName);
  EXPECT_EQ(modules.LoadModule(u"common_res"), byName);
  EXPECT_EQ(modules.filesRead(), 1u) << "a found archive is read once";
}

TEST_F(ArchiveModulesTest, EarlierFoldersComeFirst) {
  WriteFile(first_ / "common_res.slra", Archive({{"DDS", 6, Bytes("first")}}));
  WriteFile(second_ / "common_res.slra", Archive({{"DDS", 6, Bytes("second")}}));
  ArchiveModules modules(ModuleArchive(), {first_, second_});
  EXPECT_EQ(Text(modules.LoadModule(u"common_res.dll"), 6), "first");
}

TEST_F(ArchiveModulesTest, MissingAndBrokenModulesAreNotRemembered) {
  // One object goes through all three states of the file: absent, one byte short, whole. A fresh
  // object for each step could not show that a failure was remembered.
  ArchiveModules modules(ModuleArchive(), {first_});
  EXPECT_EQ(modules.LoadModule(u"common_res.dll"), nullptr);
  auto archive = Archive({{"DDS", 5, Bytes("default")}});
  WriteFile(first_ / "common_res.slra", {archive.begin(), archive.end() - 1});
  EXPECT_EQ(modules.LoadModule(u"common_res.dll"), nullptr) << "a truncated archive is no module";
  WriteFile(first_ / "common_res.slra", archive);
  EXPECT_EQ(Text(modules.LoadModule(u"common_res.dll"), 5), "default") << "tried again, and found";
}

TEST_F(ArchiveModulesTest, TheEmptyNameIsTheProgramsOwnModule) {
  auto program = Archive({{"DDS", 107, Bytes("scene")}});
  // An empty base name plus the extension gives ".slra". The planted file shows that the empty
  // name is answered by the program's module before the folders are searched.
  WriteFile(first_ / ".slra", Archive({{"DDS", 107, Bytes("impostor")}}));
  ArchiveModules modules(ModuleArchive::Own(program), {first_});
  EXPECT_EQ(Text(modules.LoadModule(u""), 107), "scene");
}

TEST_F(ArchiveModulesTest, NamesNeverReachOutsideTheShippedFolders) {
  // Archives that a path of the document's choosing would reach, were it opened.
  WriteFile(root_.path() / "outside.slra", Archive({{"DDS", 1, Bytes("outside")}}));
  // The name "outside.dll" does lead into this folder, but as "outside.slra", so the file with the
  // .dll ending must not be picked up.
  WriteFile(first_ / "outside.dll", Archive({{"DDS", 1, Bytes("not an archive name")}}));
  std::filesystem::create_directories(first_ / "sub");
  WriteFile(first_ / "sub" / "inner.slra", Archive({{"DDS", 1, Bytes("inner")}}));
  ArchiveModules modules(ModuleArchive(), {first_});
  // The paths shrink to "outside", "inner" or "sub", and none of these has a .slra file directly
  // in first_. "sub/inner.dll" would be found only if the folder part were kept or subfolders were
  // searched.
  const std::u16string names[] = {
      u"../outside.dll",
      u"..\\outside.dll",
      (root_.path() / "outside.slra").u16string(),
      u"outside.dll",
      u"sub/inner.dll",
      u"sub\\inner",
      u"sub",
  };
  for (const auto& name : names) {
    EXPECT_EQ(modules.LoadModule(name), nullptr) << std::string(name.begin(), name.end());
  }
  EXPECT_EQ(modules.filesRead(), 0u);
}

TEST(ShippedArchiveDirsTest, BesideAndAboveTheExecutableThenTheBuildTree) {
  const auto exe = ExecutablePath();
  ASSERT_FALSE(exe.empty());
  const auto dirs = ShippedArchiveDirs();
  // ASSERT, because the next lines index the first two entries.
  ASSERT_GE(dirs.size(), 2u);
  EXPECT_EQ(dirs[0], exe.parent_path() / "share" / "saverloom");
  // lexically_normal folds ".." in the text alone: /opt/x/bin/../share/saverloom becomes
  // /opt/x/share/saverloom. The function must return the folded form, since paths compare by their
  // components.
  EXPECT_EQ(dirs[1], (exe.parent_path() / ".." / "share" / "saverloom").lexically_normal());
  EXPECT_EQ(dirs.back().filename(), "saverloom");
}

}  // namespace
}  // namespace saverloom::resources::testing
