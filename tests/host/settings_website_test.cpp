// The website button's launcher: argument vector, no shell, nothing without a launcher.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "host/website.h"
#include "settings_test_support.h"

namespace saverloom::host {
namespace {

void WriteScript(const std::filesystem::path& path, const std::string& body, bool executable = true) {
  // The temporary stream is closed at the end of this statement, so the script is complete before
  // its mode is set and before anything runs it. Linux refuses to execute a file that is still
  // open for writing.
  std::ofstream(path) << body;
  ::chmod(path.c_str(), executable ? 0755 : 0644);
}

std::string WaitForFile(const std::filesystem::path& path) {
  // The launcher is not waited for; give it a generous while (a minute) to appear.
  for (int i = 0; i < 3000 && !std::filesystem::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // After a timeout the open fails and the result is an empty string, so a caller sees a failed
  // comparison instead of a hang. Only the file's existence is waited for, so a script whose
  // output is compared must put the file in place whole.
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Website, OnlyWebAddressesAreOpened) {
  struct Case {
    const char* address;
    bool ok;
  };
  const Case cases[] = {
      {"https://www.example.com/saverloom/", true}, {"http://example.com", true},
      {"https://example.com/a?b=$(x)&c='d';e|f", true},  // odd, but one argument: nothing interprets it
      {"-https://example.com", false}, {"--help", false}, {"file:///etc/passwd", false},
      {"javascript:alert(1)", false}, {"https://", false}, {"https:///path", false},
      {"https://exa mple.com", false}, {"https://example.com/\n", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsWebAddress(c.address), c.ok) << c.address;
}

TEST(Website, FindsTheLauncherOnTheSearchPath) {
  test::SettingsFile tmp;
  const auto a = tmp.Dir() / "a", b = tmp.Dir() / "b";
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  WriteScript(a / "xdg-open", "#!/bin/sh\n", false);  // not executable: skipped
  WriteScript(b / "xdg-open", "#!/bin/sh\n");
  // Directories normally carry the execute bit, so a search that tested only for that bit would
  // accept this one.
  std::filesystem::create_directories(a / "dir-open");
  EXPECT_EQ(FindProgram("xdg-open", a.string() + ":" + b.string()), (b / "xdg-open").string());
  EXPECT_EQ(FindProgram("xdg-open", a.string()), "");
  EXPECT_EQ(FindProgram("dir-open", a.string()), "");  // a directory is no program
  // A name that is already a path is used as it stands, even with an empty search path. The empty
  // name below must find nothing, not the directory it would be joined to.
  EXPECT_EQ(FindProgram((b / "xdg-open").string(), ""), (b / "xdg-open").string());
  EXPECT_EQ(FindProgram("", b.string()), "");
}

TEST(Website, TheAddressReachesTheLauncherAsOneArgument) {
  test::SettingsFile tmp;
  const auto out = tmp.Dir() / "args";
  const auto marker = tmp.Dir() / "pwned";
  // The script writes the argument count and then each argument to a .part file, and renames it
  // when done. The rename makes the output appear complete, which WaitForFile relies on. It
  // changes to the temporary directory first, so a stray "touch pwned" would land where the marker
  // is looked for.
  WriteScript(tmp.Dir() / "xdg-open",
              "#!/bin/sh\ncd \"" + tmp.Dir().string() + "\"\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"" +
                  out.string() + ".part\" && mv \"" + out.string() + ".part\" \"" + out.string() + "\"\n");
  // Spaces are not allowed in an address, so ${IFS} stands in for them. A shell that interpreted
  // any of these forms would create the marker file.
  const std::string address = "https://example.com/?q=$(touch${IFS}pwned)&r=`touch${IFS}pwned`;touch${IFS}pwned|x'\"";
  ASSERT_TRUE(IsWebAddress(address));
  ASSERT_TRUE(OpenInBrowser(address, BrowserLauncher{"xdg-open", tmp.Dir().string()}));
  EXPECT_EQ(WaitForFile(out), "1\n" + address + "\n");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(Website, NothingHappensWithoutALauncherOrWithABadAddress) {
  test::SettingsFile tmp;
  // This call has to come before the script is written, because it covers the case of no launcher
  // on the search path.
  EXPECT_FALSE(OpenInBrowser("https://example.com/", BrowserLauncher{"xdg-open", tmp.Dir().string()}));
  const auto out = tmp.Dir() / "ran";
  WriteScript(tmp.Dir() / "xdg-open", "#!/bin/sh\ntouch \"" + out.string() + "\"\n");
  EXPECT_FALSE(OpenInBrowser("--version", BrowserLauncher{"xdg-open", tmp.Dir().string()}));
  EXPECT_FALSE(OpenInBrowser("file:///etc/passwd", BrowserLauncher{"xdg-open", tmp.Dir().string()}));
  // The launcher that is there does run for a good address (so the two above were refused).
  EXPECT_TRUE(OpenInBrowser("https://example.com/", BrowserLauncher{"xdg-open", tmp.Dir().string()}));
  // The returned text is ignored because touch leaves an empty file, which reads the same as a
  // timeout. The existence check below tells the two apart.
  WaitForFile(out);
  EXPECT_TRUE(std::filesystem::exists(out));
}

TEST(Website, TheAddressCarriesTheCampaignQuery) {
  EXPECT_EQ(WebsiteAddress("https://www.example.com/saverloom/"),
            "https://www.example.com/saverloom/?utm_source=screensaver&utm_medium=website&utm_campaign=customer_content&"
            "utm_nooverride=1");
  // An unusable address is replaced by the default website, which gets the same query appended.
  EXPECT_EQ(WebsiteAddress("not an address"), WebsiteAddress(kDefaultWebsite));
}

}  // namespace
}  // namespace saverloom::host
