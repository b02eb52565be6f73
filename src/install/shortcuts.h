// The install's shortcuts: a desktop entry on the user's desktop and one in the applications
// menu (with an "Uninstall Varnok" action), both named "Varnok.desktop", and the launcher's icon
// that they show, kept once per user in the hicolor theme.
#pragma once

#include <string>
#include <vector>

#include "base/paths.h"
#include "platform/desktop.h"

namespace varnok::install {

// desktopDir + "/Varnok.desktop", programsDir + "/Varnok.desktop"; empty when the folder is
// unknown.
std::string desktopShortcutFile(const base::paths::Paths& paths);
std::string menuShortcutFile(const base::paths::Paths& paths);
// The icon file: the data home (programsDir's parent) + "/icons/hicolor/256x256/apps/varnok.png";
// empty when the data home is unknown.
std::string appIconFile(const base::paths::Paths& paths);

// Writes both shortcuts to `target` (Name "Varnok", Comment "Play Varnok", Exec the target
// without arguments, Icon the icon file by its absolute path, Categories "Game;"), the menu's
// with the action "uninstall" that runs the target with "-uninstall". The icon is written from
// desktop->appIconPng() only when the file is missing. The desktop's entry is marked trusted, and
// the desktop is told of what changed. `desktop` may be null (no icon, mark or refresh then).
// Failures are silent: a missing shortcut never stops an install.
void createShortcuts(const base::paths::Paths& paths, platform::Desktop* desktop, const std::string& target);

// Deletes each Varnok.desktop whose program is exactly `launcherPath`; a shortcut to another
// install stays. Returns the files deleted (to hand to Desktop::refreshEntries).
std::vector<std::string> removeShortcuts(const base::paths::Paths& paths, const std::string& launcherPath);

// Deletes the icon file; a missing one is no error.
bool removeAppIcon(const base::paths::Paths& paths);

}  // namespace varnok::install
