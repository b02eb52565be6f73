// The per-user list of installed programs: one record file per install folder in
// dataDir + "/installs/" (named by installKeyName), group [Uninstall], which the uninstaller
// and every later start of an install read. A record whose launcher is gone is stale and is
// removed by the next registration of another install. An install is told by its folder
// (InstallLocation) and its launcher (the quoted path of UninstallString), compared exactly.
#pragma once

#include <string>
#include <vector>

namespace varnok::install {

// dataDir + "/installs/" + installKeyName(folder) + ".ini".
std::string installRecordFile(const std::string& dataDir, const std::string& folder);

// Writes (atomically) the record of `folder` with the launcher at `launcherPath`: DisplayName
// "Varnok", or "Varnok (<folder>)" while another live install is registered, the version,
// publisher, icon, location, uninstall command, links and sizes, and InstallDate ("%04u%02u%02u",
// local date) only when the record has none yet. Stale records of other installs, and records of
// this install under another name (an earlier launcher folded the folder's case), are removed on
// the way. False when nothing was written: the file could not be saved, or a value could not be
// read back exactly as given (a line break in a folder name), so no record ever names the wrong
// folder.
bool registerUninstall(const std::string& dataDir, const std::string& folder, const std::string& launcherPath);

// The InstallLocation of every live record of an install other than the one of `exceptLauncher`
// (whose records are neither counted nor removed). A record is live when its UninstallString
// starts with a double-quoted path that names an existing file; every other record is deleted.
std::vector<std::string> liveInstalls(const std::string& dataDir, const std::string& exceptLauncher);

// Some record names both this folder and this launcher.
bool isRegistered(const std::string& dataDir, const std::string& folder, const std::string& launcherPath);

// Deletes the records of this install: the one of `folder` and every other one that names the
// folder or the launcher. False when one of them stays; none to delete is no error.
bool removeInstallRecords(const std::string& dataDir, const std::string& folder, const std::string& launcherPath);

}  // namespace varnok::install
