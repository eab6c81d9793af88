// The Display Settings dialog: every control's rule, the mode list, tabs, help and Cancel.
#include <gtest/gtest.h>

#include "host/display_dialog_model.h"
#include "platform/resources/string_table.h"
#include "settings_test_support.h"

namespace saverloom::host {
namespace {

// Turns a string id into its text, so the tables can list ids while the comparisons run on the
// text shown.
std::string S(int id) { return std::string(strings::Load(id)); }

// The smallest configuration with a real page: one monitor tied to adapter 0. With a single
// adapter the dialog has no tabs, so Page() is that adapter's page from the start.
ScreenConfig OneMonitor(const ScreenAdapter& adapter) {
  ScreenConfig config;
  config.adapters = {adapter};
  config.monitors = {{"Adapter X", "Monitor X", true, 0}};
  return config;
}

// Usable hardware that is not switched off gives 2210, otherwise usable software gives 2211,
// otherwise 2212. The hardware switch is enabled when hardware exists and is usable, and shows the
// stored flag only then. With 2212 the usage choice is disabled and "nothing" is checked whatever
// leaveBlack holds.
TEST(DisplayDialogModel, ControlsFollowTheAdapterAndItsSettings) {
  struct Case {
    bool hasHw, hwUsable, disableHw, hasSw, swUsable, leaveBlack;
    int summary;
    bool hwEnabled, hwChecked, usageEnabled, nothingChecked;
  };
  const Case cases[] = {
      // hardware in use
      {true, true, false, false, false, false, 2210, true, false, true, false},
      {true, true, false, false, false, true, 2210, true, false, true, true},
      {true, true, false, true, true, false, 2210, true, false, true, false},
      // hardware switched off: software takes over, or nothing is left
      {true, true, true, true, true, false, 2211, true, true, true, false},
      {true, true, true, true, true, true, 2211, true, true, true, true},
      {true, true, true, false, false, false, 2212, true, true, false, true},
      {true, true, true, true, false, false, 2212, true, true, false, true},
      // hardware that cannot be used: its switch is off and unchecked even when stored on
      {true, false, false, true, true, false, 2211, false, false, true, false},
      {true, false, true, true, true, false, 2211, false, false, true, false},
      {true, false, true, false, false, false, 2212, false, false, false, true},
      // software only
      {false, false, false, true, true, false, 2211, false, false, true, false},
      {false, false, false, true, true, true, 2211, false, false, true, true},
      {false, false, false, true, false, false, 2212, false, false, false, true},
      {false, false, false, false, false, false, 2212, false, false, false, true},
  };
  for (const Case& c : cases) {
    ScreenAdapter adapter;
    adapter.hasHardware = c.hasHw;
    adapter.hardwareUsable = c.hwUsable;
    adapter.disableHardware = c.disableHw;
    adapter.hasSoftware = c.hasSw;
    adapter.softwareUsable = c.swUsable;
    adapter.leaveBlack = c.leaveBlack;
    adapter.modes = {{640, 480, 22}};
    ScreenConfig config = OneMonitor(adapter);
    // The model works on this config itself and not on a copy, which is why the checks at the end
    // of the loop read the config back.
    DisplayDialogModel model(config);
    const auto& page = model.Page();
    SCOPED_TRACE(testing::Message() << "hw " << c.hasHw << c.hwUsable << " off " << c.disableHw << " sw " << c.hasSw
                                    << c.swUsable << " black " << c.leaveBlack);
    EXPECT_EQ(page.adapterName, "Adapter X");
    EXPECT_EQ(page.summary, S(c.summary));
    EXPECT_EQ(page.hardwareEnabled, c.hwEnabled);
    EXPECT_EQ(page.hardwareChecked, c.hwChecked);
    EXPECT_EQ(page.usageEnabled, c.usageEnabled);
    EXPECT_EQ(page.nothingChecked, c.nothingChecked);
    // Showing and displaying nothing exclude each other, so the table lists just one of the two.
    EXPECT_EQ(page.showChecked, !c.nothingChecked);
    EXPECT_EQ(page.modeEnabled, !c.nothingChecked);  // the mode controls follow 2008
    // Showing the page changes no setting.
    EXPECT_EQ(config.adapters[0].leaveBlack, c.leaveBlack);
    EXPECT_EQ(config.adapters[0].disableHardware, c.disableHw);
  }
}

// The third monitor has no adapter. Its page still carries a name, but otherwise looks like a
// screen with no renderer at all: summary 2212, disabled controls and help text 2206, the row for
// neither hardware nor software.
TEST(DisplayDialogModel, AMonitorWithoutAdapterShowsNothingToChange) {
  ScreenConfig config = test::ThreeMonitors();
  DisplayDialogModel model(config);
  ASSERT_EQ(model.DialogId(), 201);
  model.OnTabChanged(2);
  const auto& page = model.Page();
  EXPECT_EQ(page.adapterName, "Unused Adapter");
  EXPECT_EQ(page.summary, S(2212));
  EXPECT_FALSE(page.hardwareEnabled);
  EXPECT_FALSE(page.usageEnabled);
  EXPECT_TRUE(page.nothingChecked);
  EXPECT_FALSE(page.modeEnabled);
  EXPECT_TRUE(page.modes.empty());  // not even "Automatic"
  // -1 stands for no selection; 0 would point at "Automatic", which this empty list does not have.
  EXPECT_EQ(page.selectedMode, -1);
  EXPECT_EQ(model.HelpId(), 2206);
  // Commands on the absent adapter change nothing.
  const ScreenConfig before = config;
  // This monitor has no adapter entry to write to. The whole vector is compared afterwards, so a
  // command that landed on another monitor's adapter would be noticed as well.
  model.OnDisableHardware(true);
  model.OnNothingOnMonitor(false);
  model.OnModeSelected(0);
  EXPECT_EQ(config.adapters, before.adapters);
}

TEST(DisplayDialogModel, ModeListStartsWithAutomaticAndSelectsTheDesiredMode) {
  ScreenConfig config = test::ThreeMonitors();
  const std::vector<std::string> expected = {"Automatic", "640 by 480, 32 bit color", "800 by 600, 16 bit color",
                                             "1024 by 768, 32 bit color", "1280 by 1024, 32 bit color"};
  struct Case {
    uint32_t w, h, f;
    int selected;
  };
  // Entry 0 is "Automatic", so the adapter's first mode is entry 1. Width, height and format must
  // all match for a mode to be selected; without a match the selection falls back to entry 0.
  const Case cases[] = {
      {0, 0, 0, 0}, {640, 480, 22, 1}, {800, 600, 23, 2}, {1280, 1024, 20, 4},
      {800, 600, 22, 0},   // same size, other format: not in the list
      {1600, 1200, 22, 0},
  };
  for (const Case& c : cases) {
    config.adapters[0].desiredWidth = c.w;
    config.adapters[0].desiredHeight = c.h;
    config.adapters[0].desiredFormat = c.f;
    DisplayDialogModel model(config);
    EXPECT_EQ(model.Page().modes, expected);
    EXPECT_EQ(model.Page().selectedMode, c.selected) << c.w << "x" << c.h << " format " << c.f;
  }
  // Other formats count as 16 bits.
  EXPECT_EQ(ModeText({1024, 768, 26}), "1024 by 768, 16 bit color");
  // Taken together, the modes in this test show formats 20, 21 and 22 as 32 bit, and 23, 25 and 26
  // as 16 bit.
  EXPECT_EQ(ModeText({1024, 768, 25}), "1024 by 768, 16 bit color");
}

// Commands reach the config at once, before any OK. Entry 3 is the adapter's third mode, 1024 by
// 768, because "Automatic" takes entry 0.
TEST(DisplayDialogModel, ChoosingAModeSetsTheDesiredMode) {
  ScreenConfig config = test::ThreeMonitors();
  DisplayDialogModel model(config);
  model.OnModeSelected(3);
  EXPECT_EQ(config.adapters[0].desiredWidth, 1024u);
  EXPECT_EQ(config.adapters[0].desiredHeight, 768u);
  EXPECT_EQ(config.adapters[0].desiredFormat, 21u);
  EXPECT_EQ(model.Page().selectedMode, 3);
  model.OnModeSelected(0);  // "Automatic"
  // "Automatic" is stored as three zeros, so the format has to be cleared along with the size.
  EXPECT_EQ(config.adapters[0].desiredWidth, 0u);
  EXPECT_EQ(config.adapters[0].desiredHeight, 0u);
  EXPECT_EQ(config.adapters[0].desiredFormat, 0u);
  model.OnModeSelected(99);  // no such entry
  EXPECT_EQ(model.Page().selectedMode, 0);
  // With "Display nothing" the mode controls are disabled and send nothing.
  model.OnNothingOnMonitor(true);
  EXPECT_TRUE(config.adapters[0].leaveBlack);
  EXPECT_FALSE(model.Page().modeEnabled);
  // Entry 2 is 800 by 600; had the command been accepted, the width would now be 800 instead of
  // the 0 left by "Automatic".
  model.OnModeSelected(2);
  EXPECT_EQ(config.adapters[0].desiredWidth, 0u);
  model.OnNothingOnMonitor(false);
  EXPECT_FALSE(config.adapters[0].leaveBlack);
  EXPECT_TRUE(model.Page().modeEnabled);
  EXPECT_TRUE(model.Page().showChecked);
}

// With no software to fall back on, switching the hardware off takes the summary from 2210 to 2212
// and disables the usage and mode controls. The hardware switch itself stays usable, so the step
// can be reversed.
TEST(DisplayDialogModel, DisablingHardwareRefillsThePage) {
  ScreenAdapter adapter;
  adapter.hasHardware = adapter.hardwareUsable = true;  // no software renderer
  ScreenConfig config = OneMonitor(adapter);
  DisplayDialogModel model(config);
  EXPECT_TRUE(model.Page().modeEnabled);
  model.OnDisableHardware(true);
  EXPECT_TRUE(config.adapters[0].disableHardware);
  EXPECT_TRUE(model.Page().hardwareChecked);
  EXPECT_EQ(model.Page().summary, S(2212));
  EXPECT_FALSE(model.Page().usageEnabled);
  EXPECT_TRUE(model.Page().nothingChecked);
  EXPECT_FALSE(model.Page().modeEnabled);
  EXPECT_FALSE(config.adapters[0].leaveBlack);  // only shown, not stored
  EXPECT_EQ(model.HelpId(), 2209);
  // Because leaveBlack stayed false, switching the hardware on again brings back the earlier page
  // without a further command.
  model.OnDisableHardware(false);
  EXPECT_EQ(model.Page().summary, S(2210));
  EXPECT_TRUE(model.Page().showChecked);
  EXPECT_TRUE(model.Page().modeEnabled);
  EXPECT_EQ(model.HelpId(), 2200);

  // A switch that is disabled sends nothing.
  ScreenAdapter software;
  // An adapter with software alone has its hardware switch disabled, so the command must not reach
  // disableHardware even when a caller sends it.
  software.hasSoftware = software.softwareUsable = true;
  ScreenConfig other = OneMonitor(software);
  DisplayDialogModel soft(other);
  soft.OnDisableHardware(true);
  EXPECT_FALSE(other.adapters[0].disableHardware);
}

// Several adapters give dialog 201 with a tab for each monitor, including the one without an
// adapter. A single adapter, or oneScreenOnly, gives dialog 200 with no way to change the monitor.
TEST(DisplayDialogModel, OneOrManyPagesAndTheirTabs) {
  ScreenConfig config = test::ThreeMonitors();
  {
    DisplayDialogModel model(config);
    EXPECT_EQ(model.DialogId(), 201);
    EXPECT_EQ(model.TabTexts(), (std::vector<std::string>{"Monitor 1", "Monitor 2", "Monitor 3"}));
    EXPECT_EQ(model.CurrentTab(), 0);
    EXPECT_EQ(model.Page().adapterName, "Fast Adapter");
    model.OnTabChanged(1);
    EXPECT_EQ(model.CurrentTab(), 1);
    EXPECT_EQ(model.Page().adapterName, "Slow Adapter");
    EXPECT_EQ(model.Page().summary, S(2211));
    // "Automatic" plus the two modes of this adapter.
    EXPECT_EQ(model.Page().modes.size(), 3u);
    model.OnTabChanged(3);  // no such tab
    EXPECT_EQ(model.CurrentTab(), 1);
  }
  {
    // One adapter: the single page, no tabs, showing that adapter's monitor.
    ScreenConfig single = config;
    // The remaining adapter is tied to the second monitor, so the page has to be found through
    // adapterIndex and not by taking monitor 0. The name shown belongs to the monitor entry: it
    // reads "Slow Adapter" although adapters[0] was behind "Fast Adapter" before.
    single.adapters.resize(1);
    single.monitors[0].adapterIndex = -1;
    single.monitors[1].adapterIndex = 0;
    DisplayDialogModel model(single);
    EXPECT_EQ(model.DialogId(), 200);
    EXPECT_TRUE(model.TabTexts().empty());
    EXPECT_EQ(model.CurrentMonitor(), 1u);
    EXPECT_EQ(model.Page().adapterName, "Slow Adapter");
  }
  {
    // One screen only: the page of the adapter a windowed device would take.
    ScreenConfig one = config;
    one.oneScreenOnly = true;
    // With adapter 0 unable to render, the choice passes to adapter 1, which has usable software.
    // The other adapters are still present, so it is oneScreenOnly that removes the tabs here.
    one.adapters[0].hardwareUsable = false;
    one.adapters[0].softwareUsable = false;
    DisplayDialogModel model(one);
    EXPECT_EQ(model.DialogId(), 200);
    EXPECT_EQ(model.CurrentMonitor(), 1u);
    model.OnTabChanged(0);  // there are no tabs
    EXPECT_EQ(model.CurrentMonitor(), 1u);
  }
}

TEST(DisplayDialogModel, WindowedAdapterPrefersTheFirstHardwareThenTheLastSoftware) {
  struct Case {
    std::vector<std::pair<bool, bool>> adapters;  // hardwareUsable, softwareUsable per monitor
    int expected;
  };
  // The first usable hardware wins, even over software on an earlier monitor, so the second case
  // gives 1. Without hardware a later software adapter replaces an earlier one, so the third case,
  // with software on monitors 0 and 1, gives 1 too. -1 means that none can render.
  const Case cases[] = {
      {{{true, true}, {true, true}}, 0},
      {{{false, true}, {true, false}}, 1},
      {{{false, true}, {false, true}, {false, false}}, 1},
      {{{false, false}, {false, false}}, -1},
      {{}, -1},
  };
  for (const Case& c : cases) {
    ScreenConfig config;
    for (size_t i = 0; i < c.adapters.size(); ++i) {
      ScreenAdapter a;
      a.hardwareUsable = c.adapters[i].first;
      a.softwareUsable = c.adapters[i].second;
      config.adapters.push_back(a);
      // i serves as both monitor and adapter index, so the expected number reads the same either
      // way.
      config.monitors.push_back({"A", "M", true, static_cast<int>(i)});
    }
    // A monitor with adapterIndex -1 must be passed over without looking up an adapter. In the
    // last case it is the only monitor.
    config.monitors.push_back({"none", "M", true, -1});
    EXPECT_EQ(ChooseWindowedAdapter(config), c.expected) << c.adapters.size();
  }
}

TEST(DisplayDialogModel, HelpTextFollowsTheDecisionTable) {
  // The table as rows; -1 matches anything.
  struct Row {
    int hasHw, disableHw, hwUsable, hasSw, swUsable, id;
  };
  // The rows with disableHw set ignore hwUsable: the stored switch decides the help text even
  // where the page shows it unchecked because the hardware cannot be used.
  const Row rows[] = {
      {1, 1, -1, 0, -1, 2209}, {1, 1, -1, 1, 0, 2208}, {1, 1, -1, 1, 1, 2207}, {1, 0, 1, -1, -1, 2200},
      {1, 0, 0, 0, -1, 2203},  {1, 0, 0, 1, 0, 2202},  {1, 0, 0, 1, 1, 2201},  {0, -1, -1, 0, -1, 2206},
      {0, -1, -1, 1, 0, 2205}, {0, -1, -1, 1, 1, 2204},
  };
  auto matches = [](int cell, bool v) { return cell < 0 || cell == (v ? 1 : 0); };
  // The five flags are the bits of one number, so 32 rounds cover every combination. For 11 = 1 +
  // 2 + 8, the hardware is present but switched off and the software is present but unusable,
  // which gives 2208.
  for (int bits = 0; bits < 32; ++bits) {
    const bool hasHw = bits & 1, disableHw = bits & 2, hwUsable = bits & 4, hasSw = bits & 8, swUsable = bits & 16;
    int expected = 0, matched = 0;
    for (const Row& r : rows) {
      if (matches(r.hasHw, hasHw) && matches(r.disableHw, disableHw) && matches(r.hwUsable, hwUsable) &&
          matches(r.hasSw, hasSw) && matches(r.swUsable, swUsable)) {
        expected = r.id;
        ++matched;
      }
    }
    // Exactly one row must match: 0 would mean a gap in the table, and 2 an overlap in which the
    // later row quietly decides.
    ASSERT_EQ(matched, 1) << bits;
    EXPECT_EQ(HelpStringId(hasHw, disableHw, hwUsable, hasSw, swUsable), expected) << bits;

    // The same through the dialog, captioned with the adapter's name.
    ScreenAdapter adapter;
    adapter.hasHardware = hasHw;
    adapter.disableHardware = disableHw;
    adapter.hardwareUsable = hwUsable;
    adapter.hasSoftware = hasSw;
    adapter.softwareUsable = swUsable;
    ScreenConfig config = OneMonitor(adapter);
    DisplayDialogModel model(config);
    const auto box = model.Help();
    EXPECT_EQ(box.caption, "Adapter X");
    EXPECT_EQ(box.text, S(expected)) << bits;
    // A monitor that is not attached to the desktop always gets 2206.
    config.monitors[0].attached = false;
    // A new model is built after the change, so the result does not depend on when a model reads
    // attached.
    EXPECT_EQ(DisplayDialogModel(config).HelpId(), 2206) << bits;
  }
}

TEST(DisplayDialogModel, CancelRestoresEveryChangeOnEveryTab) {
  ScreenConfig config = test::ThreeMonitors();
  // Monitor 2 starts away from the defaults, so a Cancel that reset the settings instead of
  // restoring them would be noticed.
  config.adapters[1].leaveBlack = true;
  config.adapters[1].desiredWidth = 1920;
  config.adapters[1].desiredHeight = 1080;
  config.adapters[1].desiredFormat = 22;
  const ScreenConfig original = config;

  DisplayDialogModel model(config);
  model.OnModeSelected(2);
  model.OnDisableHardware(true);
  model.OnNothingOnMonitor(true);
  model.OnTabChanged(1);
  // The black screen has to be lifted first; while it is set the mode list sends nothing, and the
  // next command would have no effect.
  model.OnNothingOnMonitor(false);
  model.OnModeSelected(0);
  model.OnReverseOrder(true);
  // Proves that there is something to undo; otherwise the checks after Cancel would pass without
  // testing it.
  ASSERT_NE(config.adapters, original.adapters);
  ASSERT_TRUE(config.reverseOrder);
  model.OnCancel();
  EXPECT_EQ(config.adapters, original.adapters);
  EXPECT_EQ(config.reverseOrder, original.reverseOrder);

  // OK keeps them.
  DisplayDialogModel again(config);
  again.OnTabChanged(1);
  again.OnModeSelected(1);  // monitor 2 is black: its mode list sends nothing
  EXPECT_EQ(config.adapters[1].desiredWidth, 1920u);
  again.OnNothingOnMonitor(false);
  // The command refused above is now accepted, since the black screen is lifted: entry 1 is the
  // adapter's first mode, 640 wide.
  again.OnModeSelected(1);
  again.OnReverseOrder(true);
  EXPECT_TRUE(again.Page().reverseOrder);
  // The edits are already in the config, so OK has to leave them alone where Cancel would have
  // undone them.
  again.OnOk();
  EXPECT_EQ(config.adapters[1].desiredWidth, 640u);
  EXPECT_TRUE(config.reverseOrder);
  // The reverse-order box opens checked from the setting.
  EXPECT_TRUE(DisplayDialogModel(config).Page().reverseOrder);
}

}  // namespace
}  // namespace saverloom::host
