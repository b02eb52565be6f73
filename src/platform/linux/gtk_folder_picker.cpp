/*
 * Runs one folder chooser at a time without blocking. chooseFolder() stores the callback and shows
 * the dialog; onResponse() later passes on the path, or nullopt when no folder was accepted. A
 * non-null open_ marks a pending dialog and holds the reference to drop.
 */
#include "platform/linux/gtk_folder_picker.h"

#include <utility>

namespace varnok::platform::linux_layer {

GtkFolderPicker::GtkFolderPicker(GtkWindow* parent) : parent_(parent) {}

GtkFolderPicker::~GtkFolderPicker() {
  if (!open_) return;
  // Disconnected first, so that no response reaches a dying picker; the waiting callback is
  // dropped uncalled.
  g_signal_handlers_disconnect_by_data(open_, this);
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(open_));
  g_object_unref(open_);
}

void GtkFolderPicker::chooseFolder(const std::string& title, const std::string& startFolder,
                                   std::function<void(std::optional<std::string>)> done) {
  // The second call's title, folder and callback are ignored; the first callback still gets the
  // answer.
  if (open_) {
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(open_));  // raises the one that is open
    return;
  }
  done_ = std::move(done);
  open_ = gtk_file_chooser_native_new(title.c_str(), parent_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr,
                                      nullptr);
  // Only folders of the file system: a portal may offer remote places, which have no path.
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(open_), TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(open_), TRUE);
  // A proposed folder that does not exist yet opens at the part of it that does.
  for (std::string folder = startFolder; !folder.empty() && folder[0] == '/';) {
    if (g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(open_), folder.c_str());
      break;
    }
    std::string::size_type cut = folder.find_last_of('/');
    // "/opt/games" becomes "/opt", then "/", then empty, which ends the loop.
    folder = cut == 0 ? (folder == "/" ? std::string() : std::string("/")) : folder.substr(0, cut);
  }
  g_signal_connect(open_, "response", G_CALLBACK(&GtkFolderPicker::onResponse), this);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(open_));
}

void GtkFolderPicker::onResponse(GtkNativeDialog* dialog, gint response, gpointer self) {
  auto* picker = static_cast<GtkFolderPicker*>(self);
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = path;
      g_free(path);
    }
  }
  g_signal_handlers_disconnect_by_data(dialog, picker);
  // Cleared before the callback runs, so that it can open a new chooser or destroy the picker,
  // which is not touched afterwards.
  picker->open_ = nullptr;
  auto done = std::move(picker->done_);
  picker->done_ = nullptr;
  g_object_unref(dialog);
  if (done) done(std::move(chosen));
}

}  // namespace varnok::platform::linux_layer
