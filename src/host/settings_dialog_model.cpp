// The settings dialog's rules.
#include "host/settings_dialog_model.h"

#include "host/website.h"

namespace saverloom::host {

// Holds the dialog's choices in memory between opening and closing. The constructor reads the
// current settings into members, the handlers change those members alone, and OnOk gathers
// everything into a single Save. The display dialog instead edits the shared screen configuration
// directly, so a snapshot taken at construction lets OnCancel undo it. The sound dialog saves on
// its own OK, so cancelling here does not take its values back.
SettingsDialogModel::WebsiteOpener SettingsDialogModel::DefaultOpener() {
  return [](const std::string& address) { return OpenInBrowser(address); };
}

SettingsDialogModel::SettingsDialogModel(settings::SettingsStore& store, ScreenConfig& screens,
                                         PicturePositionCache& picturePosition, std::string windowTitle,
                                         WebsiteOpener openWebsite, MessageShower showMessage)
    : store_(store),
      screens_(screens),
      screensAtOpening_(screens),
      picturePosition_(picturePosition),
      title_(std::move(windowTitle)),
      openWebsite_(std::move(openWebsite)),
      showMessage_(std::move(showMessage)) {
  // A stored position outside the list shows as the default.
  const uint32_t position = picturePosition_.Get(store_);
  selected_ = static_cast<int>(position <= kFill ? position : kDefaultPicturePosition);
  folder_ = ReadPictureFolderSetting(store_);
  nameOrder_ = ReadPictureNameOrderSetting(store_);
}

void SettingsDialogModel::OnPositionSelected(int index) {
  // An index outside 0 to 2, such as -1, is dropped and the earlier choice stays, so OnOk can cast
  // selected_ to unsigned.
  if (index >= static_cast<int>(kStretch) && index <= static_cast<int>(kFill)) selected_ = index;
}

// Each opening replaces the previous model, so a reference kept from an earlier call is no longer
// valid.
DisplayDialogModel& SettingsDialogModel::OpenDisplaySettings() { return display_.emplace(screens_); }

SoundDialogModel& SettingsDialogModel::OpenSoundSettings() { return sound_.emplace(store_, showMessage_); }

void SettingsDialogModel::OnWebsite() {
  const std::string address = WebsiteAddress(ReadWebsiteSetting(store_));
  // Without an opener nothing happens at all; the message needs both a failed opening and a way to
  // show it.
  if (openWebsite_ && !openWebsite_(address) && showMessage_) {
    showMessage_({title_, "The website " + address +
                              " could not be opened: xdg-open, which opens web addresses in the desktop's browser, is "
                              "not installed or could not be started."});
  }
}

void SettingsDialogModel::OnOk() {
  // One save for the picture position and the screen settings.
  std::vector<settings::Change> changes{picturePosition_.Update(static_cast<uint32_t>(selected_))};
  // Compared with a fresh read, so a folder that was never chosen is not written as an empty
  // string.
  if (folder_ != ReadPictureFolderSetting(store_)) {
    changes.push_back({std::string(kSettingsKey), std::string(kPictureFolderValue), settings::Value::String(folder_)});
  }
  if (nameOrder_ != ReadPictureNameOrderSetting(store_)) {
    changes.push_back({std::string(kSettingsKey), std::string(kPictureOrderValue),
                       settings::Value::Dword(nameOrder_ ? 1 : 0)});
  }
  for (auto& change : ScreenSettingsChanges(kSettingsKey, screens_)) changes.push_back(std::move(change));
  if (!store_.Save(std::move(changes)) && showMessage_) showMessage_(SaveFailedBox(title_, store_));
}

// The picture position, folder and order need no undo: before OnOk they reach neither the store
// nor the cache.
void SettingsDialogModel::OnCancel() { screens_ = screensAtOpening_; }

}  // namespace saverloom::host
