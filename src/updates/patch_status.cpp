#include "updates/patch_status.h"

#include <optional>
#include <utility>

#include "base/files.h"
#include "base/json_members.h"
#include "base/product.h"
#include "core/ui_events.h"
#include "host/page_calls.h"
#include "patcher/manifest_fetch.h"

namespace varnok::updates {

const char* pageStateName(patcher::PatchState state) {
  using patcher::PatchState;
  switch (state) {
    case PatchState::Verifying: return "verifying";
    case PatchState::Downloading: return "downloading";
    case PatchState::Paused: return "paused";
    case PatchState::Error: return "error";
    case PatchState::Ready: return "ready";
    default: return "checking";
  }
}

using patcher::fetchLatestForChannel;
using patcher::ManifestSource;

namespace {

// Below this smoothed speed the remaining time is too unsteady to show.
constexpr double kEtaMinSpeed = 1024;
// The two weights add up to 1, so a steady speed stays unchanged by the smoothing.
constexpr double kSpeedWeightNew = 0.3;
constexpr double kSpeedWeightOld = 0.7;

bool isTransferState(PatchState state) { return state == PatchState::Verifying || state == PatchState::Downloading; }

}  // namespace

SessionControl sessionControl(PatchSession& session) {
  SessionControl control;
  control.snapshot = [&session] { return session.snapshot(); };
  control.isRunning = [&session] { return session.isRunning(); };
  control.start = [&session](PatchMode mode) { session.start(mode); };
  control.pause = [&session] { session.pause(); };
  control.resume = [&session] { session.resume(); };
  control.skipLauncherCheckOnce = [&session] { session.setSkipLauncherCheck(true); };
  control.lastErrno = [&session] { return session.lastErrno(); };
  return control;
}

PatchStatus::PatchStatus(SessionControl session, PatchStatusHooks hooks)
    : session_(std::move(session)), hooks_(std::move(hooks)) {
  if (!hooks_.monotonicMs) hooks_.monotonicMs = [] { return base::files::monotonicMs(); };
}

void PatchStatus::callPage(const std::string& name, const nlohmann::json& value) {
  if (hooks_.callPage) hooks_.callPage(name, value);
}

void PatchStatus::startUnlessRunning(PatchMode mode) {
  // A request made during a run is dropped, not queued for later.
  if (flag(session_.isRunning) || !session_.start) return;
  session_.start(mode);
}

void PatchStatus::onPatchState() {
  if (!session_.snapshot) return;
  const PatchSnapshot snap = session_.snapshot();
  if (snap.state == PatchState::Idle) return;
  // The report follows every state, also those the running-client status hides from the page,
  // so that a run ending while a client is open still closes it.
  if (hooks_.downloadReport) hooks_.downloadReport(snap, session_.lastErrno ? session_.lastErrno() : 0);
  if (flag(hooks_.gameRunning)) {
    if (hooks_.publishRunningClients) hooks_.publishRunningClients();
    return;
  }
  if (snap.state == PatchState::Ready && hooks_.runPageScript) hooks_.runPageScript(host::resetVersionLabelScript());

  const bool error = snap.state == PatchState::Error;
  nlohmann::json status = {
      {"state", pageStateName(snap.state)},
      {"progress", snap.progress},
      {"downloadedBytes", snap.passBytes},
      {"totalBytes", snap.passTotal},
      {"file", snap.currentFile},
      {"fileIndex", snap.fileIndex},
      {"fileCount", snap.fileCount},
      {"message", error ? snap.title : std::string()},
      {"detail", error ? snap.message : std::string()},
      // The page says some errors in the player's language.
      {"errorKey", error ? patcher::errorPageKey(snap.error.code) : ""},
  };
  callPage("setStatus", status);

  pushVersions();
  if (hooks_.refreshTooltip) hooks_.refreshTooltip();
  if ((error || snap.state == PatchState::Ready) && hooks_.showPendingMaintenance) hooks_.showPendingMaintenance();
}

void PatchStatus::onProgressTick() {
  if (!session_.snapshot || !flag(session_.isRunning) || flag(hooks_.gameRunning)) return;
  const PatchSnapshot snap = session_.snapshot();
  if (!isTransferState(snap.state)) return;

  nlohmann::json progress = {
      {"progress", snap.progress},
      {"file", snap.currentFile},
      {"fileIndex", snap.fileIndex},
      {"fileCount", snap.fileCount},
  };
  // Verifying ticks send neither bytes nor speed, and they leave the stored sample and the
  // smoothed speed as they were.
  if (snap.state == PatchState::Downloading) {
    const std::int64_t now = hooks_.monotonicMs();
    // The first tick only stores a sample, since a speed needs two. Requiring a later clock value
    // also keeps the division away from 0.
    if (previousTick_ > 0 && now > previousTick_) {
      // A new pass starts its byte counter at 0 again: that tick counts as no progress.
      double instant = static_cast<double>(snap.passBytes - previousBytes_) * 1000.0 /
                       static_cast<double>(now - previousTick_);
      if (instant < 0) instant = 0;
      // The first speed is taken whole, so the average does not have to climb from 0. After that,
      // an old speed of 1,000,000 and a new one of 2,000,000 give 600,000 + 700,000 = 1,300,000.
      speed_ = speed_ <= 0 ? instant : kSpeedWeightNew * instant + kSpeedWeightOld * speed_;
    }
    previousBytes_ = snap.passBytes;
    previousTick_ = now;
    progress["downloadedBytes"] = snap.passBytes;
    progress["totalBytes"] = snap.passTotal;
    progress["speedBps"] = speed_;
    // With 10,000,000 bytes left at 2,000,000 per second this sends 5. At 1024 or below the member
    // is absent.
    if (speed_ > kEtaMinSpeed) progress["etaSeconds"] = static_cast<double>(snap.passTotal - snap.passBytes) / speed_;
  }
  callPage("setProgress", progress);
}

void PatchStatus::pushVersions() {
  callPage("setVersions", host::versionsValue(session_.snapshot ? session_.snapshot().shownVersion : 0));
}

void PatchStatus::startUpdateCheck() {
  if (!hooks_.post || !hooks_.startJob) return;
  auto fetch = hooks_.fetchLatest;
  if (!fetch) {
    ManifestSource source;  // the channel is read here, on the UI thread
    fetch = [source](VersionInfo& info, std::string& root, const base::CancelToken& cancel) {
      ManifestSource own = source;
      own.transfer.cancel = cancel.flag();  // the launcher's exit ends the check at once
      return fetchLatestForChannel(info, root, own);
    };
  }
  // The job owns copies of what it uses and never touches this object. When it cannot start,
  // this check is skipped; the next one may run.
  hooks_.startJob([fetch = std::move(fetch), post = hooks_.post](const base::CancelToken& cancel) {
    VersionInfo info;
    std::string root;
    const bool ok = fetch(info, root, cancel);
    if (cancel.cancelled()) return;  // the launcher is going: nobody waits for the answer
    core::events::UpdateChecked checked;
    checked.ok = ok;
    if (ok) {
      checked.gameVersion = info.gameVersion;
      checked.launcherVersion = info.launcherVersion;
    }
    post(core::events::message(std::move(checked)));
  });
}

void PatchStatus::onUpdateChecked(const core::events::UpdateChecked& checked) {
  onUpdateCheckResult(checked.ok, checked.gameVersion, checked.launcherVersion);
}

void PatchStatus::onUpdateCheckResult(bool success, std::int32_t gameVersion, std::int32_t launcherVersion) {
  const std::int32_t shown = session_.snapshot ? session_.snapshot().shownVersion : 0;
  // A failed check makes both flags false and so counts as nothing newer.
  const bool launcherNewer = success && launcherVersion > base::product::kLauncherBuild;
  const bool clientNewer = success && shown < gameVersion;

  // No run starts and no offer is made while a client is open; a newer version is only passed on.
  if (flag(hooks_.gameRunning)) {
    if ((launcherNewer || clientNewer) && hooks_.updateReadyWhilePlaying)
      hooks_.updateReadyWhilePlaying(gameVersion, launcherVersion, clientNewer);
    return;
  }
  if (launcherNewer || clientNewer) {
    if (hooks_.clearResumePid) hooks_.clearResumePid();
    // A newer game alone is patched at once. A newer launcher is normally offered first, but a
    // waiting PLAY counts as agreement and starts the run directly.
    if (flag(hooks_.playPending) || !launcherNewer) {
      startUnlessRunning(PatchMode::Update);
    } else if (!updateOffered_) {
      // Keeps the periodic checks from repeating the offer until applyUpdate() clears the flag.
      updateOffered_ = true;
      callPage("updateAvailable", {{"launcher", true}, {"client", clientNewer}});
    }
    return;
  }
  // Reached after a failed check too, so a waiting PLAY still starts the game when the version
  // document cannot be fetched.
  if (flag(hooks_.playPending) && hooks_.launchGame) hooks_.launchGame();
}

void PatchStatus::onPeriodicCheck() {
  if (flag(session_.isRunning) || flag(hooks_.pageBusy) || flag(hooks_.selfUpdating)) return;
  // Without this, an old waiting PLAY could make the result of a background check launch the game.
  if (hooks_.clearPlayPending) hooks_.clearPlayPending();
  startUpdateCheck();
}

void PatchStatus::pause() {
  if (session_.pause) session_.pause();
}

void PatchStatus::resume() {
  if (session_.resume) session_.resume();
}

void PatchStatus::retry() { startUnlessRunning(PatchMode::Update); }

void PatchStatus::applyUpdate() {
  updateOffered_ = false;  // a later check may announce a newer launcher again
  startUnlessRunning(PatchMode::Update);
}

void PatchStatus::checkLauncherUpdate() {
  // The run's own launcher check does the rest.
  if (hooks_.runPageScript) hooks_.runPageScript(host::checkingLauncherUpdateScript());
  startUnlessRunning(PatchMode::Update);
}

void PatchStatus::repair() { startUnlessRunning(PatchMode::Repair); }

void PatchStatus::uiBusy(const nlohmann::json& payload) {
  if (hooks_.setPageBusy) hooks_.setPageBusy(base::boolMember(payload, "busy"));
}

void PatchStatus::onSelfUpdateFailed() {
  // Set before the start, so that the new run already finds the request to skip the launcher
  // check.
  if (session_.skipLauncherCheckOnce) session_.skipLauncherCheckOnce();
  startUnlessRunning(PatchMode::Update);
}

}  // namespace varnok::updates
