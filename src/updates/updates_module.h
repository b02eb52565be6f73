// The patcher as the launcher runs it: the patch session of the game folder, its status and
// progress on the page, the background version checks, and the page's patch commands ("uiBusy",
// "pause", "resume", "retry", "repair", "applyUpdate", "checkLauncherUpdate", "clearCache").
// UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/workers.h"
#include "host/page_calls.h"
#include "patcher/patch_session.h"
#include "platform/event_loop.h"
#include "shell/launcher_flags.h"
#include "shell/module_registry.h"
#include "shell/settings_service.h"
#include "updates/patch_status.h"

namespace varnok::updates {

// What other modules may ask of the patcher.
struct PatchControl {
  std::function<bool()> idle;                 // no run is under way
  std::function<bool()> ready;                // the last run ended with the game current
  std::function<void()> startUpdate;          // an update run, unless one is under way
  std::function<void()> startUpdateCheck;     // a background version check
  std::function<void()> resendState;          // the page gets the session's state again
  std::function<int()> installedGameVersion;  // what the last run showed, else the version file
  std::function<patcher::LauncherOffer()> launcherOffer;  // the newer launcher the last run found
  // After a self-update that failed or does not apply: the next run skips the launcher check,
  // and one starts unless a run is under way.
  std::function<void()> patchWithoutLauncher;
  // The folder the next runs patch (a game folder the player chose); false while a run is under way.
  std::function<bool(const std::string&)> setGameFolder;
};

// What the patcher asks of the game clients, set once their module exists.
struct ClientHooks {
  // The running-client status that replaces the patch status while a client is open.
  std::function<void()> publishRunningClients;
  // A check found something newer while a client is open.
  std::function<void(std::int32_t gameVersion, std::int32_t launcherVersion, bool gameUpdatePending)>
      updateReadyWhilePlaying;
  std::function<void()> clearResumePid;  // a newer version: a pending crash resume is dropped
  std::function<void()> launchGame;      // a check found nothing newer while a PLAY waits
};

struct UpdatesServices {
  shell::ModuleRegistry& registry;
  const shell::SettingsService& settings;
  host::PageCalls& page;
  platform::EventLoop& loop;
  base::Workers& workers;
  shell::LauncherFlags& flags;
  // The shown game version changed (the tray's tooltip names it).
  std::function<void()> versionShown;
};

// The page's progress is pushed every quarter second; an idle launcher checks the version
// document every five minutes.
inline constexpr int kProgressPushMs = 250;
inline constexpr int kUpdateCheckMs = 300'000;

class UpdatesModule {
 public:
  explicit UpdatesModule(UpdatesServices services);
  ~UpdatesModule();
  UpdatesModule(const UpdatesModule&) = delete;
  UpdatesModule& operator=(const UpdatesModule&) = delete;

  PatchControl control();
  void connectClients(ClientHooks hooks);
  // A run ended ready or with an error: the feeds show a maintenance status held back meanwhile.
  void connectMaintenance(std::function<void()> showPendingMaintenance);
  // Every session status change with the session's last errno: the download-result report.
  void connectDownloadResults(std::function<void(const patcher::PatchSnapshot&, std::int32_t lastErrno)> report);
  // Ends the session's run, waiting for it: at exit.
  void stop();
  patcher::PatchSession& session() { return *session_; }
  PatchStatus& status() { return *status_; }

 private:
  void registerCommands(shell::ModuleRegistry& registry);
  int installedGameVersion() const;

  UpdatesServices services_;
  std::unique_ptr<patcher::PatchSession> session_;
  std::unique_ptr<PatchStatus> status_;
};

}  // namespace varnok::updates
