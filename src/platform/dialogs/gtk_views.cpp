// GTK 3 views of dialogs 106, 200/201, 2214 and the message box. Each view builds its widgets,
// shows the delegate's page, forwards signals to the delegate and shows the page again; the
// rules themselves live in the delegates.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/resources/string_table.h"
#include "platform/dialogs/dialog_views.h"

namespace saverloom::dialogs {
namespace {

namespace text = strings::dialog;

// Set by InitDialogs and by Ready when they fail, and not cleared on success, so the text means
// something only right after a call has reported failure.
std::string g_lastError;
bool g_ready = false;
// Raw pointers without ownership: RunModal pushes a dialog just before running it and pops it
// before destroying it, so an entry here is still a live window.
std::vector<GtkWindow*> g_open;  // the open dialogs, innermost last: the parent of the next one
bool g_interrupted = false;      // SIGINT or SIGTERM: every dialog ends as Cancel, none opens again

// The GTK calls want a terminated C string, which a string_view does not promise. The copy is a
// temporary, so its c_str() may be used only within the same full expression.
std::string S(std::string_view v) { return std::string(v); }

GtkWindow* Parent() { return g_open.empty() ? nullptr : g_open.back(); }

// The new dialog is not in g_open yet, since only RunModal adds it, so Parent() here is the dialog
// that opened it. As the window cannot be resized by the user, its size follows its contents,
// which is why some widgets below ask for a size of their own.
GtkWidget* NewDialog(const std::string& title) {
  GtkWidget* dialog = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  if (GtkWindow* parent = Parent()) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  } else {
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  }
  gtk_container_set_border_width(GTK_CONTAINER(dialog), 8);
  return dialog;
}

void AddOkCancel(GtkWidget* dialog) {
  GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog), S(text::kOk).c_str(), GTK_RESPONSE_OK);
  GtkWidget* cancel = gtk_dialog_add_button(GTK_DIALOG(dialog), S(text::kCancel).c_str(), GTK_RESPONSE_CANCEL);
  gtk_widget_set_name(ok, "1");  // IDOK
  gtk_widget_set_name(cancel, "2");  // IDCANCEL
  // Enter answers with OK unless the focused widget uses the key itself.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
}

// Returns its argument so that a widget can be created, named and stored in one expression.
GtkWidget* Named(GtkWidget* widget, const char* id) {
  gtk_widget_set_name(widget, id);
  return widget;
}

// The id goes to the frame, not to the child, so a framed control keeps the name it already has;
// the 8 pixel border is set on the child to keep it clear of the frame's line.
GtkWidget* Frame(const std::string& title, GtkWidget* child, const char* id) {
  GtkWidget* frame = Named(gtk_frame_new(title.c_str()), id);
  gtk_container_set_border_width(GTK_CONTAINER(child), 8);
  gtk_container_add(GTK_CONTAINER(frame), child);
  return frame;
}

// Width and maximum width are the same number of characters, so a longer text set later wraps onto
// more lines instead of widening the dialog.
GtkWidget* WrappedLabel(const std::string& content, const char* id, int chars) {
  GtkWidget* label = Named(gtk_label_new(content.c_str()), id);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), chars);
  gtk_label_set_width_chars(GTK_LABEL(label), chars);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  return label;
}

// SIGINT and SIGTERM while a dialog runs (GLib delivers them on the main loop): each open
// dialog ends as if Cancel were pressed, so nothing is saved and the program ends normally.
gboolean OnEndSignal(gpointer) {
  g_interrupted = true;
  // gtk_dialog_response only makes the matching gtk_dialog_run return once control is back in its
  // loop. Nothing is popped from g_open during this walk, so the iterators stay valid. With a help
  // box over Display Settings over Settings, the three get Cancel in that order and unwind from
  // the inside out.
  for (auto it = g_open.rbegin(); it != g_open.rend(); ++it) gtk_dialog_response(GTK_DIALOG(*it), GTK_RESPONSE_CANCEL);
  // Keeps the signal source installed; removing it would leave a second signal without this
  // handler.
  return G_SOURCE_CONTINUE;
}

// Runs a built dialog to its end; the dialog is destroyed afterwards.
gint RunModal(GtkWidget* dialog) {
  // After an interruption the built dialog is dropped unshown and reported as cancelled, so the
  // Run functions take their usual OnCancel path. This also covers a dialog opened by a handler
  // that was still running when the signal came.
  if (g_interrupted) {
    gtk_widget_destroy(dialog);
    return GTK_RESPONSE_CANCEL;
  }
  gtk_widget_show_all(dialog);
  g_open.push_back(GTK_WINDOW(dialog));
  // Runs a nested main loop until a response arrives. Handlers called inside it may open another
  // dialog through RunModal, which nests a further loop and pushes and pops in strict stack order.
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  g_open.pop_back();
  // The widgets go before this returns, while the caller's view struct on the stack still exists.
  // The signal handlers hold a pointer to that struct, so it has to outlive them.
  gtk_widget_destroy(dialog);
  return response;
}

// The guard at the start of the calls that show something. On failure it replaces an earlier error
// text, including the one InitDialogs left.
bool Ready() {
  if (!g_ready) g_lastError = "the dialogs are not initialised (no display?)";
  return g_ready;
}

// --- Display Settings ------------------------------------------------------------------------

struct DisplayView {
  DisplaySettingsDelegate* delegate = nullptr;
  bool updating = false;  // set while the view writes the controls, so that no signal echoes
  // Stays null in dialog 200, as do usage, show, nothing and reverse; code that touches these has
  // to allow for that.
  GtkWidget* notebook = nullptr;
  GtkWidget* page = nullptr;  // moved into the selected tab
  GtkWidget* adapterName = nullptr;
  GtkWidget* summary = nullptr;
  GtkWidget* disableHardware = nullptr;
  GtkWidget* usage = nullptr;
  GtkWidget* show = nullptr;
  GtkWidget* nothing = nullptr;
  GtkWidget* modeGroup = nullptr;
  GtkWidget* modeCombo = nullptr;
  GtkWidget* reverse = nullptr;
  // The entries now in modeCombo, kept to tell whether the list has to be rebuilt.
  std::vector<std::string> shownModes;

  // Copies the delegate's page into the controls. The GTK setters emit the same signals as a
  // user's click when they change something, so updating stays set throughout; without it the
  // handlers would forward these writes to the delegate and call Refresh again from within itself.
  void Refresh() {
    updating = true;
    const DisplayPage& p = delegate->Page();
    gtk_label_set_text(GTK_LABEL(adapterName), p.adapterName.c_str());
    gtk_label_set_text(GTK_LABEL(summary), p.summary.c_str());
    gtk_widget_set_sensitive(disableHardware, p.hardwareEnabled);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(disableHardware), p.hardwareChecked);
    if (usage) {
      gtk_widget_set_sensitive(usage, p.usageEnabled);
      // The two radio buttons form one group, so activating one releases the other and a single
      // call sets both.
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(p.nothingChecked ? nothing : show), TRUE);
    }
    gtk_widget_set_sensitive(modeGroup, p.modeEnabled);
    // Rebuilt only when the entries differ, since Refresh runs after each user action, often from
    // within this combo box's own signal. Clearing the list also clears the selection, so the
    // active entry is set afterwards; -1 selects none.
    if (p.modes != shownModes) {
      gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(modeCombo));
      for (const std::string& m : p.modes) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(modeCombo), m.c_str());
      shownModes = p.modes;
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(modeCombo), p.selectedMode);
    if (reverse) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(reverse), p.reverseOrder);
    updating = false;
  }

  static DisplayView* Of(gpointer data) { return static_cast<DisplayView*>(data); }

  // One page of controls serves the tabs in turn: it is moved into the newly chosen tab's holder,
  // then the delegate switches monitor and Refresh shows that monitor's values.
  static void OnSwitchPage(GtkNotebook*, GtkWidget* child, guint index, gpointer data) {
    DisplayView* v = Of(data);
    if (GtkWidget* old = gtk_widget_get_parent(v->page); old && old != child) {
      // Removing the page from its old holder drops that container's reference, which may be the
      // last one. The extra reference keeps the page and its controls alive until the new holder
      // has taken it.
      g_object_ref(v->page);
      gtk_container_remove(GTK_CONTAINER(old), v->page);
      gtk_container_add(GTK_CONTAINER(child), v->page);
      g_object_unref(v->page);
    }
    // GTK also reports the first page when the notebook is first shown: not a change.
    if (v->updating || static_cast<int>(index) == v->delegate->CurrentTab()) return;
    v->delegate->OnTabChanged(static_cast<int>(index));
    v->Refresh();
  }
  static void OnDisableHardware(GtkToggleButton* button, gpointer data) {
    DisplayView* v = Of(data);
    if (v->updating) return;
    v->delegate->OnDisableHardware(gtk_toggle_button_get_active(button));
    v->Refresh();
  }
  // Connected to the "nothing" button alone. Choosing "show" releases this one, which also emits
  // "toggled", so either choice arrives here exactly once: true for 2008, false for 2007.
  static void OnNothing(GtkToggleButton* button, gpointer data) {
    DisplayView* v = Of(data);
    if (v->updating) return;
    v->delegate->OnNothingOnMonitor(gtk_toggle_button_get_active(button));
    v->Refresh();
  }
  static void OnMode(GtkComboBox* combo, gpointer data) {
    DisplayView* v = Of(data);
    if (v->updating) return;
    // Entries were appended in the order of the page's modes, so the combo box index is also the
    // index into modes.
    v->delegate->OnModeSelected(gtk_combo_box_get_active(combo));
    v->Refresh();
  }
  static void OnReverse(GtkToggleButton* button, gpointer data) {
    DisplayView* v = Of(data);
    if (v->updating) return;
    v->delegate->OnReverseOrder(gtk_toggle_button_get_active(button));
    v->Refresh();
  }
  // The box is run by RunModal with this dialog as its parent. Help() is const and the page is not
  // expected to change, so no Refresh follows.
  static void OnHelp(GtkButton*, gpointer data) {
    ShowMessageBox(Of(data)->delegate->Help(), MessageKind::Information);
  }
};

// --- Sound ------------------------------------------------------------------------------------

struct SoundView {
  SoundSettingsDelegate* delegate = nullptr;
  bool updating = false;
  GtkWidget* bar = nullptr;
  GtkWidget* mute = nullptr;

  // The page's position has full volume at 0; the bar shows the volume itself, so that its
  // figure is the volume and its fill grows upwards to the knob.
  int Flip(int value) const {
    const SoundPage& p = delegate->Page();
    // Mirrors a value within the range and is its own inverse, so the same function serves both
    // directions. With 0 to 100, position 30 shows as volume 70, and a bar at 70 gives position 30
    // again; with 10 to 50, 20 becomes 40.
    return p.rangeMin + p.rangeMax - value;
  }
  void Refresh() {
    updating = true;
    const SoundPage& p = delegate->Page();
    gtk_range_set_value(GTK_RANGE(bar), Flip(p.position));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(mute), p.muted);
    updating = false;
  }
  static void OnBar(GtkRange* range, gpointer data) {
    auto* v = static_cast<SoundView*>(data);
    if (v->updating) return;
    // The range works in doubles; adding 0.5 before the cast rounds a value of zero or more to the
    // nearest whole number. On a 0 to 100 range, 69.6 becomes 70, which Flip turns into position
    // 30. Refresh then puts the knob where the page says.
    v->delegate->OnPosition(v->Flip(static_cast<int>(gtk_range_get_value(range) + 0.5)));
    v->Refresh();
  }
  static void OnMute(GtkToggleButton* button, gpointer data) {
    auto* v = static_cast<SoundView*>(data);
    if (v->updating) return;
    v->delegate->OnMute(gtk_toggle_button_get_active(button));
    v->Refresh();
  }
};

// --- Settings ---------------------------------------------------------------------------------

struct SettingsView {
  SettingsDelegate* delegate = nullptr;
  bool updating = false;
  GtkWidget* combo = nullptr;

  static void OnPosition(GtkComboBox* combo, gpointer data) {
    auto* v = static_cast<SettingsView*>(data);
    if (v->updating) return;
    v->delegate->OnPositionSelected(gtk_combo_box_get_active(combo));
    v->updating = true;
    // Shows what the delegate settled on, which need not be what was picked. Setting a different
    // entry emits "changed" again, hence the flag around it.
    gtk_combo_box_set_active(combo, v->delegate->SelectedPosition());
    v->updating = false;
  }
  static void OnDisplay(GtkButton*, gpointer data) {
    // The session reference is valid until the next OpenDisplaySettings call. The modal dialog
    // ends before this handler returns, so it is done with the session by then. The result is not
    // needed: the session's delegate has already had its OnOk or OnCancel.
    RunDisplaySettingsDialog(static_cast<SettingsView*>(data)->delegate->OpenDisplaySettings());
  }
  static void OnSound(GtkButton*, gpointer data) {
    RunSoundDialog(static_cast<SettingsView*>(data)->delegate->OpenSoundSettings());
  }
  static void OnWebsite(GtkButton*, gpointer data) { static_cast<SettingsView*>(data)->delegate->OnWebsite(); }
  static void OnFolder(GtkFileChooserButton* chooser, gpointer data) {
    // Returns a newly allocated string that the caller frees, or null when there is no local path.
    // Null is passed on as the empty string, the delegate's value for "no folder", and g_free
    // accepts null.
    gchar* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    auto* v = static_cast<SettingsView*>(data);
    v->delegate->OnFolderChosen(folder ? folder : "");
    g_free(folder);
    v->RefreshOrder();
  }
  static void OnBuiltInScene(GtkButton*, gpointer data) {
    auto* v = static_cast<SettingsView*>(data);
    gtk_file_chooser_unselect_all(GTK_FILE_CHOOSER(v->folder));
    // The chooser's "file-set" comes only from a choice by the user, not from unselecting in code,
    // so the delegate has to be told here directly.
    v->delegate->OnFolderChosen("");
    v->RefreshOrder();
  }
  // There is no updating flag here: when RefreshOrder changes the entry, this hands the delegate
  // the same value it has just returned. Entry 1 is name order; 0, and -1 for no selection, mean
  // shuffled.
  static void OnOrder(GtkComboBox* combo, gpointer data) {
    static_cast<SettingsView*>(data)->delegate->OnFolderOrderChosen(gtk_combo_box_get_active(combo) == 1);
  }
  // Called after each change of folder, because the order can be chosen only while a folder is
  // set. The indices 0 and 1 must match the order in which RunSettingsDialog appends the two
  // entries.
  void RefreshOrder() {
    gtk_combo_box_set_active(GTK_COMBO_BOX(order), delegate->FolderInNameOrder() ? 1 : 0);
    gtk_widget_set_sensitive(order, !delegate->PictureFolder().empty());
  }
  GtkWidget* folder = nullptr;
  GtkWidget* order = nullptr;
};

GtkWidget* MnemonicButton(std::string_view label, const char* id) {
  return Named(gtk_button_new_with_mnemonic(ToMnemonic(S(label)).c_str()), id);
}

}  // namespace

// Works byte by byte, which suits UTF-8 because '_' and '&' never occur inside a multi-byte
// character. "A_B && &C" becomes "A__B & _C": the underscore is doubled to show as itself, the
// pair collapses to one ampersand, and the single one marks C as the mnemonic.
std::string ToMnemonic(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '_') {
      out += "__";
    } else if (in[i] == '&') {
      // The bounds test comes first so that an ampersand at the very end is not compared with a
      // character past it; it takes the branch below and becomes '_'.
      if (i + 1 < in.size() && in[i + 1] == '&') {
        out += '&';  // "&&" is a literal ampersand
        ++i;
      } else {
        out += '_';
      }
    } else {
      out += in[i];
    }
  }
  return out;
}

bool InitDialogs() {
  // A repeated call must not go further, or the signal sources would be added twice. After a
  // failure g_ready is still false, so a later call tries again.
  if (g_ready) return true;
  // Unlike gtk_init, this returns false when the display cannot be opened instead of ending the
  // program.
  if (!gtk_init_check(nullptr, nullptr)) {
    g_lastError = "cannot open the display for the dialogs";
    return false;
  }
  // GLib calls the handler from the main loop, not in signal context, so it may use GTK. A signal
  // that arrives between dialogs therefore waits until the loop next turns, for instance inside
  // the next gtk_dialog_run.
  g_unix_signal_add(SIGINT, OnEndSignal, nullptr);
  g_unix_signal_add(SIGTERM, OnEndSignal, nullptr);
  g_ready = true;
  return true;
}

const std::string& LastDialogError() { return g_lastError; }

bool ShowMessageBox(const MessageBox& box, MessageKind kind) {
  if (!Ready()) return false;
  // The text is passed through "%s" because the parameter is a printf format; a message such as
  // "100% done" would otherwise be read as one.
  GtkWidget* dialog = gtk_message_dialog_new(Parent(), GTK_DIALOG_MODAL,
                                             kind == MessageKind::Error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s", box.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), box.caption.c_str());
  gtk_widget_set_name(dialog, kind == MessageKind::Error ? "error-box" : "information-box");
  if (!Parent()) gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  RunModal(dialog);
  return true;
}

// Builds the controls, fills them from the page, connects the signals, then runs the dialog. When
// it returns Failed, the delegate has received neither OnOk nor OnCancel.
DialogResult RunDisplaySettingsDialog(DisplaySettingsDelegate& delegate) {
  if (!Ready()) return DialogResult::Failed;
  const bool multi = delegate.DialogId() == text::kDisplayDialogMulti;
  // Lives on this stack frame and is the data pointer of the signals below; RunModal destroys the
  // widgets before the frame ends.
  DisplayView v;
  v.delegate = &delegate;
  GtkWidget* dialog = Named(NewDialog(S(text::kDisplayCaption)), multi ? "201" : "200");
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_box_set_spacing(GTK_BOX(content), 8);

  v.page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(v.page), 8);
  GtkWidget* header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  v.adapterName = WrappedLabel("", "2002", 44);
  PangoAttrList* bold = pango_attr_list_new();
  pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
  gtk_label_set_attributes(GTK_LABEL(v.adapterName), bold);
  // The label holds its own reference to the list, so the one from pango_attr_list_new is given up
  // here; the weight attribute belongs to the list.
  pango_attr_list_unref(bold);
  v.summary = WrappedLabel("", "2003", 44);
  gtk_box_pack_start(GTK_BOX(texts), v.adapterName, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(texts), v.summary, FALSE, FALSE, 0);
  GtkWidget* help = MnemonicButton(text::kHelpButton, "2004");
  gtk_widget_set_valign(help, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(header), texts, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(header), help, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(v.page), header, FALSE, FALSE, 0);

  v.disableHardware = Named(gtk_check_button_new_with_label(S(text::kDisableHardware).c_str()), "2005");
  gtk_box_pack_start(GTK_BOX(v.page), v.disableHardware, FALSE, FALSE, 0);

  if (multi) {
    GtkWidget* radios = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    v.show = Named(gtk_radio_button_new_with_mnemonic(nullptr, ToMnemonic(S(text::kShowOnMonitor)).c_str()), "2007");
    // Created from the first button to join its group, which is what makes the two exclusive.
    v.nothing = Named(gtk_radio_button_new_with_mnemonic_from_widget(GTK_RADIO_BUTTON(v.show),
                                                                     ToMnemonic(S(text::kNothingOnMonitor)).c_str()),
                      "2008");
    gtk_box_pack_start(GTK_BOX(radios), v.show, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(radios), v.nothing, FALSE, FALSE, 0);
    v.usage = Frame(S(text::kMonitorUsage), radios, "2006");
    gtk_box_pack_start(GTK_BOX(v.page), v.usage, FALSE, FALSE, 0);
  }

  GtkWidget* modeBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  GtkWidget* modeLabel = Named(gtk_label_new(S(text::kDisplayModeLabel).c_str()), "2010");
  gtk_label_set_xalign(GTK_LABEL(modeLabel), 0.0f);
  v.modeCombo = Named(gtk_combo_box_text_new(), "2011");
  gtk_box_pack_start(GTK_BOX(modeBox), modeLabel, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(modeBox), v.modeCombo, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(modeBox), WrappedLabel(S(text::kDisplayModeNote), "2013", 44), FALSE, FALSE, 0);
  v.modeGroup = Frame(S(text::kDisplayModeGroup), modeBox, "2009");
  gtk_box_pack_start(GTK_BOX(v.page), v.modeGroup, FALSE, FALSE, 0);

  if (multi) {
    v.notebook = Named(gtk_notebook_new(), "2000");
    const std::vector<std::string> tabs = delegate.TabTexts();
    for (const std::string& tab : tabs) {
      // The tabs hold only empty boxes, because a widget can have one parent at a time; v.page is
      // placed in one of them and moved by OnSwitchPage.
      GtkWidget* holder = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
      gtk_notebook_append_page(GTK_NOTEBOOK(v.notebook), holder, gtk_label_new(tab.c_str()));
    }
    GtkWidget* first = gtk_notebook_get_nth_page(GTK_NOTEBOOK(v.notebook), delegate.CurrentTab());
    // gtk_notebook_get_nth_page gives null for an index beyond the last tab, so the first tab is
    // tried next. With no tabs at all the page goes straight into the dialog, so its controls
    // still appear.
    if (!first) first = gtk_notebook_get_nth_page(GTK_NOTEBOOK(v.notebook), 0);
    if (first) {
      gtk_container_add(GTK_CONTAINER(first), v.page);
    } else {
      gtk_box_pack_start(GTK_BOX(content), v.page, FALSE, FALSE, 0);
    }
    v.updating = true;
    gtk_notebook_set_current_page(GTK_NOTEBOOK(v.notebook), delegate.CurrentTab());
    v.updating = false;
    gtk_box_pack_start(GTK_BOX(content), v.notebook, FALSE, FALSE, 0);
    v.reverse = Named(gtk_check_button_new_with_mnemonic(ToMnemonic(S(text::kReverseOrder)).c_str()), "2015");
    gtk_widget_set_tooltip_text(v.reverse, std::string(text::kReverseOrderHint).c_str());
    gtk_box_pack_start(GTK_BOX(content), v.reverse, FALSE, FALSE, 0);
    g_signal_connect(v.notebook, "switch-page", G_CALLBACK(DisplayView::OnSwitchPage), &v);
  } else {
    gtk_box_pack_start(GTK_BOX(content), v.page, FALSE, FALSE, 0);
  }
  AddOkCancel(dialog);

  // The controls exist by now, and their handlers are connected only afterwards, so the first fill
  // reaches no handler.
  v.Refresh();
  g_signal_connect(help, "clicked", G_CALLBACK(DisplayView::OnHelp), &v);
  g_signal_connect(v.disableHardware, "toggled", G_CALLBACK(DisplayView::OnDisableHardware), &v);
  if (v.nothing) g_signal_connect(v.nothing, "toggled", G_CALLBACK(DisplayView::OnNothing), &v);
  g_signal_connect(v.modeCombo, "changed", G_CALLBACK(DisplayView::OnMode), &v);
  if (v.reverse) g_signal_connect(v.reverse, "toggled", G_CALLBACK(DisplayView::OnReverse), &v);

  const gint response = RunModal(dialog);
  // Closing the window gives GTK_RESPONSE_DELETE_EVENT rather than Cancel, so testing for OK alone
  // sends it down the cancel path. The delegate is told after the dialog is gone.
  if (response == GTK_RESPONSE_OK) {
    delegate.OnOk();
    return DialogResult::Ok;
  }
  delegate.OnCancel();
  return DialogResult::Cancel;
}

// The range and page size are read once, while the bar is built; Refresh later updates only the
// position and the mute box. As with the other dialogs, Failed means the delegate was told
// nothing.
DialogResult RunSoundDialog(SoundSettingsDelegate& delegate) {
  if (!Ready()) return DialogResult::Failed;
  SoundView v;
  v.delegate = &delegate;
  const SoundPage& p = delegate.Page();
  GtkWidget* dialog = Named(NewDialog(S(text::kSoundCaption)), "2214");
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);
  gtk_container_set_border_width(GTK_CONTAINER(row), 8);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_box_pack_start(GTK_BOX(column), gtk_label_new(S(text::kVolumeLabel).c_str()), FALSE, FALSE, 0);
  // Inverted: the minimum at the bottom, full volume at the top.
  v.bar = Named(gtk_scale_new_with_range(GTK_ORIENTATION_VERTICAL, p.rangeMin, p.rangeMax, 1), "1021");
  gtk_range_set_inverted(GTK_RANGE(v.bar), TRUE);
  // Arrow keys move the volume by 1, Page Up and Page Down by the page size.
  gtk_range_set_increments(GTK_RANGE(v.bar), 1, p.pageSize);
  gtk_scale_set_draw_value(GTK_SCALE(v.bar), TRUE);
  gtk_scale_set_digits(GTK_SCALE(v.bar), 0);
  gtk_scale_set_value_pos(GTK_SCALE(v.bar), GTK_POS_BOTTOM);
  // Asks for a height of at least 160 pixels, as the user cannot enlarge the window; -1 leaves the
  // width to GTK.
  gtk_widget_set_size_request(v.bar, -1, 160);
  // One mark per page: 0 to 100 in steps of 10 gives 11 marks. A page size of 0 or less would
  // never reach the end, so the step is then one more than the range, 101 here, which leaves a
  // single mark at the minimum.
  for (int mark = p.rangeMin; mark <= p.rangeMax; mark += p.pageSize > 0 ? p.pageSize : p.rangeMax - p.rangeMin + 1) {
    gtk_scale_add_mark(GTK_SCALE(v.bar), mark, GTK_POS_RIGHT, nullptr);
  }
  gtk_box_pack_start(GTK_BOX(column), v.bar, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(row), column, FALSE, FALSE, 0);

  v.mute = Named(gtk_check_button_new_with_mnemonic(ToMnemonic(S(text::kMute)).c_str()), "1022");
  gtk_widget_set_valign(v.mute, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(row), v.mute, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), row, TRUE, TRUE, 0);
  AddOkCancel(dialog);

  // A new scale stands at its minimum; moving it to the page's volume before the handlers are
  // connected keeps that from reaching the delegate as a user's change.
  v.Refresh();
  g_signal_connect(v.bar, "value-changed", G_CALLBACK(SoundView::OnBar), &v);
  g_signal_connect(v.mute, "toggled", G_CALLBACK(SoundView::OnMute), &v);

  const gint response = RunModal(dialog);
  if (response == GTK_RESPONSE_OK) {
    delegate.OnOk();
    return DialogResult::Ok;
  }
  delegate.OnCancel();
  return DialogResult::Cancel;
}

// The outermost of the three dialogs: its buttons open the other two from within its own main
// loop. The delegate hears of each choice at once, and OnOk or OnCancel at the end decides what
// becomes of them.
DialogResult RunSettingsDialog(SettingsDelegate& delegate) {
  if (!Ready()) return DialogResult::Failed;
  SettingsView v;
  v.delegate = &delegate;
  GtkWidget* dialog = Named(NewDialog(delegate.Caption()), "106");
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_box_set_spacing(GTK_BOX(content), 8);

  v.combo = Named(gtk_combo_box_text_new(), "1023");
  // The order of this list fixes the indices exchanged with SelectedPosition and
  // OnPositionSelected.
  for (std::string_view position : text::kPicturePositions) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(v.combo), S(position).c_str());
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(v.combo), delegate.SelectedPosition());
  gtk_box_pack_start(GTK_BOX(content), Frame(S(text::kImageGroup), v.combo, "image-group"), FALSE, FALSE, 0);

  // The pictures of a folder instead of the built-in scene.
  v.folder = Named(gtk_file_chooser_button_new("Picture folder", GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER), "folder");
  const std::string chosen = delegate.PictureFolder();
  // Preselects the folder for display only; the delegate already knows it.
  if (!chosen.empty()) gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(v.folder), chosen.c_str());
  GtkWidget* builtIn = Named(gtk_button_new_with_label("Built-in scene"), "folder-clear");
  GtkWidget* folderRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(folderRow), v.folder, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(folderRow), builtIn, FALSE, FALSE, 0);
  v.order = Named(gtk_combo_box_text_new(), "folder-order");
  // Entry 0; RefreshOrder and OnOrder depend on name order being entry 1.
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(v.order), "Shuffled");
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(v.order), "In name order");
  GtkWidget* orderRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(orderRow), gtk_label_new("Order:"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(orderRow), v.order, TRUE, TRUE, 0);
  GtkWidget* folderColumn = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_box_pack_start(GTK_BOX(folderColumn), folderRow, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(folderColumn), orderRow, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), Frame("Picture folder", folderColumn, "folder-group"), FALSE, FALSE, 0);
  // Needs both v.folder's delegate state and the two entries above in place, and runs before
  // "changed" is connected, so OnOrder does not see this first selection.
  v.RefreshOrder();

  GtkWidget* display = MnemonicButton(text::kDisplaySettingsButton, "1006");
  gtk_box_pack_start(GTK_BOX(content), Frame(S(text::kDisplayGroup), display, "display-group"), FALSE, FALSE, 0);
  GtkWidget* sound = MnemonicButton(text::kSoundSettingsButton, "1007");
  gtk_box_pack_start(GTK_BOX(content), Frame(S(text::kSoundGroup), sound, "sound-group"), FALSE, FALSE, 0);

  GtkWidget* website = MnemonicButton(text::kWebsiteButton, "1017");
  gtk_widget_set_halign(website, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(content), website, FALSE, FALSE, 0);
  AddOkCancel(dialog);

  // Connected after the initial selection, so OnPosition hears only of later changes.
  g_signal_connect(v.combo, "changed", G_CALLBACK(SettingsView::OnPosition), &v);
  g_signal_connect(display, "clicked", G_CALLBACK(SettingsView::OnDisplay), &v);
  g_signal_connect(sound, "clicked", G_CALLBACK(SettingsView::OnSound), &v);
  g_signal_connect(website, "clicked", G_CALLBACK(SettingsView::OnWebsite), &v);
  g_signal_connect(v.folder, "file-set", G_CALLBACK(SettingsView::OnFolder), &v);
  g_signal_connect(builtIn, "clicked", G_CALLBACK(SettingsView::OnBuiltInScene), &v);
  g_signal_connect(v.order, "changed", G_CALLBACK(SettingsView::OnOrder), &v);

  // A minimum width of 300 pixels; the height follows the contents.
  gtk_widget_set_size_request(dialog, 300, -1);
  const gint response = RunModal(dialog);
  if (response == GTK_RESPONSE_OK) {
    delegate.OnOk();
    return DialogResult::Ok;
  }
  delegate.OnCancel();
  return DialogResult::Cancel;
}

}  // namespace saverloom::dialogs
