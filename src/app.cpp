#include "app.h"

#include <nlohmann/json.hpp>

#include "host/page_host.h"
#include "shell/autostart.h"
#include "shell/files.h"
#include "shell/localizer.h"
#include "shell/messages.h"
#include "shell/play_reminder.h"
#include "shell/process_values.h"
#include "shell/settings_page.h"
#include "shell/ui_files.h"

namespace varnok {

App::App(platform::Platform& platform, std::string commandLine)
    : platform_(platform),
      commandLine_(std::move(commandLine)),
      flags_(parseCommandLine(commandLine_)),
      paths_(platform.system->folders()) {}

App::~App() {
  // The session's worker and the background jobs post to the loop: they end first. Then no
  // timer may tick into a destroyed App, and no handler may outlive it.
  workers_.stopAll();
  if (session_) session_->stop();
  bridge_.setView(nullptr);
  if (platform_.pageView) platform_.pageView->setMessageHandler(nullptr);
  if (platform_.loop) {
    for (int id : {kTimerProgress, kTimerFeeds, kTimerUpdateCheck, kTimerClientScan, kTimerLeftovers,
                   kTimerUsagePing})
      platform_.loop->killTimer(id);
    platform_.loop->setMessageHandler(nullptr);
    platform_.loop->setTimerHandler(nullptr);
  }
  if (platform_.instance) platform_.instance->setActivationHandler(nullptr);
  tray_.reset();
  window_.reset();
}

int App::run() {
  if (!start()) return 1;
  return platform_.loop->run();
}

bool App::start() {
  auto& loop = *platform_.loop;
  loop.setMessageHandler([this](platform::Message& m) { switchboard_.deliver(m); });
  loop.setTimerHandler([this](int id) { onTimer(id); });
  if (platform_.instance) platform_.instance->setActivationHandler([this] { onActivationRequest(); });

  loadSettings();
  setChannelPath(settings.channel);
  setDownloadLimitMBps(settings.downloadLimitMBps);
  createPatchSession();
  createPatchStatus();
  decideSimpleMode();
  // The web view is part of the platform layer, so there is no runtime to look for. The
  // uninstall registration of an install comes with the installer.
  if (!createWindowAndTray()) return false;
  // Self-update leftovers go here once the launcher updates itself. Then the page files: a
  // failed write leaves the previous files, and the page host falls back to the copy beside the
  // executable.
  if (platform_.resources) writeUiFiles(*platform_.resources, paths_.appDir());
  wireMessages();
  wirePageCommands();
  if (!simpleMode) startPageHost();
  startTimers();
  return true;
}

void App::requestExit() {
  if (window_) {
    window_->exit();  // its hooks close the rest and end the loop
  } else {
    stopLoop();
  }
}

void App::stopLoop() {
  auto& loop = *platform_.loop;
  for (int id : {kTimerProgress, kTimerFeeds, kTimerUpdateCheck, kTimerClientScan}) loop.killTimer(id);
  loop.quit(0);
}

void App::loadSettings() {
  std::string dataDir = paths_.dataDir();
  sealed_ = std::make_unique<SealedValues>(*platform_.secrets, dataDir + "/launcher.key",
                                           platform_.system->machineId(), platform_.system->userId());
  settingsStore_ = std::make_unique<SettingsStore>(paths_.settingsFile(), paths_.exeDir(), *sealed_);
  settingsStore_->load(settings);
}

bool App::saveSettings() { return settingsStore_ && settingsStore_->save(settings); }

std::string App::nativeLanguage() const {
  return Localizer::selectLanguage(settings.language, settings.languageExplicit, platform_.system->uiLocale());
}

std::string App::nativeText(const std::string& key, const std::string& path) const {
  return Localizer::lookup(key, nativeLanguage(), path);
}

void App::applySettingsFromPage(const nlohmann::json& payload) {
  PageSettingsResult result = applyPageSettings(settings, payload);
  if (!result.applied) return;
  saveSettings();
  applyAutostart(paths_, settings.startWithWindows);
  setDownloadLimitMBps(settings.downloadLimitMBps);
  // A changed language refetches the feeds, and a given consent sends the "boot" event once the
  // page has booted; both belong to subsystems that plug in here.
}

void App::answerUsageConsent(const nlohmann::json& payload) {
  applyUsageConsent(settings, payload);
  saveSettings();
  bridge_.runPageScript(settingsMirrorScript(settings));
  // The "boot" usage event follows here once usage reports are part of the launcher.
}

void App::decideSimpleMode() {
  // Natively there is no compatibility layer to detect: the switch alone decides.
  simpleMode = flags_.simple;
}

void App::createPatchSession() {
  patcher::PatchSessionConfig config;
  config.gameFolder = settings.gamePath;
  platform::EventLoop* loop = platform_.loop;
  config.post = [loop](platform::Message message) { return loop->post(std::move(message)); };
  session_ = std::make_unique<patcher::PatchSession>(std::move(config));
}

void App::createPatchStatus() {
  patcher::PatchStatusHooks hooks;
  hooks.callPage = [this](const std::string& name, const nlohmann::json& value) { bridge_.callPage(name, value); };
  hooks.runPageScript = [this](const std::string& script) { bridge_.runPageScript(script); };
  platform::EventLoop* loop = platform_.loop;
  hooks.post = [loop](platform::Message message) { return loop->post(std::move(message)); };
  hooks.startJob = [this](Workers::Job job) { return workers_.start(std::move(job)); };
  hooks.gameRunning = [this] { return gameRunning.load(); };
  hooks.playPending = [this] { return playPending.load(); };
  hooks.clearPlayPending = [this] { playPending = false; };
  hooks.pageBusy = [this] { return pageBusy.load(); };
  hooks.setPageBusy = [this](bool busy) { pageBusy = busy; };
  hooks.selfUpdating = [this] { return selfUpdating.load(); };
  hooks.refreshTooltip = [this] { refreshTrayTooltip(); };
  // Running clients, crash resume, PLAY, usage reports and maintenance plug in here with their
  // subsystems.
  status_ = std::make_unique<patcher::PatchStatus>(patcher::sessionControl(*session_), std::move(hooks));
}

bool App::createWindowAndTray() {
  if (!platform_.window) return false;
  MainWindowHooks hooks;
  hooks.patchIdle = [this] { return !session_->isRunning(); };
  hooks.anyClientRunning = [this] { return gameRunning.load(); };
  hooks.startUpdateCheck = [this] {
    playPending = false;
    status_->startUpdateCheck();
  };
  hooks.showBalloon = [this](const std::string& title, const std::string& text) {
    if (tray_) tray_->showBalloon(title, text);
  };
  hooks.callPage = [this](const std::string& name, const nlohmann::json& value) { bridge_.callPage(name, value); };
  // A page not seen (hidden to the tray, minimised) stops its animations.
  hooks.pageVisible = [this](bool visible) {
    if (platform_.pageView && !simpleMode) platform_.pageView->setVisible(visible);
  };
  hooks.beforeExit = [this] {
    if (tray_) tray_->removeIcon();
    workers_.stopAll();
    session_->stop();
    bridge_.setView(nullptr);
  };
  hooks.afterExit = [this] { stopLoop(); };
  window_ = std::make_unique<MainWindowController>(*platform_.window, std::move(hooks), simpleMode);
  if (!flags_.tray) window_->show(false);

  if (platform_.tray && platform_.notifier) {
    tray_ = std::make_unique<TrayController>(*platform_.tray, *platform_.notifier, *window_);
    tray_->addIcon();
    refreshTrayTooltip();
  }
  return true;
}

void App::startPageHost() {
  platform::WebView* view = platform_.pageView;
  if (!view) return;
  bridge_.setView(view);
  view->setMessageHandler([this](const std::string& text) { bridge_.dispatch(text); });
  embeddingAvailable = host::loadLauncherPage(*view, paths_.appDir(), paths_.exeDir());
}

void App::wireMessages() {
  switchboard_.on(WM_APP_TOAST, [this](platform::Message& m) { window_->onToastMessage(m); });
  switchboard_.on(WM_APP_PATCH_STATE, [this](platform::Message&) { status_->onPatchState(); });
  switchboard_.on(WM_APP_UPDATE_CHECK, [this](platform::Message& m) { status_->onUpdateCheckMessage(m); });
  // Until the launcher can replace itself, an offered launcher build is skipped for this run and
  // the game is patched, as after a failed self-update.
  auto skipLauncherAndPatch = [this](platform::Message&) {
    selfUpdating = false;
    status_->onSelfUpdateFailed();
  };
  switchboard_.on(WM_APP_SELF_UPDATE, skipLauncherAndPatch);
  switchboard_.on(WM_APP_SELF_UPDATE_FAILED, skipLauncherAndPatch);
}

void App::startTimers() {
  auto& loop = *platform_.loop;
  loop.setTimer(kTimerProgress, kTimerProgressMs);
  loop.setTimer(kTimerFeeds, kTimerFeedsMs);
  loop.setTimer(kTimerUpdateCheck, kTimerUpdateCheckMs);
  loop.setTimer(kTimerClientScan, kTimerClientScanMs);
  loop.setTimer(kTimerLeftovers, kTimerLeftoversMs);
  loop.setTimer(kTimerUsagePing, kTimerUsagePingMs);
}

void App::onTimer(int timerId) {
  switch (timerId) {
    case kTimerProgress:  // push download progress to the page
      status_->onProgressTick();
      break;
    case kTimerFeeds:  // feed pass in the current language, then the play reminder
      runPlayReminder();
      break;
    case kTimerUpdateCheck:  // background version check when idle, not busy, not self-updating
      status_->onPeriodicCheck();
      break;
    case kTimerClientScan:  // running game clients, when idle and not self-updating
      break;
    case kTimerLeftovers:  // once: self-update leftovers
      platform_.loop->killTimer(kTimerLeftovers);
      break;
    case kTimerUsagePing:  // usage ping
      break;
    default:
      break;
  }
}

void App::runPlayReminder() {
  std::string before = settings.lastPlayReminder;
  PlayReminderOutcome outcome =
      checkPlayReminder(settings.gamePath, files::nowMs() / 1000, gameRunning.load(), settings.lastPlayReminder);
  if (settings.lastPlayReminder != before) saveSettings();
  if (outcome == PlayReminderOutcome::ShowBalloon && tray_)
    tray_->showReminderBalloon(nativeText("reminder_title"), nativeText("reminder_text"));
}

void App::onActivationRequest() {
  if (!window_) return;
  window_->restoreIfMinimized();
  window_->show(false);
}

int App::installedGameVersion() const {
  int shown = session_ ? session_->snapshot().shownVersion : 0;
  return shown > 0 ? shown : patcher::readInstalledVersion(settings.gamePath);
}

void App::refreshTrayTooltip() {
  if (tray_) tray_->refreshTooltip(installedGameVersion(), 0);
}

}  // namespace varnok
