// The real folder chooser over the real main window: its title and mode, the chosen folder's
// path, and cancel. Without a desktop portal GtkFileChooserNative shows GTK's own dialog in this
// process, which the test answers as a player would.
#include "platform/linux/gtk_folder_picker.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "platform/linux/gtk_main_window.h"
#include "support/temp_dir.h"
#include "main_context_pump.h"

namespace varnok::platform::linux_layer {
namespace {

using test::pumpFor;
using test::pumpUntil;

// The chooser dialog that is showing, if any.
GtkFileChooserDialog* openChooser() {
  GList* windows = gtk_window_list_toplevels();
  GtkFileChooserDialog* found = nullptr;
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      found = GTK_FILE_CHOOSER_DIALOG(w->data);
  g_list_free(windows);
  return found;
}

class FolderPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    // GTK's own dialog, even when the session offers a portal.
    g_setenv("GTK_USE_PORTAL", "0", TRUE);
    window = GtkMainWindow::create();
    if (!window) GTEST_SKIP() << "the display does not answer";
    window->show();
    picker = std::make_unique<GtkFolderPicker>(window->gtkWindow());
  }
  std::unique_ptr<GtkMainWindow> window;
  std::unique_ptr<GtkFolderPicker> picker;
};

TEST_F(FolderPickerTest, ChoosesAFolderModallyOverTheWindowAndCancelGivesNothing) {
  test::TempDir dir;
  std::string target = dir.path() + "/Games";
  ASSERT_EQ(g_mkdir(target.c_str(), 0700), 0);

  bool answered = false;
  std::optional<std::string> chosen;
  picker->chooseFolder("Choose where to install Varnok", target + "/Varnok/not/yet", [&](std::optional<std::string> folder) {
    answered = true;
    chosen = std::move(folder);
  });
  ASSERT_TRUE(pumpUntil([] { return openChooser() != nullptr; }));
  GtkFileChooserDialog* dialog = openChooser();
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Choose where to install Varnok");
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), window->gtkWindow());
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  // It opens at the part of the proposed folder that exists.
  ASSERT_TRUE(pumpUntil([&] {
    gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
    bool there = current && target == current;
    g_free(current);
    return there;
  }));

  // A second request while it is open leaves the first one in charge.
  bool secondAnswered = false;
  picker->chooseFolder("Choose the Varnok game folder", "", [&](std::optional<std::string>) { secondAnswered = true; });

  ASSERT_TRUE(gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), target.c_str()));
  pumpUntil([&] {
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    bool ready = name && target == name;
    g_free(name);
    return ready;
  });
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(pumpUntil([&] { return answered; }));
  EXPECT_EQ(chosen, target);
  EXPECT_FALSE(secondAnswered);

  answered = false;
  picker->chooseFolder("Choose the Varnok game folder", "", [&](std::optional<std::string> folder) {
    answered = true;
    chosen = std::move(folder);
  });
  ASSERT_TRUE(pumpUntil([] { return openChooser() != nullptr; }));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(openChooser())), "Choose the Varnok game folder");
  gtk_dialog_response(GTK_DIALOG(openChooser()), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(pumpUntil([&] { return answered; }));
  EXPECT_EQ(chosen, std::nullopt);
}

}  // namespace
}  // namespace varnok::platform::linux_layer
