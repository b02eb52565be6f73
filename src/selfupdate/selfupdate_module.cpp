#include "selfupdate/selfupdate_module.h"

#include <cerrno>
#include <chrono>
#include <future>
#include <mutex>

#include "core/ui_events.h"
#include "selfupdate/launcher_files.h"
#include "selfupdate/leftover_cleanup.h"
#include "selfupdate/splash_state.h"
#include "selfupdate/update_job.h"

namespace varnok::selfupdate {
namespace {

// The processes belong to the UI thread: the job hands each call over and waits for its result.
// A job cancelled meanwhile (the launcher exits) gives up with `abandoned`, and a call still
// queued then never runs.
template <typename T>
T onUiThread(platform::EventLoop& loop, std::function<T()> call, T abandoned, const base::CancelToken& cancel) {
  struct Handover {
    std::mutex mutex;
    bool abandoned = false;
    std::promise<T> result;
  };
  auto handover = std::make_shared<Handover>();
  std::future<T> result = handover->result.get_future();
  const bool posted = core::events::post(loop, core::events::Closure{[handover, call = std::move(call)] {
    std::lock_guard<std::mutex> lock(handover->mutex);
    if (!handover->abandoned) handover->result.set_value(call());
  }});
  if (!posted) return abandoned;
  while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (!cancel.cancelled()) continue;
    std::lock_guard<std::mutex> lock(handover->mutex);
    if (result.wait_for(std::chrono::seconds(0)) == std::future_status::ready) break;
    handover->abandoned = true;
    return abandoned;
  }
  return result.get();
}

// The launcher the job started, as the UI thread sees it.
struct Successor {
  std::uint32_t pid = 0;
  std::unique_ptr<platform::ProcessWatch> watch;
};

}  // namespace

SelfUpdateModule::SelfUpdateModule(SelfUpdateServices services) : services_(std::move(services)) {
  // A launcher set aside by the update that started this one stays until this one has shown
  // itself: that launcher watches for it to go.
  cleanupOldLauncherFiles(services_.exeDir, SetAside::Keep);
  core::ModuleRegistry& registry = services_.registry;
  registry.on<core::events::SelfUpdateOffered>([this](core::events::SelfUpdateOffered&) { onOffered(); });
  registry.on<core::events::SelfUpdateFailed>([this](core::events::SelfUpdateFailed&) { onFailed(); });
  // Once more when the launcher that started this one has surely ended.
  leftoverTimer_ = registry.timer("selfupdate.leftovers", kLeftoverPassMs, [this] { onLeftoverTimer(); });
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
  job.firstShow.limitMs = services_.firstShowLimitMs;
  platform::EventLoop* loop = &services_.loop;
  platform::Processes* processes = &services_.processes;
  platform::InstanceLock* instance = services_.instance;
  lentName_ = false;
  bool* lentName = &lentName_;
  const bool started = services_.workers.start([job, state, loop, processes, instance,
                                                lentName](const base::CancelToken& cancel) mutable {
    auto successor = std::make_shared<Successor>();  // touched on the UI thread only
    job.start = [=, &cancel](const platform::StartRequest& request) {
      return onUiThread<platform::StartResult>(
          *loop,
          [=] {
            platform::StartResult result = processes->start(request);
            if (result.pid == 0) return result;
            successor->pid = result.pid;
            successor->watch = processes->watch(result.pid);
            // The new launcher takes the install's name as it starts.
            if (instance) {
              instance->release();
              *lentName = true;
            }
            return result;
          },
          platform::StartResult{0, ECANCELED}, cancel);
    };
    // A launcher that cannot be watched counts as running until its time is up.
    job.firstShow.running = [=, &cancel] {
      auto running = [=] {
        return !successor->watch || successor->watch->poll().state == platform::ProcessEnd::State::Running;
      };
      return onUiThread<bool>(*loop, running, true, cancel);
    };
    job.firstShow.end = [=, &cancel] {
      onUiThread<bool>(*loop, [=] { return processes->terminate(successor->pid); }, false, cancel);
    };
    job.firstShow.wait = [&cancel](int ms) {
      waitUnlessCancelled(ms, cancel);
      return !cancel.cancelled();
    };
    if (runUpdate(job, *state, cancel)) core::events::post(*loop, core::events::SelfUpdateFailed{});
  });
  if (!started) onFailed();  // the launcher is on its way out
}

void SelfUpdateModule::onFailed() {
  if (services_.splash) services_.splash->close();
  // The install's name back from a successor that gave up (its end freed it).
  if (lentName_ && services_.instance) services_.instance->claim(base::product::kInstanceName);
  lentName_ = false;
  services_.flags.selfUpdating = false;
  if (services_.showMainWindow) services_.showMainWindow();
  if (services_.patch.patchWithoutLauncher) services_.patch.patchWithoutLauncher();
}

void SelfUpdateModule::launcherShown() {
  if (shown_) return;
  shown_ = true;
  if (!services_.flags.selfUpdating) cleanupOldLauncherFiles(services_.exeDir, SetAside::Remove);
}

void SelfUpdateModule::onLeftoverTimer() {
  // A swap under way owns the download and the backup, and a launcher that has not shown itself
  // yet still needs the one set aside for it: the pass waits for the next tick.
  if (services_.flags.selfUpdating || !shown_) return;
  cleanupOldLauncherFiles(services_.exeDir, SetAside::Remove);
  services_.registry.stopTimer(leftoverTimer_);
}

}  // namespace varnok::selfupdate
