// The settings dialog (106): picture position, picture folder and its order, the Display Settings and Sound Settings
// dialogs, the website button; what opening, OK and Cancel write.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host/display_dialog_model.h"
#include "host/settings_values.h"
#include "host/sound_dialog_model.h"
#include "platform/dialogs/dialog_contracts.h"

namespace saverloom::host {

class SettingsDialogModel : public dialogs::SettingsDelegate {
 public:
  using WebsiteOpener = std::function<bool(const std::string& address)>;

  // Opening the dialog writes nothing (OK writes everything); the combo box shows the cached
  // picture position. screens is the host's view of its monitors and adapters;
  // the display dialog changes it in place. A save that fails (here, on OK, in the sound
  // dialog) and a website that cannot be opened are shown through showMessage.
  SettingsDialogModel(settings::SettingsStore& store, ScreenConfig& screens, PicturePositionCache& picturePosition,
                      std::string windowTitle, WebsiteOpener openWebsite = DefaultOpener(),
                      MessageShower showMessage = DefaultMessageShower());

  std::string Caption() const override { return title_; }
  int SelectedPosition() const override { return selected_; }
  void OnPositionSelected(int index) override;
  std::string PictureFolder() const override { return folder_; }
  void OnFolderChosen(const std::string& folder) override { folder_ = folder; }
  bool FolderInNameOrder() const override { return nameOrder_; }
  void OnFolderOrderChosen(bool inNameOrder) override { nameOrder_ = inNameOrder; }
  DisplayDialogModel& OpenDisplaySettings() override;
  SoundDialogModel& OpenSoundSettings() override;
  void OnWebsite() override;
  void OnOk() override;
  void OnCancel() override;

  static WebsiteOpener DefaultOpener();

 private:
  settings::SettingsStore& store_;
  ScreenConfig& screens_;
  ScreenConfig screensAtOpening_;  // what Cancel puts back
  PicturePositionCache& picturePosition_;
  std::string title_;
  WebsiteOpener openWebsite_;
  MessageShower showMessage_;
  int selected_ = static_cast<int>(kDefaultPicturePosition);
  std::string folder_;
  bool nameOrder_ = false;
  std::optional<DisplayDialogModel> display_;
  std::optional<SoundDialogModel> sound_;
};

}  // namespace saverloom::host
