// The settings store on Windows: values in the user's registry, read back by RegGetValueW.
#include <gtest/gtest.h>
#include <windows.h>

#include <random>
#include <string>

#include "platform/settings/settings_store.h"

namespace saverloom::settings {
namespace {

// A key of its own under HKEY_CURRENT_USER\Software, deleted with the object.
class TestKey {
 public:
  // The random number gives each object a key of its own, so values left by another run are not
  // found. The name is plain ASCII, which lets the code below widen it one character at a time.
  TestKey() : name_("Software\\Saverloom Tests\\" + std::to_string(std::random_device{}())) {}
  ~TestKey() { RegDeleteTreeW(HKEY_CURRENT_USER, std::wstring(name_.begin(), name_.end()).c_str()); }
  // The store takes the hive as text in front of the path. RegGetValueW takes it as a handle, so
  // Subkey() leaves it out.
  std::string Path() const { return "HKEY_CURRENT_USER\\" + name_; }
  std::wstring Subkey() const { return std::wstring(name_.begin(), name_.end()); }

 private:
  std::string name_;
};

TEST(RegistryStore, ValuesAreTheUsersRegistryValuesWithTheirQuotedNames) {
  TestKey key;
  SettingsStore store;  // the user's registry itself
  // The quotes are part of the value's name: RegGetValueW below finds it only with them.
  ASSERT_TRUE(store.WriteDword(key.Path(), "\"PicPos\"", 1)) << store.LastError();
  ASSERT_TRUE(store.WriteBinary(key.Path() + "\\Screen 1", "Adapter ID", {1, 2, 3})) << store.LastError();
  ASSERT_TRUE(store.WriteString(key.Path(), "Website", "https://example.com/\u00e9")) << store.LastError();

  DWORD dword = 0, size = sizeof dword;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, key.Subkey().c_str(), L"\"PicPos\"", RRF_RT_REG_DWORD, nullptr, &dword, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(dword, 1u);
  BYTE bytes[8] = {};
  // RegGetValueW reads the buffer's capacity in bytes from size and writes the data's length back,
  // so size is set again before each call. Here it goes in as 8 and comes out as 3.
  size = sizeof bytes;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, (key.Subkey() + L"\\Screen 1").c_str(), L"Adapter ID", RRF_RT_REG_BINARY,
                         nullptr, bytes, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(bytes[2], 3);
  wchar_t text[64] = {};
  size = sizeof text;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, key.Subkey().c_str(), L"Website", RRF_RT_REG_SZ, nullptr, text, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(text), L"https://example.com/\u00e9");
}

TEST(RegistryStore, AnotherStoreReadsWhatWasWrittenWhateverTheCaseOfThePath) {
  TestKey key;
  // The temporary store is gone at the end of this statement, before the fresh one is made, so the
  // reads below depend on what Save() left in the registry.
  ASSERT_TRUE(SettingsStore().Save({{key.Path(), "\"SoundVolume\"", Value::Dword(40)},
                                    {key.Path(), "Adapter ID", Value::Binary({9, 8})},
                                    {key.Path(), "Name", Value::String("Mistvale")}}));
  SettingsStore fresh;
  std::string lower = key.Path();
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  uint32_t volume = 0;
  // The path is in lower case with a backslash at its end, and the value's name is in lower case
  // too. All three must still lead to the same value.
  EXPECT_TRUE(fresh.ReadDword(lower + "\\", "\"soundvolume\"", &volume));
  EXPECT_EQ(volume, 40u);
  std::vector<uint8_t> id;
  EXPECT_TRUE(fresh.ReadBinary(key.Path(), "Adapter ID", &id));
  EXPECT_EQ(id, (std::vector<uint8_t>{9, 8}));
  std::string name;
  EXPECT_TRUE(fresh.ReadString(key.Path(), "Name", &name));
  EXPECT_EQ(name, "Mistvale");
}

TEST(RegistryStore, MissingValuesAndOtherTypesLeaveTheCallersValue) {
  TestKey key;
  SettingsStore store;
  ASSERT_TRUE(store.WriteString(key.Path(), "\"MuteSound\"", "1"));
  // No write here uses 7, so a failed read that touched the variable would show in the last check.
  uint32_t mute = 7;
  EXPECT_FALSE(store.ReadDword(key.Path(), "\"MuteSound\"", &mute)) << "a string is not a DWORD";
  EXPECT_FALSE(store.ReadDword(key.Path(), "\"PicPos\"", &mute));
  EXPECT_FALSE(store.ReadDword(key.Path() + "\\Nowhere", "\"PicPos\"", &mute));
  EXPECT_EQ(mute, 7u);
}

TEST(RegistryStore, StoresNamedAfterFilesKeepTreesOfTheirOwn) {
  TestKey key;
  SettingsStore first("first.ini"), second("second.ini");
  ASSERT_TRUE(first.WriteDword(key.Path(), "\"PicPos\"", 0));
  // Starting at 9 tells a real read of the stored 0 from a read that left the variable alone.
  uint32_t value = 9;
  EXPECT_FALSE(second.ReadDword(key.Path(), "\"PicPos\"", &value));
  EXPECT_FALSE(SettingsStore().ReadDword(key.Path(), "\"PicPos\"", &value)) << "the user's own settings untouched";
  EXPECT_TRUE(SettingsStore("first.ini").ReadDword(key.Path(), "\"PicPos\"", &value));
  EXPECT_EQ(value, 0u);
}

// This needs a process without the right to write under HKEY_LOCAL_MACHINE. The refused value
// stays pending in the store, which is why the read still gives 1.
TEST(RegistryStore, AHiveItMayNotWriteFailsAndKeepsTheValueForReads) {
  SettingsStore store;
  EXPECT_FALSE(store.WriteDword("HKEY_LOCAL_MACHINE\\Software\\Saverloom Tests", "\"PicPos\"", 1));
  EXPECT_FALSE(store.LastError().empty());
  EXPECT_TRUE(store.HasUnsavedChanges());
  uint32_t value = 0;
  EXPECT_TRUE(store.ReadDword("HKEY_LOCAL_MACHINE\\Software\\Saverloom Tests", "\"PicPos\"", &value));
  EXPECT_EQ(value, 1u);
  EXPECT_FALSE(store.Save({{"HKEY_CURRENT_USER\\Software\\[bad", "x", Value::Dword(1)}})) << "brackets in a key path";
}

}  // namespace
}  // namespace saverloom::settings
