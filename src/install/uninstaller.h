// The uninstaller: "-uninstall" removes the game install the launcher runs from, with message
// boxes only. A running program's file can be deleted on Linux, so the launcher that was asked
// does the removal itself and deletes its own executable on the way.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/paths.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/instance_lock.h"
#include "platform/processes.h"
#include "platform/secret_store.h"

namespace varnok::install {

struct UninstallServices {
  platform::Dialogs& dialogs;
  platform::Processes& processes;
  platform::InstanceLock& instance;
  const base::paths::Paths& paths;  // the launcher's folders; its data folder is never created here
  std::string uiLocale;             // the session's locale, for the language of the texts
  std::uint32_t ownPid = 0;         // this process, which runs from the install folder too
  // Between tries to delete the launcher executable that is still there.
  std::chrono::milliseconds launcherRetryPause{100};
  platform::Desktop* desktop = nullptr;  // told of the shortcuts and the icon that went; may be null
  // The keyring, whose sealing key goes with the data folder; may be null.
  platform::SecretStore* secrets = nullptr;
};

// The run of "-uninstall": the install is the launcher's own folder. A folder that is no install
// (no install marker and no record of this launcher there, such as the downloads folder the
// launcher was first run from) is said to be so and nothing is touched. Otherwise the run refuses
// while the launcher or a program of the folder runs, then asks. 0 when done or cancelled, 1
// when refused or failed (and when no message box can be shown: then nothing is removed).
int runUninstaller(UninstallServices& services);

// Removes the install in `folder` (normalised): its files and the launcher executable at
// `launcherPath`, the shortcuts and the autostart entry of that launcher, the install's records
// and, with the last live install, the launcher's data folder and its key in the keyring; then
// shows the outcome in `language`.
int removeInstall(const std::string& folder, const std::string& launcherPath, const std::string& language,
                  UninstallServices& services);

}  // namespace varnok::install
