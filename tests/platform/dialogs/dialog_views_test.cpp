// Smoke tests of the GTK views over recording delegates: the controls a view shows follow the
// page, the user's actions reach the delegate, OK and Cancel end the dialogs. A script of steps
// runs on GLib timeouts, so that it keeps going inside nested modal loops. With
// SAVERLOOM_DIALOG_SHOTS=DIR every dialog is also saved as DIR/<name>.png for a look.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialogs/dialog_views.h"

namespace saverloom::dialogs {
namespace {

// Runs real GTK dialogs against fake delegates and checks both sides: what the widgets show and
// what the delegates are told. The fakes hold the state a view reads back, and their action
// callbacks append to g_log, which most dialog tests compare whole, so order and repeats count. A
// test fills a Script, queues it with Start and then enters the blocking dialog call; GLib ticks
// run the steps inside that call's loop and find windows and controls by widget name. The fixture
// empties the log before each test, and the signal test has to run after the other dialog tests.
std::vector<std::string> g_log;

// --- Recording delegates -----------------------------------------------------------------------

class FakeDisplay : public DisplaySettingsDelegate {
 public:
  // The id picks the layout: 201 reports two monitor tabs, any other value none. The single-page
  // test sets 200.
  int id = 201;
  int tab = 0;
  DisplayPage page;
  int DialogId() const override { return id; }
  std::vector<std::string> TabTexts() const override {
    return id == 201 ? std::vector<std::string>{"Monitor 1", "Monitor 2"} : std::vector<std::string>{};
  }
  int CurrentTab() const override { return tab; }
  const DisplayPage& Page() const override { return page; }
  // Renames the adapter as a visible side effect: tab 1 gives "Adapter 2", so a test can tell that
  // the view read the page again after the call.
  void OnTabChanged(int t) override {
    tab = t;
    page.adapterName = "Adapter " + std::to_string(t + 1);
    g_log.push_back("tab " + std::to_string(t));
  }
  void OnDisableHardware(bool c) override { g_log.push_back(std::string("hardware ") + (c ? "off" : "on")); }
  // Keeps the two usage flags opposite and switches the mode controls off with them. The view has
  // to read the page again after this call to grey them out.
  void OnNothingOnMonitor(bool c) override {
    page.nothingChecked = c;
    page.showChecked = !c;
    page.modeEnabled = !c;
    g_log.push_back(std::string("nothing ") + (c ? "1" : "0"));
  }
  void OnModeSelected(int i) override {
    page.selectedMode = i;
    g_log.push_back("mode " + std::to_string(i));
  }
  void OnReverseOrder(bool c) override { g_log.push_back(std::string("reverse ") + (c ? "1" : "0")); }
  // Not logged, so opening help leaves no trace in g_log; the adapter name becomes the title of
  // the box.
  MessageBox Help() const override { return {page.adapterName, "Help for " + page.adapterName}; }
  void OnOk() override { g_log.push_back("display ok"); }
  void OnCancel() override { g_log.push_back("display cancel"); }
};

class FakeSound : public SoundSettingsDelegate {
 public:
  SoundPage page;
  const SoundPage& Page() const override { return page; }
  // Receives the delegate's scale, which runs against the bar's: a bar set to 80 arrives here as
  // 20.
  void OnPosition(int p) override {
    page.position = p;
    g_log.push_back("position " + std::to_string(p));
  }
  void OnMute(bool c) override {
    page.muted = c;
    g_log.push_back(std::string("mute ") + (c ? "1" : "0"));
  }
  void OnOk() override { g_log.push_back("sound ok"); }
  void OnCancel() override { g_log.push_back("sound cancel"); }
};

class FakeSettings : public SettingsDelegate {
 public:
  int selected = 2;
  FakeDisplay display;
  FakeSound sound;
  std::string Caption() const override { return "Saverloom"; }
  int SelectedPosition() const override { return selected; }
  void OnPositionSelected(int i) override {
    selected = i;
    g_log.push_back("position " + std::to_string(i));
  }
  // Hands out a member by reference, so the page outlives the sub-dialog and keeps its changes as
  // long as the settings fake exists.
  DisplaySettingsDelegate& OpenDisplaySettings() override {
    g_log.push_back("open display");
    return display;
  }
  SoundSettingsDelegate& OpenSoundSettings() override {
    g_log.push_back("open sound");
    return sound;
  }
  std::string folder;
  std::string PictureFolder() const override { return folder; }
  // An empty string means that the folder was cleared; it is logged as "folder " with the trailing
  // space.
  void OnFolderChosen(const std::string& f) override {
    folder = f;
    g_log.push_back("folder " + f);
  }
  bool nameOrder = false;
  bool FolderInNameOrder() const override { return nameOrder; }
  void OnFolderOrderChosen(bool n) override {
    nameOrder = n;
    g_log.push_back(std::string("order ") + (n ? "name" : "shuffled"));
  }
  void OnWebsite() override { g_log.push_back("website"); }
  void OnOk() override { g_log.push_back("settings ok"); }
  void OnCancel() override { g_log.push_back("settings cancel"); }
};

// selectedMode indexes the modes list, whose first entry is "Automatic"; index 2 is therefore the
// 800 by 600 line.
DisplayPage TwoModePage() {
  DisplayPage p;
  p.adapterName = "Adapter 1";
  p.summary = "The screen saver can use hardware 3D rendering on this monitor.";
  p.hardwareEnabled = true;
  p.usageEnabled = true;
  p.showChecked = true;
  p.nothingChecked = false;
  p.modeEnabled = true;
  p.modes = {"Automatic", "640 by 480, 32 bit color", "800 by 600, 16 bit color"};
  p.selectedMode = 0;
  return p;
}

// --- Finding windows and controls ----------------------------------------------------------------

GtkWidget* FindIn(GtkWidget* root, const char* name) {
  if (!root) return nullptr;
  if (g_strcmp0(gtk_widget_get_name(root), name) == 0) return root;
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  struct Search {
    const char* name;
    GtkWidget* found;
  } search{name, nullptr};
  // The lambda captures nothing because GTK takes a plain C callback; name and result travel
  // through the data pointer. The walk cannot be stopped early, so once something is found the
  // remaining children are skipped. forall also visits internal children, which foreach would
  // leave out.
  gtk_container_forall(
      GTK_CONTAINER(root),
      [](GtkWidget* child, gpointer data) {
        auto* s = static_cast<Search*>(data);
        if (!s->found) s->found = FindIn(child, s->name);
      },
      &search);
  return search.found;
}

// Only mapped toplevels count, so a dialog that is still being built or is already hidden is not
// found and the step waits. If several match, the last one in the list wins.
GtkWidget* Window(const char* name) {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    GtkWidget* widget = GTK_WIDGET(w->data);
    if (gtk_widget_get_mapped(widget) && g_strcmp0(gtk_widget_get_name(widget), name) == 0) found = widget;
  }
  // Frees the list only; the windows in it belong to GTK.
  g_list_free(windows);
  return found;
}

// Does nothing unless the directory variable is set. Capture and save failures are ignored, since
// the pictures are an aid and not part of the checks.
void Shot(GtkWidget* window, const std::string& name) {
  const char* dir = std::getenv("SAVERLOOM_DIALOG_SHOTS");
  if (!dir || !window) return;
  GdkWindow* gdk = gtk_widget_get_window(window);
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk), gdk_window_get_height(gdk));
  if (!pixels) return;
  gdk_pixbuf_save(pixels, (std::string(dir) + "/" + name + ".png").c_str(), "png", nullptr, nullptr);
  g_object_unref(pixels);
}

// --- The script --------------------------------------------------------------------------------

// A step returns false to be tried again on the next tick (its window is not up yet).
using Step = std::function<bool()>;

// The queued tick holds a raw pointer to this object, so it must not move while a tick is pending.
// The destructor removes that tick, which would otherwise fire on a dead stack object.
struct Script {
  std::vector<Step> steps;
  size_t next = 0;
  int tries = 0;
  bool gaveUp = false;
  guint pending = 0;  // the queued tick, removed with the script
  ~Script() {
    if (pending) g_source_remove(pending);
  }
  // gaveUp has to be tested too, because giving up also moves next to the end of the list.
  bool Done() const { return next >= steps.size() && !gaveUp; }
};

gboolean RunStep(gpointer data);

void Queue(Script* s) { s->pending = g_timeout_add(60, RunStep, s); }

gboolean RunStep(gpointer data) {
  auto* s = static_cast<Script*>(data);
  // The source now firing ends with G_SOURCE_REMOVE, so its id must be forgotten; the destructor
  // would otherwise remove a source that no longer exists.
  s->pending = 0;
  if (s->next >= s->steps.size()) return G_SOURCE_REMOVE;
  // The next tick is queued before the step acts: a step that opens a modal dialog keeps the
  // script running inside that dialog's loop.
  const size_t index = s->next++;
  // Nothing is queued for the last step, which is why a failed last step needs the Queue call at
  // the end of this function.
  if (s->next < s->steps.size()) Queue(s);
  // This call may block for the whole life of a nested dialog while later ticks run further steps.
  // After success next is left alone, since those steps have already moved it on.
  if (s->steps[index]()) {
    s->tries = 0;
    return G_SOURCE_REMOVE;
  }
  s->next = index;  // its window is not up yet: again
  // Counts failures in a row, as a success resets it. At 60 ms a tick, the 101st failure comes
  // after about 6 seconds.
  if (++s->tries > 100) {
    s->gaveUp = true;
    // A tick that is still queued then finds no step left and returns without acting.
    s->next = s->steps.size();
    // Close whatever is open so that the test ends.
    GList* windows = gtk_window_list_toplevels();
    // Nested dialogs all get the answer, so that each blocking call can return; toplevels that are
    // not dialogs take no response and are passed over.
    for (GList* w = windows; w; w = w->next) {
      if (GTK_IS_DIALOG(w->data)) gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
    }
    g_list_free(windows);
    return G_SOURCE_REMOVE;
  }
  // Usually the tick queued before the step does the retry. Queueing a second one here would run
  // two chains of ticks at once and lose the id of the first.
  if (!s->pending) Queue(s);
  return G_SOURCE_REMOVE;
}

// The lambda copies the pointer, not the text, so names must outlive the script; the tests pass
// string literals.
Step Respond(const char* window, gint response) {
  return [=] {
    GtkWidget* w = Window(window);
    if (!w) return false;
    gtk_dialog_response(GTK_DIALOG(w), response);
    return true;
  };
}

// A missing window and a missing control are handled alike, as FindIn accepts null: the step is
// tried again. A click that opens a modal dialog returns only after that dialog has closed.
Step Click(const char* window, const char* control) {
  return [=] {
    GtkWidget* w = Window(window);
    GtkWidget* c = FindIn(w, control);
    if (!c) return false;
    gtk_button_clicked(GTK_BUTTON(c));
    return true;
  };
}

// act returns void because the ASSERT macros need it. A failed ASSERT leaves only act, so the step
// still counts as done and the following steps go on to close the dialogs.
Step Do(const char* window, std::function<void(GtkWidget*)> act) {
  return [=] {
    GtkWidget* w = Window(window);
    if (!w) return false;
    act(w);
    return true;
  };
}

class DialogViews : public testing::Test {
 protected:
  void SetUp() override {
    // No accessibility bus in these tests; its bridge also keeps a few strings for good, which
    // the leak checker would report.
    ::setenv("NO_AT_BRIDGE", "1", 0);
    if (!InitDialogs()) GTEST_SKIP() << LastDialogError() << " (run under xvfb-run)";
    g_log.clear();
  }
  // Call this before the blocking dialog call: the steps are what ends that dialog, and they need
  // its loop to run.
  void Start(Script& script) { Queue(&script); }
};

// The sub-dialogs open one after the other from the same settings window, display ended with OK
// and sound with Cancel, to show that neither answer closes the parent.
TEST_F(DialogViews, SettingsDialogDrivesItsSubDialogs) {
  FakeSettings settings;
  settings.display.page = TwoModePage();
  settings.sound.page.position = 35;
  settings.folder = "/tmp";
  bool checked = false;
  Script script;
  script.steps = {
      Do("106",
         [&](GtkWidget* w) {
           EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w)), "Saverloom");
           GtkWidget* combo = FindIn(w, "1023");
           ASSERT_NE(combo, nullptr);
           EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(combo)), 2);  // the delegate's position
           Shot(w, "settings_106");
           // Setting the entry from code emits the same signal as a user's choice, which puts
           // "position 1" first in the log.
           gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 1);
         }),
      Click("106", "1006"),
      Do("201",
         [&](GtkWidget* w) {
           EXPECT_NE(FindIn(w, "2000"), nullptr);  // tabs
           EXPECT_NE(FindIn(w, "2006"), nullptr);  // monitor usage
           ASSERT_NE(FindIn(w, "2015"), nullptr);  // reverse order, with what it does
           gchar* hint = gtk_widget_get_tooltip_text(FindIn(w, "2015"));
           ASSERT_NE(hint, nullptr);
           EXPECT_NE(std::string(hint).find("order the scene gives them"), std::string::npos) << hint;
           g_free(hint);
           EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(FindIn(w, "2002"))), "Adapter 1");
           GtkWidget* modes = FindIn(w, "2011");
           EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(modes)), 0);
           Shot(w, "display_201");
           gtk_notebook_set_current_page(GTK_NOTEBOOK(FindIn(w, "2000")), 1);
           EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(FindIn(w, "2002"))), "Adapter 2");
           // modes was looked up before the tab change and is used again here, so the view has to
           // move its controls between tabs and not rebuild them.
           gtk_combo_box_set_active(GTK_COMBO_BOX(modes), 2);
           gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(FindIn(w, "2008")), TRUE);
           EXPECT_FALSE(gtk_widget_get_sensitive(FindIn(w, "2009")));  // the page said so
           EXPECT_TRUE(FindIn(FindIn(w, "2000"), "2002") != nullptr);   // the controls moved into the tab
         }),
      Respond("201", GTK_RESPONSE_OK),
      Click("106", "1007"),
      Do("2214",
         [&](GtkWidget* w) {
           GtkWidget* bar = FindIn(w, "1021");
           ASSERT_NE(bar, nullptr);
           EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(bar)), GTK_ORIENTATION_VERTICAL);
           // The bar shows the volume (100 less the position) with its figure; full volume at the
           // top, the fill below the knob.
           EXPECT_TRUE(gtk_range_get_inverted(GTK_RANGE(bar)));
           EXPECT_TRUE(gtk_scale_get_draw_value(GTK_SCALE(bar)));
           EXPECT_EQ(gtk_range_get_value(GTK_RANGE(bar)), 65.0);
           Shot(w, "sound_2214");
           // Reaches the delegate as 100 - 80 = 20. It is logged before the Cancel that follows,
           // so the dialog reports changes as they happen.
           gtk_range_set_value(GTK_RANGE(bar), 80);
           gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(FindIn(w, "1022")), TRUE);
         }),
      Respond("2214", GTK_RESPONSE_CANCEL),
      Click("106", "1017"),
      Do("106",
         [&](GtkWidget* w) {
           GtkWidget* order = FindIn(w, "folder-order");
           ASSERT_NE(order, nullptr);
           EXPECT_TRUE(gtk_widget_get_sensitive(order));  // a folder is chosen
           EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(order)), 0);  // shuffled
           gtk_combo_box_set_active(GTK_COMBO_BOX(order), 1);
         }),
      Click("106", "folder-clear"),  // back to the built-in scene
      Do("106", [&](GtkWidget* w) {
        EXPECT_TRUE(GTK_IS_FILE_CHOOSER(FindIn(w, "folder")));
        EXPECT_FALSE(gtk_widget_get_sensitive(FindIn(w, "folder-order")));  // nothing to order
        // Clearing the folder greys the order box but keeps the choice made before, 1 for name
        // order.
        EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(FindIn(w, "folder-order"))), 1);
        checked = true;
      }),
      Respond("106", GTK_RESPONSE_OK),
  };
  Start(script);
  EXPECT_EQ(RunSettingsDialog(settings), DialogResult::Ok);
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(checked);
  // No "tab 0" or "mode 0" appears: filling the controls when a dialog opens must not be reported
  // as a user action. "position 1" comes from the settings combo, "position 20" from the volume
  // bar.
  const std::vector<std::string> expected = {
      "position 1", "open display", "tab 1",     "mode 2",       "nothing 1",      "display ok", "open sound",
      "position 20", "mute 1",      "sound cancel", "website",   "order name",     "folder ",    "settings ok"};
  EXPECT_EQ(g_log, expected);
}

TEST_F(DialogViews, SinglePageFollowsTheEnablingAndShowsHelp) {
  FakeDisplay display;
  display.id = 200;
  display.page = TwoModePage();
  // Both groups are switched off, yet mode 2 must still be shown as selected: enabling and
  // selection are separate.
  display.page.hardwareEnabled = false;
  display.page.modeEnabled = false;
  display.page.selectedMode = 2;
  Script script;
  script.steps = {
      Do("200",
         [&](GtkWidget* w) {
           // In this layout the tabs, the usage group and the reverse-order box must not exist at
           // all, rather than be greyed out.
           EXPECT_EQ(FindIn(w, "2000"), nullptr);
           EXPECT_EQ(FindIn(w, "2006"), nullptr);
           EXPECT_EQ(FindIn(w, "2015"), nullptr);
           EXPECT_FALSE(gtk_widget_get_sensitive(FindIn(w, "2005")));
           EXPECT_FALSE(gtk_widget_get_sensitive(FindIn(w, "2009")));
           EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(FindIn(w, "2011"))), 2);
           Shot(w, "display_200");
         }),
      Click("200", "2004"),
      Do("information-box",
         [&](GtkWidget* w) {
           EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w)), "Adapter 1");
           Shot(w, "display_help");
         }),
      Respond("information-box", GTK_RESPONSE_OK),
      Respond("200", GTK_RESPONSE_DELETE_EVENT),  // closing the window is Cancel
  };
  Start(script);
  EXPECT_EQ(RunDisplaySettingsDialog(display), DialogResult::Cancel);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(g_log, std::vector<std::string>{"display cancel"});
}

TEST_F(DialogViews, ErrorBoxShowsTheMessage) {
  bool seen = false;
  Script script;
  script.steps = {
      Do("error-box",
         [&](GtkWidget* w) {
           EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w)), "Saverloom");
           gchar* text = nullptr;
           // g_object_get returns a copy of the string, which the caller has to free.
           g_object_get(w, "text", &text, nullptr);
           EXPECT_STREQ(text, "Could not load required media.");
           g_free(text);
           seen = true;
           Shot(w, "error_box");
         }),
      Respond("error-box", GTK_RESPONSE_OK),
  };
  Start(script);
  EXPECT_TRUE(ShowMessageBox({"Saverloom", "Could not load required media."}, MessageKind::Error));
  EXPECT_TRUE(seen);
}

// Runs last among the view tests: once a signal has ended the dialogs, none opens again.
// (SIGINT takes the same path; the saver's end-to-end test sends it to the real program.)
TEST_F(DialogViews, ZzSigtermEndsEveryOpenDialogAsCancel) {
  // No step answers a dialog here, so both loops can end only through the signal.
  FakeSettings settings;
  settings.display.page = TwoModePage();
  Script script;
  script.steps = {
      Do("106", [&](GtkWidget* w) { gtk_combo_box_set_active(GTK_COMBO_BOX(FindIn(w, "1023")), 0); }),
      Click("106", "1006"),
      Do("201", [&](GtkWidget*) { std::raise(SIGTERM); }),
  };
  Start(script);
  EXPECT_EQ(RunSettingsDialog(settings), DialogResult::Cancel);
  EXPECT_TRUE(script.Done());
  // The inner dialog is cancelled before the outer one, each through its own delegate.
  const std::vector<std::string> expected = {"position 0", "open display", "display cancel", "settings cancel"};
  EXPECT_EQ(g_log, expected);
  EXPECT_TRUE(ShowMessageBox({"Saverloom", "not shown after a signal"}, MessageKind::Error))
      << "returns at once instead of waiting for a box nobody will close";
}

// GTK marks a mnemonic with an underscore, so a literal one is doubled: "a_b && c" turns into
// "a__b & c", where the double ampersand stands for one plain character.
TEST(DialogMnemonics, AmpersandsBecomeGtkMnemonics) {
  EXPECT_EQ(ToMnemonic("&Help"), "_Help");
  EXPECT_EQ(ToMnemonic("Show &images in reverse order"), "Show _images in reverse order");
  EXPECT_EQ(ToMnemonic("a_b && c"), "a__b & c");
  EXPECT_EQ(ToMnemonic("trailing&"), "trailing_");
}

}  // namespace
}  // namespace saverloom::dialogs
