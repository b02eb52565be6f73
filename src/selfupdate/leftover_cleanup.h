// Removes what earlier self-updates left beside the launcher: at start-up, and once more a while
// later, when the launcher that started this one has ended.
#pragma once

#include <string>

namespace varnok::selfupdate {

// What becomes of the launchers set aside by earlier swaps ("old_launcher*.bak").
enum class SetAside { Keep, Remove };

// Deletes exeDir's "old_kaldor.bak" and "latest_launcher.download", and with SetAside::Remove
// every "old_launcher*.bak". Only regular files go (never a folder, or what a link points to).
// Errors are ignored: what cannot go now stays for the next pass.
void cleanupOldLauncherFiles(const std::string& exeDir, SetAside setAside);

}  // namespace varnok::selfupdate
