#include "install/uninstaller.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/files.h"
#include "base/ini_file.h"
#include "base/product.h"
#include "core/autostart.h"
#include "core/desktop_entry.h"
#include "core/localizer.h"
#include "core/sealed_value.h"
#include "core/settings.h"
#include "install/install_key.h"
#include "install/install_records.h"
#include "install/remove_files.h"
#include "install/shortcuts.h"

namespace varnok::install {
namespace {

// Tries to delete the launcher executable after the first, 100 ms apart.
constexpr int kLauncherDeleteTries = 100;
// The data folder goes with the last install; a folder busy for a moment is tried again.
constexpr int kDataFolderTries = 10;

using Icon = platform::Dialogs::Icon;

// The language the launcher shows its texts in, from its settings (read, never created).
std::string launcherLanguage(const UninstallServices& services) {
  base::IniFile ini = base::IniFile::load(services.paths.dataDirPath() + "/settings.ini");
  std::string stored = ini.has("launcher", "language") ? ini.get("launcher", "language") : "en";
  bool chosen = core::parseLeadingInt64(ini.get("launcher", "languageExplicit")) != 0;
  return core::Localizer::selectLanguage(stored, chosen, services.uiLocale);
}

// Another process of this user runs a program from inside the folder (a game client through Wine
// is listed with the Windows program's path).
bool programOfFolderRuns(const std::string& folder, const UninstallServices& services) {
  const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  auto processes = services.processes.find("");
  if (!processes) return false;
  return std::any_of(processes->begin(), processes->end(), [&](const platform::ProcessInfo& p) {
    return p.pid != services.ownPid && p.imagePath.starts_with(prefix);
  });
}

// The autostart entry goes only when it starts this launcher.
void removeAutostart(const std::string& launcherPath, const UninstallServices& services) {
  std::string entry = core::autostartFile(services.paths);
  if (!entry.empty() && !launcherPath.empty() && core::shortcutTarget(entry) == launcherPath)
    ::unlink(entry.c_str());
}

// Removes the data folder with everything in it; links inside are removed, never followed.
void removeDataFolder(const std::string& dataDir) {
  for (int attempt = 0; attempt < kDataFolderTries; ++attempt) {
    std::error_code error;
    std::filesystem::remove_all(dataDir, error);
    if (!std::filesystem::exists(std::filesystem::symlink_status(dataDir, error))) return;
  }
}

// The folder was made an install by the launcher: it holds the install marker, or a record names
// it with this launcher. Anything else (the downloads folder the launcher was first run from) is
// the player's, whatever files of the game's names it holds.
bool isInstallFolder(const std::string& folder, const std::string& launcherPath, const UninstallServices& services) {
  return base::files::fileExists(folder + base::product::kInstallMarker) ||
         isRegistered(services.paths.dataDirPath(), folder, launcherPath);
}

}  // namespace

int removeInstall(const std::string& folder, const std::string& launcherPath, const std::string& language,
                  UninstallServices& services) {
  InstallFileRemoval files(folder);
  files.removeInstalledFiles();
  files.removeLauncher(launcherPath, kLauncherDeleteTries, services.launcherRetryPause);
  files.removeEmptyFolders();

  std::vector<std::string> changed = removeShortcuts(services.paths, launcherPath);
  removeAutostart(launcherPath, services);
  const std::string dataDir = services.paths.dataDirPath();
  removeInstallRecords(dataDir, folder, launcherPath);
  // Another install whose launcher is still there keeps using the settings and the sign-in.
  if (liveInstalls(dataDir, launcherPath).empty()) {
    removeDataFolder(dataDir);
    // Without the data folder nothing is sealed under that key any more.
    if (services.secrets) services.secrets->remove(core::SealedValues::kMasterKeyName);
    removeAppIcon(services.paths);
    if (std::string icon = appIconFile(services.paths); !icon.empty()) changed.push_back(icon);
  }
  if (services.desktop && !changed.empty()) services.desktop->refreshEntries(changed);

  if (files.failed()) {
    services.dialogs.message(core::Localizer::lookup("un_failed", language, folder), Icon::Warning);
    return 1;
  }
  std::string done = core::Localizer::lookup("un_done", language, folder);
  if (base::files::folderExists(folder)) done += "\n\n" + core::Localizer::lookup("un_kept", language, folder);
  services.dialogs.message(done, Icon::Information);
  return 0;
}

int runUninstaller(UninstallServices& services) {
  // Without a box to ask or to tell the outcome, nothing is touched.
  if (!services.dialogs.available()) return 1;

  const std::string folder = normalizeInstallFolder(services.paths.exeDir());
  const std::string& launcherPath = services.paths.exePath();
  const std::string language = launcherLanguage(services);
  if (!isInstallFolder(folder, launcherPath, services)) {
    services.dialogs.message(core::Localizer::lookup("un_not_installed", language, folder), Icon::Information);
    return 1;
  }

  // Holding the launcher's instance name for the rest of the run also keeps a launcher from
  // starting while its files go. A name held by another user is no launcher of this one.
  if (services.instance.claim(base::product::kInstanceName) == platform::InstanceLock::Claim::HeldByOther) {
    services.dialogs.message(core::Localizer::lookup("un_launcher_open", language, folder), Icon::Information);
    return 1;
  }
  if (programOfFolderRuns(folder, services)) {
    services.dialogs.message(core::Localizer::lookup("un_game_open", language, folder), Icon::Information);
    return 1;
  }
  if (!services.dialogs.askYesNo(core::Localizer::lookup("un_confirm", language, folder))) return 0;
  return removeInstall(folder, launcherPath, language, services);
}

}  // namespace varnok::install
