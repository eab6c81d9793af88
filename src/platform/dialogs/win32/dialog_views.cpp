// The dialog views on Windows: the dialogs of dialogs.rc (linked into the program through
// saverloom_dialog_resources), run modally over the active window, and MessageBoxW.
#include "platform/dialogs/dialog_views.h"

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#undef MessageBox  // ours is a struct

#include "platform/dialogs/dialog_ids.h"
#include "platform/resources/string_table.h"
#include "platform/win32/wide_text.h"

namespace saverloom::dialogs {

namespace {

namespace text = strings::dialog;
using win32::Narrow;
using win32::Widen;

// Function-local static shared by reference: InitDialogs and RunDialog write it, LastDialogError
// hands it out. Success doesn't clear it, so it holds the text of the latest recorded failure.
std::string& ErrorSlot() {
  static std::string error;
  return error;
}

// Gate between InitDialogs, which sets it, and RunDialog, which refuses to open a dialog while it
// is false. ShowMessageBox doesn't consult it.
bool& Ready() {
  static bool ready = false;
  return ready;
}

void SetText(HWND dialog, int id, const std::string& value) { SetDlgItemTextW(dialog, id, Widen(value).c_str()); }

// A control the template lacks is skipped, so one refresh routine can serve templates with
// different controls.
void Enable(HWND dialog, int id, bool on) {
  if (HWND control = GetDlgItem(dialog, id)) EnableWindow(control, on ? TRUE : FALSE);
}

void Check(HWND dialog, int id, bool on) { CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }

bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// Empties the list before filling it, because Refresh calls this again after each change and the
// entries would otherwise pile up. Indices match `entries` only while the combo box doesn't sort
// its items.
void FillCombo(HWND dialog, int id, const std::vector<std::string>& entries, int selected) {
  SendDlgItemMessageW(dialog, id, CB_RESETCONTENT, 0, 0);
  for (const std::string& entry : entries)
    SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(entry).c_str()));
  // A `selected` of -1 leaves the box with no selection.
  SendDlgItemMessageW(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

// Gives CB_ERR (-1) when nothing is selected, and that value reaches the delegate unchanged.
int ComboSelection(HWND dialog, int id) {
  return static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0));
}

// Runs dialog `id` with `proc`, handing it `state`; Ok for IDOK, else Cancel.
DialogResult RunDialog(int id, DLGPROC proc, void* state) {
  // Returns without touching ErrorSlot, so an earlier message from InitDialogs stays readable.
  if (!Ready()) return DialogResult::Failed;
  // Blocks until EndDialog, which is why callers can pass a `state` that lives on their stack. The
  // owner is this thread's active window, so a dialog opened from another one is owned by it and
  // disables it meanwhile.
  const INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), GetActiveWindow(), proc,
                                         reinterpret_cast<LPARAM>(state));
  if (result == -1) {
    ErrorSlot() = "dialog " + std::to_string(id) + ": " + win32::ErrorText(GetLastError());
    return DialogResult::Failed;
  }
  return result == IDOK ? DialogResult::Ok : DialogResult::Cancel;
}

// WM_INITDIALOG brings RunDialog's pointer in lParam; it is parked in DWLP_USER for the later
// messages. Messages that arrive before it, such as WM_SETFONT, find null there, so each procedure
// must test the result before using it. The window doesn't own the state.
template <typename State>
State* StateOf(HWND dialog, UINT message, LPARAM lParam) {
  if (message == WM_INITDIALOG) SetWindowLongPtrW(dialog, DWLP_USER, lParam);
  return reinterpret_cast<State*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// --- display settings 200 / 201 ------------------------------------------------------------

struct DisplayState {
  DisplaySettingsDelegate* delegate = nullptr;
  bool refreshing = false;  // notifications of our own changes are not the user's

  // Rewrites the controls from the delegate's page instead of patching single ones, since one
  // choice can enable, disable or refill others. The delegate holds the settings; the dialog only
  // mirrors them.
  void Refresh(HWND dialog) {
    refreshing = true;
    const DisplayPage& p = delegate->Page();
    SetText(dialog, 2002, p.adapterName);
    SetText(dialog, 2003, p.summary);
    Enable(dialog, 2005, p.hardwareEnabled);
    Check(dialog, 2005, p.hardwareChecked);
    for (int id : {2006, 2007, 2008}) Enable(dialog, id, p.usageEnabled);
    Check(dialog, 2007, p.showChecked);
    Check(dialog, 2008, p.nothingChecked);
    for (int id : {2009, 2010, 2011, 2013}) Enable(dialog, id, p.modeEnabled);
    FillCombo(dialog, 2011, p.modes, p.selectedMode);
    Check(dialog, 2015, p.reverseOrder);
    refreshing = false;
  }
};

// Control changes go to the delegate and then break out to the shared Refresh at the end of
// WM_COMMAND; cases that return early skip that refresh.
INT_PTR CALLBACK DisplayProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DisplayState* state = StateOf<DisplayState>(dialog, message, lParam);
  if (!state) return FALSE;
  DisplaySettingsDelegate& d = *state->delegate;
  switch (message) {
    case WM_INITDIALOG: {
      if (HWND tabs = GetDlgItem(dialog, 2000)) {
        const std::vector<std::string> texts = d.TabTexts();
        for (size_t i = 0; i < texts.size(); ++i) {
          // TCITEMW wants a writable pointer, and the label must stay alive until the synchronous
          // send returns.
          std::wstring label = Widen(texts[i]);
          TCITEMW item{};
          item.mask = TCIF_TEXT;
          item.pszText = label.data();
          SendMessageW(tabs, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
        }
        // Selecting a tab by message sends no TCN_SELCHANGE, so OnTabChanged isn't called for the
        // initial tab.
        SendMessageW(tabs, TCM_SETCURSEL, static_cast<WPARAM>(d.CurrentTab()), 0);
      }
      state->Refresh(dialog);
      return TRUE;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // TCN_SELCHANGE comes after the switch, so TCM_GETCURSEL already gives the new tab.
      if (header->idFrom == 2000 && header->code == TCN_SELCHANGE) {
        d.OnTabChanged(static_cast<int>(SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0)));
        state->Refresh(dialog);
      }
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      // OK and Cancel pass even during a refresh, so closing is never swallowed.
      if (state->refreshing && id != IDOK && id != IDCANCEL) return TRUE;
      switch (id) {
        case 2004:
          ShowMessageBox(d.Help(), MessageKind::Information);
          return TRUE;
        case 2005:
          if (code == BN_CLICKED) d.OnDisableHardware(Checked(dialog, 2005));
          break;
        // Both buttons report the state of 2008 alone: a click on 2007 that leaves 2008 unchecked
        // sends false.
        case 2007:
        case 2008:
          if (code == BN_CLICKED) d.OnNothingOnMonitor(Checked(dialog, 2008));
          break;
        case 2011:
          // Other notifications, such as the list dropping down, must return here: the Refresh
          // below would empty and refill the list while the user has it open.
          if (code != CBN_SELCHANGE) return TRUE;
          d.OnModeSelected(ComboSelection(dialog, 2011));
          break;
        case 2015:
          if (code == BN_CLICKED) d.OnReverseOrder(Checked(dialog, 2015));
          break;
        case IDOK:
        case IDCANCEL:
          // The id becomes DialogBoxParamW's result, which RunDialog maps to Ok or Cancel.
          EndDialog(dialog, id);
          return TRUE;
        default:
          return FALSE;
      }
      state->Refresh(dialog);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// --- sound 2214 ------------------------------------------------------------------------------

struct SoundState {
  SoundSettingsDelegate* delegate = nullptr;
};

// Slider and mute changes reach the delegate at once, while the dialog is still open; OnOk or
// OnCancel follows after it closes.
INT_PTR CALLBACK SoundProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  SoundState* state = StateOf<SoundState>(dialog, message, lParam);
  if (!state) return FALSE;
  SoundSettingsDelegate& d = *state->delegate;
  switch (message) {
    case WM_INITDIALOG: {
      const SoundPage& p = d.Page();
      HWND bar = GetDlgItem(dialog, 1021);
      // Both limits are packed into 16-bit halves of one LPARAM, so they must fit there. The range
      // has to precede TBM_SETPOS, because the trackbar clamps a position to its current range.
      SendMessageW(bar, TBM_SETRANGE, TRUE, MAKELPARAM(p.rangeMin, p.rangeMax));
      SendMessageW(bar, TBM_SETPAGESIZE, 0, p.pageSize);
      // One tick per page: a page of 20 on a range of 0 to 100 asks for ticks 20 apart. A zero or
      // negative page falls back to 10.
      SendMessageW(bar, TBM_SETTICFREQ, p.pageSize > 0 ? p.pageSize : 10, 0);
      SendMessageW(bar, TBM_SETPOS, TRUE, p.position);
      Check(dialog, 1022, p.muted);
      return TRUE;
    }
    // A vertical trackbar reports movement as WM_VSCROLL with its own handle in lParam. The
    // position is read from the control because wParam carries it only for thumb codes.
    case WM_VSCROLL:
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, 1021))
        d.OnPosition(static_cast<int>(SendDlgItemMessageW(dialog, 1021, TBM_GETPOS, 0, 0)));
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case 1022:
          if (HIWORD(wParam) == BN_CLICKED) d.OnMute(Checked(dialog, 1022));
          return TRUE;
        case IDOK:
        case IDCANCEL:
          EndDialog(dialog, LOWORD(wParam));
          return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// --- settings 106 ----------------------------------------------------------------------------

struct SettingsState {
  SettingsDelegate* delegate = nullptr;
};

// Returns an empty string both on cancel and when the chosen item has no file system path. The new
// dialog style needs COM, which InitDialogs starts on its calling thread.
std::string ChooseFolder(HWND owner) {
  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.lpszTitle = L"Picture folder";
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info);
  if (!list) return {};
  wchar_t path[MAX_PATH] = {};
  const bool ok = SHGetPathFromIDListW(list, path);
  // The item list belongs to the caller and is freed whether or not the conversion worked.
  CoTaskMemFree(list);
  return ok ? Narrow(path) : std::string();
}

INT_PTR CALLBACK SettingsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  SettingsState* state = StateOf<SettingsState>(dialog, message, lParam);
  if (!state) return FALSE;
  SettingsDelegate& d = *state->delegate;
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowTextW(dialog, Widen(d.Caption()).c_str());
      std::vector<std::string> positions(std::begin(text::kPicturePositions), std::end(text::kPicturePositions));
      FillCombo(dialog, 1023, positions, d.SelectedPosition());
      SetText(dialog, kFolderText, d.PictureFolder());
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case 1023:
          if (HIWORD(wParam) == CBN_SELCHANGE) d.OnPositionSelected(ComboSelection(dialog, 1023));
          return TRUE;
        case kFolderBrowse:
          // Empty means no choice was made and must not be forwarded, since an empty folder is
          // what the clear button sends.
          if (const std::string folder = ChooseFolder(dialog); !folder.empty()) {
            d.OnFolderChosen(folder);
            // Reads the folder back from the delegate, so the row shows what it now holds.
            SetText(dialog, kFolderText, d.PictureFolder());
          }
          return TRUE;
        case kFolderClear:
          d.OnFolderChosen("");
          SetText(dialog, kFolderText, d.PictureFolder());
          return TRUE;
        case 1006:
          // Runs a nested modal loop; that dialog's OK or Cancel is settled with its own delegate
          // before control returns here.
          RunDisplaySettingsDialog(d.OpenDisplaySettings());
          return TRUE;
        case 1007:
          RunSoundDialog(d.OpenSoundSettings());
          return TRUE;
        case 1017:
          d.OnWebsite();
          return TRUE;
        case IDOK:
        case IDCANCEL:
          EndDialog(dialog, LOWORD(wParam));
          return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

// Must succeed before any Run function. Later calls return at once; after a failure Ready stays
// false, so a call can try again.
bool InitDialogs() {
  if (Ready()) return true;
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES | ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
  if (!InitCommonControlsEx(&controls)) {
    ErrorSlot() = "the common controls cannot be initialised";
    return false;
  }
  // The folder chooser is a shell object.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  Ready() = true;
  return true;
}

// Refers to the live slot, so a later failure changes the text the caller sees; copy it to keep
// it.
const std::string& LastDialogError() { return ErrorSlot(); }

// The delegate hears OnOk or OnCancel only after the window has closed. Failed triggers neither,
// so the caller has to handle that result.
DialogResult RunSettingsDialog(SettingsDelegate& delegate) {
  SettingsState state{&delegate};
  const DialogResult result = RunDialog(text::kSettingsDialog, SettingsProc, &state);
  if (result == DialogResult::Ok) delegate.OnOk();
  if (result == DialogResult::Cancel) delegate.OnCancel();
  return result;
}

// The delegate picks the template, which must use the control numbers DisplayProc handles.
DialogResult RunDisplaySettingsDialog(DisplaySettingsDelegate& delegate) {
  DisplayState state{&delegate};
  const DialogResult result = RunDialog(delegate.DialogId(), DisplayProc, &state);
  if (result == DialogResult::Ok) delegate.OnOk();
  if (result == DialogResult::Cancel) delegate.OnCancel();
  return result;
}

DialogResult RunSoundDialog(SoundSettingsDelegate& delegate) {
  SoundState state{&delegate};
  const DialogResult result = RunDialog(text::kSoundDialog, SoundProc, &state);
  if (result == DialogResult::Ok) delegate.OnOk();
  if (result == DialogResult::Cancel) delegate.OnCancel();
  return result;
}

// Works without InitDialogs. Every kind except Error gets the information icon; false means the
// box could not be shown.
bool ShowMessageBox(const MessageBox& box, MessageKind kind) {
  const UINT icon = kind == MessageKind::Error ? MB_ICONERROR : MB_ICONINFORMATION;
  return MessageBoxW(GetActiveWindow(), Widen(box.text).c_str(), Widen(box.caption).c_str(), MB_OK | icon) != 0;
}

}  // namespace saverloom::dialogs
