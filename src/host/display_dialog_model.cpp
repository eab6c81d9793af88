// The Display Settings dialog's rules.
#include "host/display_dialog_model.h"

#include "platform/resources/string_table.h"
#include "platform/gfx/device_types.h"

namespace saverloom::host {
namespace {


// Fills each "%d" of a template in turn.
std::string FormatInts(std::string_view pattern, std::initializer_list<long long> values) {
  // A "%d" with no value left stays in the text as it is, and values beyond the last "%d" are
  // dropped, so a template with the wrong count never reads past the list. With values 800 and
  // 600, "%d by %d" gives "800 by 600".
  std::string out;
  auto next = values.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'd' && next != values.end()) {
      out += std::to_string(*next++);
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace

// The first row that applies decides: hardware switched off, hardware present, no hardware. Within
// a row the last three numbers tell the software fallback apart: usable, present but unusable,
// absent. Hardware present but unusable, with unusable software, gives 2202. The switch is tested
// first, so a switched-off device gets 2207 to 2209 even if it would work.
int HelpStringId(bool hasHardware, bool disableHardware, bool hardwareUsable, bool hasSoftware, bool softwareUsable) {
  if (hasHardware && disableHardware) return !hasSoftware ? 2209 : !softwareUsable ? 2208 : 2207;
  if (hasHardware) return hardwareUsable ? 2200 : !hasSoftware ? 2203 : !softwareUsable ? 2202 : 2201;
  return !hasSoftware ? 2206 : !softwareUsable ? 2205 : 2204;
}

std::string ModeText(const ScreenMode& mode) {
  using gfx::Format;
  const auto format = static_cast<Format>(mode.format);
  const bool deep = format == Format::R8G8B8 || format == Format::A8R8G8B8 || format == Format::X8R8G8B8;
  return FormatInts(strings::dialog::kModeFormat, {mode.width, mode.height, deep ? 32 : 16});
}

// The model keeps a reference, so config must outlive it. The copies for Cancel are taken before
// the page is first filled and before a control can change anything.
DisplayDialogModel::DisplayDialogModel(ScreenConfig& config)
    : config_(config), savedAdapters_(config.adapters), savedReverseOrder_(config.reverseOrder) {
  Fill();
}

// The count is of adapters, not monitors. The other methods ask here which layout is in use
// instead of keeping a flag of their own.
int DisplayDialogModel::DialogId() const {
  return (config_.adapters.size() < 2 || config_.oneScreenOnly) ? strings::dialog::kDisplayDialogSingle
                                                                 : strings::dialog::kDisplayDialogMulti;
}

std::vector<std::string> DisplayDialogModel::TabTexts() const {
  std::vector<std::string> tabs;
  if (DialogId() != strings::dialog::kDisplayDialogMulti) return tabs;
  for (size_t m = 0; m < config_.monitors.size(); ++m) {
    // Tabs count from 1 while monitors count from 0, so monitor 0 gets the number 1.
    tabs.push_back(FormatInts(strings::dialog::kMonitorTab, {static_cast<long long>(m + 1)}));
  }
  return tabs;
}

size_t DisplayDialogModel::CurrentMonitor() const {
  // With tabs, the tab index is the monitor index; OnTabChanged keeps it in range.
  if (DialogId() == strings::dialog::kDisplayDialogMulti) return static_cast<size_t>(tab_);
  // One page: the monitor of the adapter a windowed device would use, else the first monitor
  // with an adapter, so that the page never shows a monitor without one while another has it.
  const int chosen = config_.oneScreenOnly ? ChooseWindowedAdapter(config_) : -1;
  for (size_t m = 0; m < config_.monitors.size(); ++m) {
    if (chosen >= 0 && config_.monitors[m].adapterIndex == chosen) return m;
  }
  for (size_t m = 0; m < config_.monitors.size(); ++m) {
    if (config_.AdapterOf(m)) return m;
  }
  // Also the answer when there are no monitors at all, so callers compare it with the number of
  // monitors before they index.
  return 0;
}

// Rebuilds the whole page from config_, which holds the real state; page_ is a view of it.
// modeData_ is rebuilt alongside and must stay entry for entry in step with page_.modes.
void DisplayDialogModel::Fill() {
  const bool reverse = config_.reverseOrder;
  page_ = dialogs::DisplayPage{};
  page_.reverseOrder = reverse;
  modeData_.clear();
  const size_t m = CurrentMonitor();
  if (m >= config_.monitors.size()) {
    page_.summary = std::string(strings::Load(2212));
    return;
  }
  page_.adapterName = config_.monitors[m].adapterName;
  const ScreenAdapter* a = config_.AdapterOf(m);
  int summary = 2212;
  if (a && a->hasHardware && a->hardwareUsable && !a->disableHardware) {
    summary = 2210;
  } else if (a && a->hasSoftware && a->softwareUsable) {
    summary = 2211;
  }
  page_.summary = std::string(strings::Load(summary));

  // The box stays enabled while hardware is switched off; otherwise the user could not switch it
  // on again.
  page_.hardwareEnabled = a && a->hasHardware && a->hardwareUsable;
  page_.hardwareChecked = page_.hardwareEnabled && a->disableHardware;

  const bool usable = a && ((a->hardwareUsable && !a->disableHardware) || a->softwareUsable);
  page_.usageEnabled = usable;
  // Without a usable device the page shows "nothing" as chosen and locks the mode list, but the
  // adapter's own leaveBlack is left untouched.
  page_.nothingChecked = usable ? a->leaveBlack : true;
  page_.showChecked = !page_.nothingChecked;
  page_.modeEnabled = !page_.nothingChecked;

  if (!a) return;
  page_.modes.push_back(std::string(strings::dialog::kAutomatic));
  modeData_.push_back(-1);
  page_.selectedMode = 0;
  for (size_t i = 0; i < a->modes.size(); ++i) {
    const ScreenMode& mode = a->modes[i];
    page_.modes.push_back(ModeText(mode));
    modeData_.push_back(static_cast<int>(i));
    // The first match wins, because selectedMode leaves 0 only once. "Automatic" takes entry 0, so
    // a match at mode index 2 selects entry 3. With no match the selection stays on "Automatic".
    if (page_.selectedMode == 0 && mode.width == a->desiredWidth && mode.height == a->desiredHeight &&
        mode.format == a->desiredFormat) {
      page_.selectedMode = static_cast<int>(page_.modes.size() - 1);
    }
  }
}

void DisplayDialogModel::OnTabChanged(int tab) {
  if (DialogId() != strings::dialog::kDisplayDialogMulti) return;
  if (tab < 0 || static_cast<size_t>(tab) >= config_.monitors.size()) return;
  tab_ = tab;
  Fill();
}

void DisplayDialogModel::OnDisableHardware(bool checked) {
  ScreenAdapter* a = config_.AdapterOf(CurrentMonitor());
  if (!a || !page_.hardwareEnabled) return;  // a disabled control sends nothing
  a->disableHardware = checked;
  // The switch also affects the summary and whether the adapter is usable, so the whole page is
  // rebuilt.
  Fill();
}

void DisplayDialogModel::OnNothingOnMonitor(bool checked) {
  ScreenAdapter* a = config_.AdapterOf(CurrentMonitor());
  if (!a || !page_.usageEnabled) return;
  a->leaveBlack = checked;
  // These three fields are the ones Fill derives from leaveBlack, so they are updated in place and
  // must follow any change of the rule there.
  page_.nothingChecked = checked;
  page_.showChecked = !checked;
  page_.modeEnabled = !checked;
}

void DisplayDialogModel::OnModeSelected(int index) {
  ScreenAdapter* a = config_.AdapterOf(CurrentMonitor());
  if (!a || !page_.modeEnabled || index < 0 || static_cast<size_t>(index) >= modeData_.size()) return;
  const int data = modeData_[static_cast<size_t>(index)];
  if (data < 0) {
    // Three zeros stand for "Automatic": on the next Fill they match no real mode, and entry 0
    // stays selected.
    a->desiredWidth = a->desiredHeight = a->desiredFormat = 0;
  } else {
    const ScreenMode& mode = a->modes[static_cast<size_t>(data)];
    a->desiredWidth = mode.width;
    a->desiredHeight = mode.height;
    a->desiredFormat = mode.format;
  }
  page_.selectedMode = index;
}

void DisplayDialogModel::OnReverseOrder(bool checked) {
  config_.reverseOrder = checked;
  page_.reverseOrder = checked;
}

int DisplayDialogModel::HelpId() const {
  const size_t m = CurrentMonitor();
  const ScreenAdapter* a = config_.AdapterOf(m);
  // A detached monitor gets the same text as an adapter with neither hardware nor software. The
  // adapter is tested first, so the monitor is looked up only when there is one.
  if (!a || !config_.monitors[m].attached) return 2206;
  return HelpStringId(a->hasHardware, a->disableHardware, a->hardwareUsable, a->hasSoftware, a->softwareUsable);
}

dialogs::MessageBox DisplayDialogModel::Help() const {
  const size_t m = CurrentMonitor();
  return dialogs::MessageBox{m < config_.monitors.size() ? config_.monitors[m].adapterName : std::string(),
                             std::string(strings::Load(HelpId()))};
}

void DisplayDialogModel::OnCancel() {
  // The whole list is replaced, which is why the handlers ask AdapterOf anew on each call and keep
  // no pointer. The chosen tab is not restored.
  config_.adapters = savedAdapters_;
  config_.reverseOrder = savedReverseOrder_;
  Fill();
}

}  // namespace saverloom::host
