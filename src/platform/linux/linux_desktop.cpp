#include "platform/linux/linux_desktop.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <set>
#include <utility>

#include "base/files.h"
#include "platform/linux/app_icon.h"

namespace varnok::platform::linux_layer {

LinuxDesktop::LinuxDesktop(std::string dataHome) : dataHome_(std::move(dataHome)) {}

bool LinuxDesktop::openUri(const std::string& uri) {
  GError* error = nullptr;
  bool ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
  g_clear_error(&error);
  return ok;
}

long LinuxDesktop::spawn(const std::string& executable, const std::vector<std::string>& args,
                         const std::string& workingDir) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an intermediate child
  // that exits at once: the program is not our child, leaves no zombie and outlives us. The
  // pid returned is the program's own. Descriptors above stderr are closed in the child.
  GPid pid = 0;
  GError* error = nullptr;
  bool ok = g_spawn_async(workingDir.empty() ? nullptr : workingDir.c_str(), argv.data(), nullptr,
                          G_SPAWN_DEFAULT, nullptr, nullptr, &pid, &error);
  g_clear_error(&error);
  return ok ? static_cast<long>(pid) : -1;
}

void LinuxDesktop::refreshEntries(const std::vector<std::string>& paths) {
  // Menus, desktops and icon caches watch the modification time of the folders that hold
  // entries and icons; touching them makes them read the current files again.
  std::set<std::string> folders;
  for (const auto& path : paths) {
    if (base::files::folderExists(path))
      folders.insert(path);
    else if (std::string parent = base::files::parentOf(path); base::files::folderExists(parent))
      folders.insert(parent);
  }
  if (!dataHome_.empty()) {
    for (const char* sub : {"/applications", "/icons/hicolor"}) {
      if (base::files::folderExists(dataHome_ + sub)) folders.insert(dataHome_ + sub);
    }
  }
  for (const auto& folder : folders) ::utimensat(AT_FDCWD, folder.c_str(), nullptr, 0);
}

bool LinuxDesktop::markTrusted(const std::string& entryFile) {
  // Kept by the desktop's metadata store (gvfs); without it GIO refuses the attribute.
  GFile* file = g_file_new_for_path(entryFile.c_str());
  GError* error = nullptr;
  bool ok = g_file_set_attribute_string(file, "metadata::trusted", "true", G_FILE_QUERY_INFO_NONE, nullptr, &error);
  g_clear_error(&error);
  g_object_unref(file);
  return ok;
}

std::string LinuxDesktop::appIconPng() { return linux_layer::appIconPng(); }

}  // namespace varnok::platform::linux_layer
