#include "updates/updates_module.h"

#include "base/process_values.h"
#include "core/ui_events.h"
#include "patcher/patch_cache.h"

namespace varnok::updates {

UpdatesModule::UpdatesModule(UpdatesServices services) : services_(std::move(services)) {
  patcher::PatchSessionConfig config;
  config.gameFolder = services_.settings.get().gamePath;
  platform::EventLoop* loop = &services_.loop;
  // The session's news, from its thread to the UI thread's loop. The UI thread reads the newest
  // snapshot when it handles the event, so a state it had no time to show is skipped.
  config.callbacks.onStateChanged = [loop](const patcher::PatchSnapshot&) {
    core::events::post(*loop, core::events::PatchState{});
  };
  config.callbacks.onLauncherOffer = [loop](const patcher::LauncherOffer&) {
    core::events::post(*loop, core::events::SelfUpdateOffered{});
  };
  config.speedLimit = [] { return base::downloadLimitBytes(); };
  session_ = std::make_unique<patcher::PatchSession>(std::move(config));

  PatchStatusHooks hooks;
  host::PageCalls* page = &services_.page;
  hooks.callPage = [page](const std::string& name, const nlohmann::json& value) { page->call(name, value); };
  hooks.runPageScript = [page](const std::string& script) { page->runScript(script); };
  hooks.post = [loop](platform::Message message) { return loop->post(std::move(message)); };
  base::Workers* workers = &services_.workers;
  hooks.startJob = [workers](base::Workers::Job job) { return workers->start(std::move(job)); };
  core::LauncherFlags* flags = &services_.flags;
  hooks.gameRunning = [flags] { return flags->gameRunning.load(); };
  hooks.playPending = [flags] { return flags->playPending.load(); };
  hooks.clearPlayPending = [flags] { flags->playPending = false; };
  hooks.pageBusy = [flags] { return flags->pageBusy.load(); };
  hooks.setPageBusy = [flags](bool busy) { flags->pageBusy = busy; };
  hooks.selfUpdating = [flags] { return flags->selfUpdating.load(); };
  hooks.refreshTooltip = services_.versionShown;
  // Usage reports plug in here with their module; the game clients and the feeds' maintenance
  // through connectClients() and connectMaintenance().
  status_ = std::make_unique<PatchStatus>(sessionControl(*session_), std::move(hooks));

  core::ModuleRegistry& registry = services_.registry;
  registerCommands(registry);
  registry.on<core::events::PatchState>([this](core::events::PatchState&) { status_->onPatchState(); });
  registry.on<core::events::UpdateChecked>(
      [this](core::events::UpdateChecked& e) { status_->onUpdateChecked(e); });
  registry.timer("updates.progress", kProgressPushMs, [this] { status_->onProgressTick(); });
  // A background version check when idle, not busy and not self-updating.
  registry.timer("updates.check", kUpdateCheckMs, [this] { status_->onPeriodicCheck(); });
}

// Stops the session while the members its closures use still exist.
UpdatesModule::~UpdatesModule() { stop(); }

// The session object stays in place, and the destructor comes through here again after an explicit
// stop, so stopping the session must tolerate a second call.
void UpdatesModule::stop() { session_->stop(); }

void UpdatesModule::registerCommands(core::ModuleRegistry& registry) {
  registry.command("uiBusy", [this](const nlohmann::json& p) { status_->uiBusy(p); });
  registry.command("pause", [this](const nlohmann::json&) { status_->pause(); });
  registry.command("resume", [this](const nlohmann::json&) { status_->resume(); });
  registry.command("retry", [this](const nlohmann::json&) { status_->retry(); });
  registry.command("repair", [this](const nlohmann::json&) { status_->repair(); });
  registry.command("applyUpdate", [this](const nlohmann::json&) { status_->applyUpdate(); });
  registry.command("checkLauncherUpdate", [this](const nlohmann::json&) { status_->checkLauncherUpdate(); });
  registry.command("clearCache", [this](const nlohmann::json&) {
    // Nothing, and no answer, while a run may be writing packed files.
    if (auto removed = patcher::clearCache(services_.settings.get().gamePath, *session_))
      services_.page.call("cacheCleared", *removed);
  });
}

core::PatchControl UpdatesModule::control() {
  core::PatchControl control;
  control.idle = [this] { return !session_->isRunning(); };
  control.ready = [this] { return session_->snapshot().state == patcher::PatchState::Ready; };
  control.startUpdate = [this] {
    if (!session_->isRunning()) session_->start(patcher::PatchMode::Update);
  };
  control.startUpdateCheck = [this] { status_->startUpdateCheck(); };
  control.resendState = [this] { status_->onPatchState(); };
  control.installedGameVersion = [this] { return installedGameVersion(); };
  control.launcherOffer = [this] { return session_->launcherOffer(); };
  control.patchWithoutLauncher = [this] { status_->onSelfUpdateFailed(); };
  control.setGameFolder = [this](const std::string& folder) { return session_->setGameFolder(folder); };
  return control;
}

void UpdatesModule::connectClients(core::ClientHooks hooks) {
  PatchStatusHooks& h = status_->hooks();
  h.publishRunningClients = std::move(hooks.publishRunningClients);
  h.updateReadyWhilePlaying = std::move(hooks.updateReadyWhilePlaying);
  h.clearResumePid = std::move(hooks.clearResumePid);
  h.launchGame = std::move(hooks.launchGame);
}

// Until this is called, the end of a run shows no held-back maintenance status.
void UpdatesModule::connectMaintenance(std::function<void()> showPendingMaintenance) {
  status_->hooks().showPendingMaintenance = std::move(showPendingMaintenance);
}

void UpdatesModule::connectDownloadResults(
    std::function<void(const patcher::PatchSnapshot&, std::int32_t lastErrno)> report) {
  status_->hooks().downloadReport = std::move(report);
}

int UpdatesModule::installedGameVersion() const {
  int shown = session_->snapshot().shownVersion;
  // A shown version of 0 means the session has none yet, so the game folder is asked: shown 0 with
  // 37 installed gives 37, while shown 40 gives 40 without reading the folder.
  return shown > 0 ? shown : patcher::readInstalledVersion(services_.settings.get().gamePath);
}

}  // namespace varnok::updates
