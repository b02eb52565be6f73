// Removes what earlier self-updates left beside the launcher: at start-up, and once more a while
// later, when the launcher that started this one has ended.
#pragma once

#include <string>

namespace varnok::selfupdate {

// Deletes exeDir's "old_kaldor.bak", "latest_launcher.download" and every "old_launcher*.bak".
// Only regular files go (never a folder, or what a link points to). Errors are ignored: what
// cannot go now stays for the next pass.
void cleanupOldLauncherFiles(const std::string& exeDir);

}  // namespace varnok::selfupdate
