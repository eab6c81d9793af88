// The dialog views (GTK 3). Each Run* shows its dialog modally, keeps its controls in step with
// the delegate's page, forwards the user's actions, and ends with the delegate's OnOk or
// OnCancel. Controls carry their resource numbers as widget names ("1023", "2011", ...), so
// that tests and accessibility tools find them.
#pragma once

#include <string>

#include "platform/dialogs/dialog_contracts.h"

namespace saverloom::dialogs {

// Opens the toolkit's connection to the display once; false (see LastDialogError) when there
// is no display. Every other call here fails the same way until this has succeeded. From then
// on SIGINT and SIGTERM end every dialog as Cancel (and keep further ones from opening).
bool InitDialogs();
const std::string& LastDialogError();

enum class DialogResult { Ok, Cancel, Failed };

DialogResult RunSettingsDialog(SettingsDelegate& settings);
DialogResult RunDisplaySettingsDialog(DisplaySettingsDelegate& display);
DialogResult RunSoundDialog(SoundSettingsDelegate& sound);

enum class MessageKind { Error, Information };
// A modal message box with one OK button; false when it could not be shown.
bool ShowMessageBox(const MessageBox& box, MessageKind kind);

// "&Help" -> "_Help" (GTK's mnemonic marker); a literal '_' is doubled.
std::string ToMnemonic(const std::string& text);

}  // namespace saverloom::dialogs
