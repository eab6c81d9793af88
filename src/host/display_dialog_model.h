// The Display Settings dialog (200 with one page, 201 with a tab per monitor): what each control
// shows, its enabling rules, the help texts, and Cancel restoring every change.
#pragma once

#include <string>
#include <vector>

#include "host/settings_values.h"
#include "platform/dialogs/dialog_contracts.h"

namespace saverloom::host {

// The help string for an adapter's capabilities and switch (2200-2209).
int HelpStringId(bool hasHardware, bool disableHardware, bool hardwareUsable, bool hasSoftware, bool softwareUsable);

// "%d by %d, %d bit color" for a mode: 32 bits for R8G8B8, A8R8G8B8 and X8R8G8B8, else 16.
std::string ModeText(const ScreenMode& mode);

// Opening the dialog is constructing the model: it keeps copies of every adapter and of the
// reverse-order setting for Cancel. Changes go straight into config, as the dialog makes them.
class DisplayDialogModel : public dialogs::DisplaySettingsDelegate {
 public:
  explicit DisplayDialogModel(ScreenConfig& config);

  int DialogId() const override;
  std::vector<std::string> TabTexts() const override;
  int CurrentTab() const override { return tab_; }
  const dialogs::DisplayPage& Page() const override { return page_; }

  void OnTabChanged(int tab) override;
  void OnDisableHardware(bool checked) override;
  void OnNothingOnMonitor(bool checked) override;
  void OnModeSelected(int index) override;
  void OnReverseOrder(bool checked) override;
  dialogs::MessageBox Help() const override;
  int HelpId() const;
  void OnOk() override {}
  void OnCancel() override;

  // The monitor record whose page is shown.
  size_t CurrentMonitor() const;

 private:
  void Fill();

  ScreenConfig& config_;
  std::vector<ScreenAdapter> savedAdapters_;
  bool savedReverseOrder_;
  int tab_ = 0;
  dialogs::DisplayPage page_;
  std::vector<int> modeData_;  // per combo entry: -1 "Automatic", else the mode index
};

}  // namespace saverloom::host
