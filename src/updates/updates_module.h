// The patcher as the launcher runs it: the patch session of the game folder, its status and
// progress on the page, the background version checks, and the page's patch commands ("uiBusy",
// "pause", "resume", "retry", "repair", "applyUpdate", "checkLauncherUpdate", "clearCache").
// UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/workers.h"
#include "core/launcher_flags.h"
#include "core/module_registry.h"
#include "core/patch_control.h"
#include "core/settings_service.h"
#include "host/page_calls.h"
#include "patcher/patch_session.h"
#include "platform/event_loop.h"
#include "updates/patch_status.h"

namespace varnok::updates {

struct UpdatesServices {
  core::ModuleRegistry& registry;
  const core::SettingsService& settings;
  host::PageCalls& page;
  platform::EventLoop& loop;
  base::Workers& workers;
  core::LauncherFlags& flags;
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

  core::PatchControl control();
  void connectClients(core::ClientHooks hooks);
  // A run ended ready or with an error: the feeds show a maintenance status held back meanwhile.
  void connectMaintenance(std::function<void()> showPendingMaintenance);
  // Every session status change with the session's last errno: the download-result report.
  void connectDownloadResults(std::function<void(const patcher::PatchSnapshot&, std::int32_t lastErrno)> report);
  // Ends the session's run, waiting for it: at exit.
  void stop();
  patcher::PatchSession& session() { return *session_; }
  PatchStatus& status() { return *status_; }

 private:
  void registerCommands(core::ModuleRegistry& registry);
  int installedGameVersion() const;

  UpdatesServices services_;
  std::unique_ptr<patcher::PatchSession> session_;
  std::unique_ptr<PatchStatus> status_;
};

}  // namespace varnok::updates
