// The sound dialog (2214): a vertical volume bar whose top is full volume, and Mute.
#pragma once

#include "host/settings_values.h"
#include "platform/dialogs/dialog_contracts.h"

namespace saverloom::host {

// Opening is constructing: the volume and mute values are read into the dialog's own state.
class SoundDialogModel : public dialogs::SoundSettingsDelegate {
 public:
  explicit SoundDialogModel(settings::SettingsStore& store);

  const dialogs::SoundPage& Page() const override { return page_; }
  void OnPosition(int position) override;
  void OnMute(bool checked) override;
  void OnOk() override;  // writes "SoundVolume" = 100 - position and "MuteSound"
  void OnCancel() override {}

  // The volume the bar shows now.
  uint32_t Volume() const { return static_cast<uint32_t>(page_.rangeMax - page_.position); }

 private:
  settings::SettingsStore& store_;
  dialogs::SoundPage page_;
};

}  // namespace saverloom::host
