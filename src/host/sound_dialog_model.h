// The sound dialog (2214): a vertical volume bar whose top is full volume, and Mute.
#pragma once

#include <functional>
#include <string>

#include "host/settings_values.h"
#include "platform/dialogs/dialog_contracts.h"

namespace saverloom::host {

// How the dialogs tell the user what went wrong: an error box.
using MessageShower = std::function<void(const dialogs::MessageBox& box)>;
MessageShower DefaultMessageShower();
// The box for a failed save of the store: the dialog's caption and the store's reason.
dialogs::MessageBox SaveFailedBox(const std::string& caption, const settings::SettingsStore& store);

// Opening is constructing: the volume and mute values are read into the dialog's own state.
class SoundDialogModel : public dialogs::SoundSettingsDelegate {
 public:
  explicit SoundDialogModel(settings::SettingsStore& store, MessageShower showMessage = DefaultMessageShower());

  const dialogs::SoundPage& Page() const override { return page_; }
  void OnPosition(int position) override;
  void OnMute(bool checked) override;
  void OnOk() override;  // writes "SoundVolume" = 100 - position and "MuteSound"
  void OnCancel() override {}

  // The volume the bar shows now.
  uint32_t Volume() const { return static_cast<uint32_t>(page_.rangeMax - page_.position); }

 private:
  settings::SettingsStore& store_;
  MessageShower showMessage_;
  dialogs::SoundPage page_;
};

}  // namespace saverloom::host
