#include "install/shortcuts.h"

#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "base/product.h"
#include "core/desktop_entry.h"

namespace varnok::install {
namespace {

constexpr char kShortcutName[] = "/Varnok.desktop";
constexpr char kDescription[] = "Play Varnok";

// The icon file once it is there, written from the desktop's drawing the first time.
std::string ensureAppIcon(const base::paths::Paths& paths, platform::Desktop* desktop) {
  std::string file = appIconFile(paths);
  if (file.empty()) return {};
  if (base::files::fileExists(file)) return file;
  std::string png = desktop ? desktop->appIconPng() : std::string();
  // With no drawing or a failed write the result is empty, and the shortcuts are still attempted
  // without an icon path.
  if (png.empty() || !base::files::writeFileAtomic(file, png, 0644)) return {};
  return file;
}

}  // namespace

std::string desktopShortcutFile(const base::paths::Paths& paths) {
  return paths.desktopDir().empty() ? std::string() : paths.desktopDir() + kShortcutName;
}

std::string menuShortcutFile(const base::paths::Paths& paths) {
  return paths.programsDir().empty() ? std::string() : paths.programsDir() + kShortcutName;
}

std::string appIconFile(const base::paths::Paths& paths) {
  if (paths.programsDir().empty()) return {};
  return base::files::parentOf(paths.programsDir()) + "/icons/hicolor/256x256/apps/varnok.png";
}

void createShortcuts(const base::paths::Paths& paths, platform::Desktop* desktop, const std::string& target) {
  const std::string icon = ensureAppIcon(paths, desktop);
  std::vector<std::string> changed;
  if (!icon.empty()) changed.push_back(icon);

  if (std::string link = desktopShortcutFile(paths); !link.empty()) {
    if (core::createShortcut(target, link, {}, kDescription, icon)) {
      if (desktop) desktop->markTrusted(link);
      changed.push_back(link);
    }
  }
  if (std::string link = menuShortcutFile(paths); !link.empty()) {
    std::vector<core::DesktopAction> actions = {{"uninstall", "Uninstall Varnok", {target, "-uninstall"}}};
    if (core::createShortcut(target, link, {}, kDescription, icon, actions)) changed.push_back(link);
  }
  if (desktop && !changed.empty()) desktop->refreshEntries(changed);
}

std::vector<std::string> removeShortcuts(const base::paths::Paths& paths, const std::string& launcherPath) {
  std::vector<std::string> removed;
  for (const std::string& link : {desktopShortcutFile(paths), menuShortcutFile(paths)}) {
    if (link.empty() || launcherPath.empty() || core::shortcutTarget(link) != launcherPath) continue;
    if (::unlink(link.c_str()) == 0) removed.push_back(link);
  }
  return removed;
}

bool removeAppIcon(const base::paths::Paths& paths) {
  std::string file = appIconFile(paths);
  // errno is read only after unlink has failed, so a stale value cannot decide the result.
  return file.empty() || ::unlink(file.c_str()) == 0 || errno == ENOENT;
}

}  // namespace varnok::install
