// Starting the launcher with the session: an entry in the user's autostart folder that runs
// the launcher hidden in the tray ("-tray").
#pragma once

#include <string>

#include "base/paths.h"

namespace varnok::core {

// autostartDir + "/VarnokLauncher.desktop"; empty when the autostart folder is unknown.
std::string autostartFile(const base::paths::Paths& paths);

// The entry's text: Exec is the quoted exePath followed by " -tray". Empty when exePath is
// empty or cannot stand in an entry.
std::string autostartEntryText(const std::string& exePath);

// Enabled writes the entry (replacing one that is there); disabled deletes it, and a missing
// entry is no error. False when the entry could not be written or deleted.
bool applyAutostart(const base::paths::Paths& paths, bool enabled);

}  // namespace varnok::core
