// What the dialog views show and whom they tell: plain page states and delegate interfaces.
// The dialog logic (host/*_dialog_model.h) implements the delegates; a view only displays the
// page a delegate gives and forwards the user's actions, then shows the page again. Nothing
// here depends on a toolkit.
#pragma once

#include <string>
#include <vector>

namespace saverloom::dialogs {

// An information or error box: caption and text.
struct MessageBox {
  std::string caption;
  std::string text;
};

// Dialogs 200 / 201, the controls of the current monitor's page.
struct DisplayPage {
  std::string adapterName;        // 2002
  std::string summary;            // 2003
  bool hardwareEnabled = false;   // 2005
  bool hardwareChecked = false;
  bool usageEnabled = false;      // 2006, 2007, 2008
  bool showChecked = false;       // 2007
  bool nothingChecked = true;     // 2008
  bool modeEnabled = false;       // 2009, 2010, 2011, 2013
  std::vector<std::string> modes; // 2011 entries, "Automatic" first when the monitor has an adapter
  int selectedMode = -1;          // index into modes; -1 none
  bool reverseOrder = false;      // 2015
};

class DisplaySettingsDelegate {
 public:
  virtual ~DisplaySettingsDelegate() = default;
  virtual int DialogId() const = 0;  // 200: one page; 201: a tab per monitor
  virtual std::vector<std::string> TabTexts() const = 0;  // empty for 200
  virtual int CurrentTab() const = 0;
  virtual const DisplayPage& Page() const = 0;

  // Called by the view on the user's actions; each may change Page().
  virtual void OnTabChanged(int tab) = 0;
  virtual void OnDisableHardware(bool checked) = 0;
  virtual void OnNothingOnMonitor(bool checked) = 0;  // 2008 checked (2007 otherwise)
  virtual void OnModeSelected(int index) = 0;
  virtual void OnReverseOrder(bool checked) = 0;
  virtual MessageBox Help() const = 0;  // shown as an information box
  virtual void OnOk() = 0;
  virtual void OnCancel() = 0;  // also when the window is closed
};

// Dialog 2214: the vertical volume bar (top = position 0) and Mute.
struct SoundPage {
  int rangeMin = 0;
  int rangeMax = 100;
  int pageSize = 10;
  int position = 0;
  bool muted = false;
};

class SoundSettingsDelegate {
 public:
  virtual ~SoundSettingsDelegate() = default;
  virtual const SoundPage& Page() const = 0;
  virtual void OnPosition(int position) = 0;
  virtual void OnMute(bool checked) = 0;
  virtual void OnOk() = 0;
  virtual void OnCancel() = 0;
};

// Dialog 106.
class SettingsDelegate {
 public:
  virtual ~SettingsDelegate() = default;
  virtual std::string Caption() const = 0;
  virtual int SelectedPosition() const = 0;  // combo box 1023: 0 Stretch, 1 Fit, 2 Fill; -1 none
  virtual void OnPositionSelected(int index) = 0;
  // The picture folder played instead of the built-in scene; empty for none.
  virtual std::string PictureFolder() const = 0;
  virtual void OnFolderChosen(const std::string& folder) = 0;
  // The folder's order: shuffled or by name; offered while a folder is chosen.
  virtual bool FolderInNameOrder() const = 0;
  virtual void OnFolderOrderChosen(bool inNameOrder) = 0;
  // Each call starts a new session of the sub-dialog, valid until the next call.
  virtual DisplaySettingsDelegate& OpenDisplaySettings() = 0;
  virtual SoundSettingsDelegate& OpenSoundSettings() = 0;
  virtual void OnWebsite() = 0;
  virtual void OnOk() = 0;
  virtual void OnCancel() = 0;  // also when the window is closed
};

}  // namespace saverloom::dialogs
