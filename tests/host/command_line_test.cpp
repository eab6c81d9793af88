// The command line: the Windows switches read from the whole line, and our options and
// XScreenSaver's conventions read before them.
#include <gtest/gtest.h>

#include "host/command_line.h"
#include "host/settings_values.h"

namespace saverloom::host {
namespace {

// Checks the two readers of the command line against tables of expected results. ReadCommandLine
// takes one whole string, program name in front, and yields a mode and a window number.
// ParseLaunchOptions takes arguments already split, without the program name, plus the value of an
// environment variable or null, and yields many more fields and an error text. Its tests look at
// the error text before the other fields, because a failed parse has nothing else worth comparing.
// The two disagree on purpose about unknown switches: "/x" means full screen to the first, while
// "-x" is an error to the second.
struct LineCase {
  const char* line;
  StartMode mode;
  // Window number expected from the line: 0 where it gives none, UINT64_MAX where the digits
  // overflow.
  uint64_t parent;
};

class HostCommandLine : public ::testing::TestWithParam<LineCase> {};

// The line is added to both messages because a failing row is otherwise named only by its index in
// the table.
TEST_P(HostCommandLine, ReadsModeAndWindowHandle) {
  const LineCase& c = GetParam();
  CommandLineResult r = ReadCommandLine(c.line);
  EXPECT_EQ(r.mode, c.mode) << c.line;
  EXPECT_EQ(r.parentWindow, c.parent) << c.line;
}

// One character after the switch letter is stepped over, whatever it is, and digits are read from
// there up to the first other character. So "/p:4321" and "/p 4321" both give 4321, "/P1234" loses
// its 1 and gives 234, and "-p 99x" gives 99. A line without a switch means settings, but a lone
// slash or an unknown letter means full screen. An unclosed quote swallows the rest of the line,
// so the "/s" behind it is not seen.
INSTANTIATE_TEST_SUITE_P(
    Switches, HostCommandLine,
    ::testing::Values(
        LineCase{"", StartMode::SettingsMode, 0},
        LineCase{"saver.scr", StartMode::SettingsMode, 0},
        LineCase{"saver.scr no switch here", StartMode::SettingsMode, 0},
        LineCase{"saver.scr /c:1234", StartMode::SettingsMode, 1234},
        LineCase{"saver.scr /c", StartMode::SettingsMode, 0},
        LineCase{"saver.scr /C 77", StartMode::SettingsMode, 77},
        LineCase{"saver.scr /p 4321", StartMode::PreviewMode, 4321},
        LineCase{"saver.scr /p:4321", StartMode::PreviewMode, 4321},
        LineCase{"saver.scr /P1234", StartMode::PreviewMode, 234},  // the first digit is stepped over
        LineCase{"saver.scr /p", StartMode::PreviewMode, 0},
        LineCase{"saver.scr -p 99x", StartMode::PreviewMode, 99},
        LineCase{"saver.scr /a 55", StartMode::PasswordMode, 55},
        LineCase{"saver.scr /n", StartMode::NoticeMode, 0},
        LineCase{"saver.scr /r", StartMode::QuietMode, 0},
        LineCase{"saver.scr /t", StartMode::WindowedMode, 0},
        LineCase{"saver.scr -T", StartMode::WindowedMode, 0},
        LineCase{"saver.scr /s", StartMode::FullScreenMode, 0},
        LineCase{"saver.scr /S", StartMode::FullScreenMode, 0},
        LineCase{"saver.scr -s", StartMode::FullScreenMode, 0},
        LineCase{"saver.scr /x", StartMode::FullScreenMode, 0},
        LineCase{"saver.scr /?", StartMode::FullScreenMode, 0},
        LineCase{"saver.scr /", StartMode::FullScreenMode, 0},
        // The program name is skipped with what it contains.
        LineCase{"\"C:\\my-saver/dir\\saver.scr\" /t", StartMode::WindowedMode, 0},
        LineCase{"\"C:\\my-saver/dir\\saver.scr\"", StartMode::SettingsMode, 0},
        LineCase{"\"unclosed-quote /s", StartMode::SettingsMode, 0},
        LineCase{"my-saver.scr /t", StartMode::WindowedMode, 0},
        LineCase{"my-saver.scr", StartMode::SettingsMode, 0},
        // A huge number saturates instead of wrapping.
        LineCase{"s /p 999999999999999999999999", StartMode::PreviewMode, UINT64_MAX}));

// One argument list with the fields expected from it. In rows with error set, the other
// expectations are filler that the test does not compare.
struct OptionCase {
  std::vector<std::string> args;
  // Null stands for a variable that is not set, which differs from one that is set to something
  // unreadable such as "garbage".
  const char* env;  // XSCREENSAVER_WINDOW
  StartMode mode;
  uint64_t parent;
  // True in the rows where the window comes from -window-id, -root or the variable, and false
  // where a Windows switch decides.
  bool target;
  // True where -root is given and neither -window-id nor the variable names a window; parent is
  // then 0.
  bool root;
  std::string scene;
  bool error;
  // Has a default so that rows can leave it out. It is true for -root or the variable alone, but
  // false as soon as -window-id names the window.
  bool xscreensaverRun = false;  // XScreenSaver's real run: music as in full screen
};

class HostLaunchOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(HostLaunchOptions, RecognisesOurOptionsFirst) {
  const OptionCase& c = GetParam();
  LaunchOptions o = ParseLaunchOptions(c.args, c.env);
  // Compares whether there is an error, not its wording, and prints the text if the two disagree.
  // ASSERT ends the test here, since the fields below mean nothing when the outcome is already
  // wrong.
  ASSERT_EQ(!o.error.empty(), c.error) << o.error;
  if (c.error) return;
  EXPECT_EQ(o.mode, c.mode);
  EXPECT_EQ(o.parentWindow, c.parent);
  EXPECT_EQ(o.xscreensaverTarget, c.target);
  EXPECT_EQ(o.drawOnRoot, c.root);
  EXPECT_EQ(o.sceneFile, c.scene);
  EXPECT_EQ(o.xscreensaverRun, c.xscreensaverRun);
}

// Window numbers may be hexadecimal or decimal, and the paired rows show the same value both ways:
// 0x2a00007 is 44040199 and 0x400001 is 4194305. An unreadable variable together with -root is an
// error and does not fall back to drawing on the root. The volume rows 101 and -1 lie just outside
// the range whose ends, 0 and 100, are accepted in the next test.
INSTANTIATE_TEST_SUITE_P(
    Options, HostLaunchOptions,
    ::testing::Values(
        OptionCase{{}, nullptr, StartMode::SettingsMode, 0, false, false, "", false},
        OptionCase{{"/s"}, nullptr, StartMode::FullScreenMode, 0, false, false, "", false},
        OptionCase{{"/p", "1234"}, nullptr, StartMode::PreviewMode, 1234, false, false, "", false},
        OptionCase{{"/c:88"}, nullptr, StartMode::SettingsMode, 88, false, false, "", false},
        OptionCase{{"--scene", "a-b/c.sld", "/t"}, nullptr, StartMode::WindowedMode, 0, false, false, "a-b/c.sld", false},
        OptionCase{{"/t", "--scene=x.sld"}, nullptr, StartMode::WindowedMode, 0, false, false, "x.sld", false},
        OptionCase{{"--scene"}, nullptr, StartMode::SettingsMode, 0, false, false, "", true},
        OptionCase{{"-window-id", "0x2a00007"}, nullptr, StartMode::PreviewMode, 0x2a00007, true, false, "", false},
        OptionCase{{"-window-id", "44040199"}, nullptr, StartMode::PreviewMode, 44040199, true, false, "", false},
        OptionCase{{"-window-id", "0xZZ"}, nullptr, StartMode::SettingsMode, 0, false, false, "", true},
        OptionCase{{"-window-id"}, nullptr, StartMode::SettingsMode, 0, false, false, "", true},
        OptionCase{{"-root"}, "0x400001", StartMode::PreviewMode, 0x400001, true, false, "", false, true},
        OptionCase{{"-root"}, "4194305", StartMode::PreviewMode, 4194305, true, false, "", false, true},
        OptionCase{{"-root"}, nullptr, StartMode::PreviewMode, 0, true, true, "", false, true},
        OptionCase{{"-root"}, "garbage", StartMode::SettingsMode, 0, false, false, "", true},
        // The variable alone, with no switch, is XScreenSaver starting us.
        OptionCase{{}, "0x400001", StartMode::PreviewMode, 0x400001, true, false, "", false, true},
        // A Windows switch wins over a variable left in the environment.
        OptionCase{{"/t"}, "0x400001", StartMode::WindowedMode, 0, false, false, "", false},
        // -window-id wins over the variable.
        OptionCase{{"-root", "-window-id", "0x10"}, "0x400001", StartMode::PreviewMode, 0x10, true, false, "", false},
        // XScreenSaver 6 doubles the dash of its own options.
        OptionCase{{"--root"}, "0x400001", StartMode::PreviewMode, 0x400001, true, false, "", false, true},
        OptionCase{{"--window-id", "0x10"}, nullptr, StartMode::PreviewMode, 0x10, true, false, "", false},
        OptionCase{{"--picture-position", "sideways"}, nullptr, StartMode::SettingsMode, 0, false, false, "", true},
        OptionCase{{"--picture-position"}, nullptr, StartMode::SettingsMode, 0, false, false, "", true},
        OptionCase{{"--volume", "101"}, nullptr, StartMode::SettingsMode, 0, false, false, "", true},
        OptionCase{{"--volume", "-1"}, nullptr, StartMode::SettingsMode, 0, false, false, "", true},
        OptionCase{{"--volume"}, nullptr, StartMode::SettingsMode, 0, false, false, "", true}));

// Run options replace saved settings for one run, and OverriddenSetting answers with an empty
// optional for a setting the arguments did not touch.
TEST(HostLaunchOptions, RunOptionsOverrideOnlyTheirOwnSettings) {
  struct Case {
    std::vector<std::string> args;
    // An empty optional and one holding 0 are different expectations: "stretch" is stored as 0 and
    // "--volume 0" is a valid volume, so both must come back as values that are set.
    std::optional<uint32_t> picPos, volume, mute;
  };
  const Case cases[] = {
      {{"/s"}, std::nullopt, std::nullopt, std::nullopt},
      {{"--picture-position", "stretch", "/s"}, 0u, std::nullopt, std::nullopt},
      {{"--picture-position", "fit"}, 1u, std::nullopt, std::nullopt},
      {{"--picture-position", "fill", "--volume", "0", "--mute"}, 2u, 0u, 1u},
      {{"-root", "--volume", "100"}, std::nullopt, 100u, std::nullopt},
  };
  for (const auto& c : cases) {
    const LaunchOptions o = ParseLaunchOptions(c.args, nullptr);
    ASSERT_TRUE(o.error.empty()) << o.error;
    EXPECT_EQ(OverriddenSetting(o, kPicPosValue), c.picPos);
    EXPECT_EQ(OverriddenSetting(o, kSoundVolumeValue), c.volume);
    EXPECT_EQ(OverriddenSetting(o, kMuteSoundValue), c.mute);
    // None of the options in the table touches this setting, so it must stay empty in each row,
    // even where three others are overridden.
    EXPECT_EQ(OverriddenSetting(o, kAllScreensSameValue), std::nullopt);
  }
}

// The option may stand before or after the mode switch, and must leave the mode as that switch
// chose it.
TEST(HostLaunchOptions, AtHoldsTheShowClockInEveryMode) {
  struct Case {
    std::vector<std::string> args;
    std::optional<float> at;  // nullopt: an error
    StartMode mode;
  };
  // Zero is a valid time, and the first negative value tried, -1, is not. "nan" has its own row
  // because number parsers commonly accept it, although it is no usable time.
  const Case cases[] = {
      {{"/s", "--at", "4.5"}, 4.5f, StartMode::FullScreenMode},
      {{"--at", "0", "/t"}, 0.0f, StartMode::WindowedMode},
      {{"-root", "--at", "12"}, 12.0f, StartMode::PreviewMode},
      {{"--at", "-1", "/s"}, std::nullopt, StartMode::SettingsMode},
      {{"--at", "soon"}, std::nullopt, StartMode::SettingsMode},
      {{"--at", "nan"}, std::nullopt, StartMode::SettingsMode},
      {{"/s", "--at"}, std::nullopt, StartMode::SettingsMode},
  };
  for (const auto& c : cases) {
    const LaunchOptions o = ParseLaunchOptions(c.args, nullptr);
    EXPECT_EQ(o.error.empty(), c.at.has_value()) << c.args[0] << ": " << o.error;
    if (!c.at) continue;
    // Exact comparison works because 4.5, 0 and 12 have exact float representations.
    EXPECT_EQ(o.heldShowTime, c.at);
    EXPECT_EQ(o.mode, c.mode);
  }
  // Without --at the field stays empty, which keeps "not held" apart from "held at 0".
  EXPECT_FALSE(ParseLaunchOptions({"/s"}, nullptr).heldShowTime);
}

// An order is accepted before or after the folder. A missing or empty folder name, a missing order
// and an order other than the known words are errors.
TEST(HostLaunchOptions, FolderAndItsOrder) {
  struct Case {
    std::vector<std::string> args;
    const char* folder;  // null: an error
    // True for "name" and false for "shuffled".
    std::optional<bool> nameOrder;  // unset: the saved order
    StartMode mode;
  };
  const Case cases[] = {
      {{"--folder", "/photos", "/s"}, "/photos", std::nullopt, StartMode::FullScreenMode},
      {{"-root", "--order", "name", "--folder", "my photos"}, "my photos", true, StartMode::PreviewMode},
      {{"--folder", "p", "--order", "shuffled"}, "p", false, StartMode::SettingsMode},
      {{"--folder"}, nullptr, std::nullopt, StartMode::SettingsMode},
      {{"--folder", ""}, nullptr, std::nullopt, StartMode::SettingsMode},
      {{"--folder", "p", "--order", "date"}, nullptr, std::nullopt, StartMode::SettingsMode},
      {{"--folder", "p", "--order"}, nullptr, std::nullopt, StartMode::SettingsMode},
  };
  for (const auto& c : cases) {
    const LaunchOptions o = ParseLaunchOptions(c.args, nullptr);
    EXPECT_EQ(o.error.empty(), c.folder != nullptr) << c.args.back() << ": " << o.error;
    // Has to come before the comparison with c.folder, which is null in the error rows.
    if (!c.folder) continue;
    EXPECT_EQ(o.pictureFolder, c.folder);
    EXPECT_EQ(o.folderInNameOrder, c.nameOrder);
    EXPECT_EQ(o.mode, c.mode);
  }
}

// Covers more than unknown letters: a known letter with something attached ("-sx", "/c:x") and
// arguments left over after a complete switch ("/t extra", or the 13 in "/p 12 13") must be
// refused too.
TEST(HostLaunchOptions, UnknownSwitchesAreErrorsNotFullScreen) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-x"}, {"--fullscreen"}, {"/q"}, {"-sx"}, {"/t", "extra"}, {"/p", "12", "13"}, {"-fps"}, {"/c:x"}}) {
    const LaunchOptions o = ParseLaunchOptions(args, nullptr);
    // The words "unknown option" are part of what is checked, so rewording that message breaks
    // this test.
    EXPECT_NE(o.error.find("unknown option"), std::string::npos) << args.back() << ": " << o.error;
  }
}

// Note that "/?" asks for help here, while ReadCommandLine takes the same switch as full screen.
TEST(HostLaunchOptions, HelpAndWindowAsOtherHacksHaveThem) {
  for (const char* help : {"-h", "-help", "--help", "/?"}) {
    const LaunchOptions o = ParseLaunchOptions({help}, nullptr);
    EXPECT_TRUE(o.help) << help;
    EXPECT_TRUE(o.error.empty()) << help << ": " << o.error;
  }
  for (const char* window : {"-window", "--window"}) {
    const LaunchOptions o = ParseLaunchOptions({window}, nullptr);
    EXPECT_EQ(o.mode, StartMode::WindowedMode) << window;
    EXPECT_TRUE(o.error.empty()) << o.error;
  }
  // The Windows forms keep working, in either case and with either lead character.
  EXPECT_EQ(ParseLaunchOptions({"-S"}, nullptr).mode, StartMode::FullScreenMode);
  EXPECT_EQ(ParseLaunchOptions({"/P:77"}, nullptr).parentWindow, 77u);
  EXPECT_EQ(ParseLaunchOptions({"/a", "5"}, nullptr).mode, StartMode::PasswordMode);
}

TEST(HostLaunchOptions, HelpAndVersion) {
  EXPECT_TRUE(ParseLaunchOptions({"--help"}, nullptr).help);
  // The flag must be set even when a mode switch comes first.
  EXPECT_TRUE(ParseLaunchOptions({"/s", "--version"}, nullptr).version);
  EXPECT_NE(UsageText().find("--scene FILE"), std::string::npos);
  EXPECT_NE(UsageText().find("-window-id ID"), std::string::npos);
}

// The whole text must be a number, apart from blanks around it: "12ab" is refused, where
// ReadCommandLine would stop at the first letter and keep the 12. A bare "0x" has no digits, and 0
// is refused because it stands for no window elsewhere in these tests.
TEST(HostLaunchOptions, WindowIds) {
  EXPECT_EQ(ParseWindowId("0x1f"), 0x1fu);
  EXPECT_EQ(ParseWindowId("0X1F"), 0x1fu);
  EXPECT_EQ(ParseWindowId(" 31 "), 31u);
  EXPECT_EQ(ParseWindowId("0"), std::nullopt);
  EXPECT_EQ(ParseWindowId("0x"), std::nullopt);
  EXPECT_EQ(ParseWindowId("12ab"), std::nullopt);
  EXPECT_EQ(ParseWindowId("-5"), std::nullopt);
  EXPECT_EQ(ParseWindowId(""), std::nullopt);
}

}  // namespace
}  // namespace saverloom::host
