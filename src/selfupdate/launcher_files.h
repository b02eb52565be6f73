// The files a self-update makes beside the launcher (all in exeDir; names start with '/' as
// they are appended to it).
#pragma once

#include <cstdint>
#include <string>

namespace varnok::selfupdate {

inline constexpr char kDownloadFile[] = "/latest_launcher.download";  // the new launcher until it is checked
inline constexpr char kBackupFile[] = "/old_launcher.bak";            // the running launcher, set aside
inline constexpr char kOldSchemeBackupFile[] = "/old_kaldor.bak";     // an older scheme's leftover
inline constexpr char kLogoFile[] = "/ui/assets/logo.png";            // the splash's logo

// exeDir + "/old_launcher.bak", or exeDir + "/old_launcher." + tickMs + ".bak" when something
// stays at the first name after it was removed (a folder, or a name that cannot be freed).
std::string freeBackupName(const std::string& exeDir, std::int64_t tickMs);

}  // namespace varnok::selfupdate
