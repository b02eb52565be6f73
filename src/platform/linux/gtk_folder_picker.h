// The desktop's folder chooser: GtkFileChooserNative in folder mode, which goes through the
// desktop portal where there is one (the player's own file dialog) and is GTK's dialog otherwise.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/folder_picker.h"

namespace varnok::platform::linux_layer {

class GtkFolderPicker : public FolderPicker {
 public:
  // `parent`: the window the chooser is modal to; it must outlive the picker.
  explicit GtkFolderPicker(GtkWindow* parent);
  ~GtkFolderPicker() override;
  GtkFolderPicker(const GtkFolderPicker&) = delete;
  GtkFolderPicker& operator=(const GtkFolderPicker&) = delete;

  void chooseFolder(const std::string& title, const std::string& startFolder,
                    std::function<void(std::optional<std::string>)> done) override;

 private:
  static void onResponse(GtkNativeDialog* dialog, gint response, gpointer self);

  GtkWindow* parent_;
  GtkFileChooserNative* open_ = nullptr;
  std::function<void(std::optional<std::string>)> done_;
};

}  // namespace varnok::platform::linux_layer
