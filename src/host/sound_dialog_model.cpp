// The sound dialog's state and what OK writes.
#include "host/sound_dialog_model.h"

#include <algorithm>

#include "platform/dialogs/dialog_views.h"

namespace saverloom::host {

// Keeps the volume bar and the mute box as page state, filled from the store at construction. The
// handlers change that state alone, and OnOk writes volume and mute in one Save, reporting a
// failure through the message function it was given.
MessageShower DefaultMessageShower() {
  return [](const dialogs::MessageBox& box) { dialogs::ShowMessageBox(box, dialogs::MessageKind::Error); };
}

dialogs::MessageBox SaveFailedBox(const std::string& caption, const settings::SettingsStore& store) {
  // The reason is taken from the store at this moment, so call this right after the Save that
  // failed.
  return {caption, "The settings were not saved.\n\n" + store.LastError()};
}

SoundDialogModel::SoundDialogModel(settings::SettingsStore& store, MessageShower showMessage)
    : store_(store), showMessage_(std::move(showMessage)) {
  const SoundSettings sound = ReadSoundSettings(store_);
  page_.rangeMin = 0;
  page_.rangeMax = static_cast<int>(kMostSoundVolume);
  page_.pageSize = 10;
  // The bar's top (position 0) is full volume; a stored volume past the range shows the default.
  const uint32_t volume = sound.volume <= kMostSoundVolume ? sound.volume : kDefaultSoundVolume;
  // A stored 70 gives position 30; a stored 250 falls back to 100 and gives position 0.
  page_.position = page_.rangeMax - static_cast<int>(volume);
  page_.muted = sound.muted;
}

void SoundDialogModel::OnPosition(int position) {
  page_.position = std::clamp(position, page_.rangeMin, page_.rangeMax);
}

void SoundDialogModel::OnMute(bool checked) { page_.muted = checked; }

void SoundDialogModel::OnOk() {
  // The volume is written even while muted, so clearing the box later brings the old level back.
  if (!store_.Save({{std::string(kSettingsKey), std::string(kSoundVolumeValue), settings::Value::Dword(Volume())},
                    {std::string(kSettingsKey), std::string(kMuteSoundValue), settings::Value::Dword(page_.muted ? 1 : 0)}}) &&
      showMessage_)
    showMessage_(SaveFailedBox("Sound Settings", store_));
}

}  // namespace saverloom::host
