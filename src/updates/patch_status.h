// The UI thread's side of the patcher: turns the session's status and counters into the page's
// status, progress and version displays, computes the download speed and remaining time, runs
// the background version checks that decide whether a run is needed, routes the page's patch
// commands to the session and maps error titles to the short codes of the usage reports.
// UI thread only, except the check thread that startUpdateCheck() starts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/workers.h"
#include "core/ui_events.h"
#include "patcher/patch_session.h"
#include "patcher/version_document.h"
#include "platform/event_loop.h"

namespace varnok::updates {

// The page's word for a state ("setStatus"'s "state"): "checking", "verifying", "downloading",
// "paused", "error", "ready"; "checking" for Idle and unknown codes.
const char* pageStateName(patcher::PatchState state);

using patcher::PatchMode;
using patcher::PatchSession;
using patcher::PatchSnapshot;
using patcher::PatchState;
using patcher::VersionInfo;

// What PatchStatus does with the session. sessionControl() binds it to the real one; tests may
// put a fake snapshot or start in its place.
struct SessionControl {
  std::function<PatchSnapshot()> snapshot;
  std::function<bool()> isRunning;
  std::function<void(PatchMode)> start;  // the session itself does nothing while a run is under way
  std::function<void()> pause;
  std::function<void()> resume;
  std::function<void()> skipLauncherCheckOnce;
  std::function<std::int32_t()> lastErrno;
};
SessionControl sessionControl(PatchSession& session);

// What PatchStatus asks of the rest of the launcher. Every hook may be left empty: a missing
// flag reads false and a missing action does nothing.
struct PatchStatusHooks {
  // The page bridge: a LauncherUI call with its JSON value, and a page script.
  std::function<void(const std::string& name, const nlohmann::json& value)> callPage;
  std::function<void(const std::string& script)> runPageScript;
  // Posts to the UI thread; called from the check thread. False when the loop has shut down.
  std::function<bool(platform::Message)> post;
  // Starts a background job (the launcher's Workers). Without it no check runs.
  std::function<bool(base::Workers::Job)> startJob;
  // Milliseconds of a monotonic clock (shell's monotonicMs when empty).
  std::function<std::int64_t()> monotonicMs;
  // The version document of the chosen channel (fetchLatestForChannel when empty). Runs on the
  // check thread, so it must not touch UI-thread state.
  std::function<bool(VersionInfo& info, std::string& chosenRoot, const base::CancelToken& cancel)> fetchLatest;

  // Flags owned elsewhere (atomics in App).
  std::function<bool()> gameRunning;   // a game client is open
  std::function<bool()> playPending;   // a PLAY waits for a version check
  std::function<void()> clearPlayPending;
  std::function<bool()> pageBusy;
  std::function<void(bool busy)> setPageBusy;
  std::function<bool()> selfUpdating;

  // The running-client status that replaces the patch status while a client is open.
  std::function<void()> publishRunningClients;
  std::function<void()> refreshTooltip;
  // A check found something newer while a client is open: the client tracker's update-ready path,
  // with the server's game and launcher versions.
  std::function<void(std::int32_t gameVersion, std::int32_t launcherVersion, bool gameUpdatePending)>
      updateReadyWhilePlaying;
  // A newer version was found: a pending crash resume no longer applies.
  std::function<void()> clearResumePid;
  // A check found nothing newer while a PLAY waits: start the game.
  std::function<void()> launchGame;
  // Every session status change (not Idle), for the download-result usage report.
  std::function<void(const PatchSnapshot& snapshot, std::int32_t lastErrno)> downloadReport;
  // A run ended (Ready or Error): a maintenance status held back during the run is shown now.
  std::function<void()> showPendingMaintenance;
};

class PatchStatus {
 public:
  PatchStatus(SessionControl session, PatchStatusHooks hooks);
  // The hooks of modules made after this one (the game clients) are set here.
  PatchStatusHooks& hooks() { return hooks_; }

  // events::PatchState: "setStatus" (or the running clients), then the versions and the tooltip.
  void onPatchState();
  // The progress timer: "setProgress" while a run verifies or downloads and no client is open.
  void onProgressTick();
  // "setVersions" with the shown game version and this launcher's version.
  void pushVersions();

  // Starts a background job (hooks.startJob, cancelled at exit) that fetches the version document
  // and posts events::UpdateChecked.
  void startUpdateCheck();
  // A background check ended: onUpdateCheckResult() with its two versions.
  void onUpdateChecked(const core::events::UpdateChecked& checked);
  void onUpdateCheckResult(bool success, std::int32_t gameVersion, std::int32_t launcherVersion);
  // The update-check timer: a check when no run is under way, the page is not busy and no self-update runs.
  void onPeriodicCheck();

  // The page's patch commands.
  void pause();
  void resume();
  void retry();
  void applyUpdate();
  void checkLauncherUpdate();
  void repair();
  void uiBusy(const nlohmann::json& payload);  // member "busy"
  // events::SelfUpdateFailed: patch the game without offering the launcher again.
  void onSelfUpdateFailed();

  double speed() const { return speed_; }
  bool updateOffered() const { return updateOffered_; }

 private:
  static bool flag(const std::function<bool()>& read) { return read && read(); }
  void callPage(const std::string& name, const nlohmann::json& value);
  void startUnlessRunning(PatchMode mode);

  SessionControl session_;
  PatchStatusHooks hooks_;
  std::int64_t previousBytes_ = 0;
  std::int64_t previousTick_ = 0;  // 0 before the first progress tick
  double speed_ = 0;               // bytes per second, smoothed
  bool updateOffered_ = false;     // the page was told of a newer launcher
};

}  // namespace varnok::updates
