#include "selfupdate/selfupdate_module.h"

#include <cerrno>
#include <chrono>
#include <future>
#include <mutex>

#include "selfupdate/launcher_files.h"
#include "selfupdate/leftover_cleanup.h"
#include "selfupdate/splash_state.h"
#include "selfupdate/update_job.h"
#include "shell/messages.h"
#include "shell/ui_events.h"

namespace varnok::selfupdate {
namespace {

// The processes belong to the UI thread: the job hands the start over and waits for its result.
// A job cancelled meanwhile (the launcher exits) gives up, and a start still queued then never
// runs.
platform::StartResult startOnUiThread(platform::EventLoop& loop, platform::Processes& processes,
                                      const platform::StartRequest& request, const base::CancelToken& cancel) {
  struct Handover {
    std::mutex mutex;
    bool abandoned = false;
    std::promise<platform::StartResult> result;
  };
  auto handover = std::make_shared<Handover>();
  std::future<platform::StartResult> result = handover->result.get_future();
  platform::Processes* table = &processes;
  const bool posted = shell::events::post(loop, shell::events::Closure{[handover, table, request] {
    std::lock_guard<std::mutex> lock(handover->mutex);
    if (!handover->abandoned) handover->result.set_value(table->start(request));
  }});
  if (!posted) return {0, ECANCELED};
  while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (!cancel.cancelled()) continue;
    std::lock_guard<std::mutex> lock(handover->mutex);
    if (result.wait_for(std::chrono::seconds(0)) == std::future_status::ready) break;
    handover->abandoned = true;
    return {0, ECANCELED};
  }
  return result.get();
}

}  // namespace

SelfUpdateModule::SelfUpdateModule(SelfUpdateServices services) : services_(std::move(services)) {
  cleanupOldLauncherFiles(services_.exeDir);
  shell::ModuleRegistry& registry = services_.registry;
  registry.on<shell::events::SelfUpdateOffered>([this](shell::events::SelfUpdateOffered&) { onOffered(); });
  registry.on<shell::events::SelfUpdateFailed>([this](shell::events::SelfUpdateFailed&) { onFailed(); });
  // Once more when the launcher that started this one has surely ended.
  registry.timer(shell::kTimerLeftovers, shell::kTimerLeftoversMs, [this] { onLeftoverTimer(); });
}

void SelfUpdateModule::onOffered() {
  if (services_.flags.selfUpdating) return;  // one update at a time
  patcher::LauncherOffer offer = services_.patch.launcherOffer ? services_.patch.launcherOffer() : patcher::LauncherOffer{};
  // Only ever forward: an offer of this build or an older one patches the game instead.
  if (offer.version <= base::product::kLauncherBuild) {
    if (services_.patch.patchWithoutLauncher) services_.patch.patchWithoutLauncher();
    return;
  }
  services_.flags.selfUpdating = true;
  if (services_.hideMainWindow) services_.hideMainWindow();

  auto state = std::make_shared<SplashState>();
  state->versionText = versionText(offer.version);
  state->total = offer.size > 0 ? offer.size : 1;
  state->laterText = services_.nativeText ? services_.nativeText("splash_later") : std::string();
  if (state->laterText.empty()) state->laterText = "Later";
  if (services_.splash)
    services_.splash->show([state] { return splashFrame(*state); }, services_.exeDir + kLogoFile,
                           [state] { state->skipped = true; });

  UpdateJob job;
  job.offer = offer;
  job.exePath = services_.exePath;
  job.simpleMode = services_.simpleMode;
  job.exeDir = services_.exeDir;
  job.defaultRoot = services_.defaultRoot;
  job.exitNow = [exitNow = services_.exitNow] {
    if (exitNow) exitNow(0);
  };
  job.wait = services_.failureWait;
  job.timings = services_.timings;
  job.deadline = services_.downloadDeadline;
  platform::EventLoop* loop = &services_.loop;
  platform::Processes* processes = &services_.processes;
  const bool started = services_.workers.start([job, state, loop, processes](const base::CancelToken& cancel) mutable {
    job.start = [loop, processes, &cancel](const platform::StartRequest& request) {
      return startOnUiThread(*loop, *processes, request, cancel);
    };
    if (runUpdate(job, *state, cancel)) shell::events::post(*loop, shell::events::SelfUpdateFailed{});
  });
  if (!started) onFailed();  // the launcher is on its way out
}

void SelfUpdateModule::onFailed() {
  if (services_.splash) services_.splash->close();
  services_.flags.selfUpdating = false;
  if (services_.showMainWindow) services_.showMainWindow();
  if (services_.patch.patchWithoutLauncher) services_.patch.patchWithoutLauncher();
}

void SelfUpdateModule::onLeftoverTimer() {
  // A swap under way owns the download and the backup: the pass waits for the next tick.
  if (services_.flags.selfUpdating) return;
  cleanupOldLauncherFiles(services_.exeDir);
  services_.registry.killTimer(shell::kTimerLeftovers);
}

}  // namespace varnok::selfupdate
