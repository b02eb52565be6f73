#include "app.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/clock.h"
#include "base/process_values.h"
#include "base/product.h"
#include "core/localizer.h"
#include "core/ui_events.h"
#include "host/page_contract.h"
#include "page/engine_check.h"
#include "patcher/manifest_fetch.h"
#include "shell/ui_files.h"

namespace varnok {

App::App(platform::Platform& platform, base::CommandLineFlags flags)
    : platform_(platform), flags_(std::move(flags)), paths_(platform.system->folders()) {}

App::App(platform::Platform& platform, const std::string& commandLine)
    : App(platform, base::parseCommandLine(commandLine)) {}

App::~App() {
  // Background jobs and the session's worker post to the loop: they end first (reports still
  // being sent get a short grace). Then the modules go in reverse order of making, and no timer
  // or handler outlives them.
  finishReports();
  // Jobs may still use the modules, so the workers stop while the modules exist.
  workers_.stopAll();
  if (updates_) updates_->stop();
  if (registry_) registry_->stopTimers();
  // The platform is only referenced and outlives this object, so its loop would otherwise keep
  // handlers that capture a destroyed App.
  if (platform_.loop) {
    platform_.loop->setMessageHandler(nullptr);
    platform_.loop->setTimerHandler(nullptr);
  }
  // The explicit resets keep users ahead of what they use: gameConfig_ holds a raw pointer to
  // clients_, selfUpdate_ and clients_ hold pointers into shell_, and updates_ goes last because
  // many modules were given its control. The registry and the settings service are left to member
  // destruction, which comes after this body.
  pageModule_.reset();
  clientExit_.reset();
  telemetry_.reset();
  install_.reset();
  simple_.reset();
  pane_.reset();
  hero_.reset();
  account_.reset();
  settingsModule_.reset();
  selfUpdate_.reset();
  gameConfig_.reset();
  clients_.reset();
  shell_.reset();
  feeds_.reset();
  updates_.reset();
}

int App::run() {
  if (!start()) return 1;
  return platform_.loop->run();
}

bool App::start() {
  platform::EventLoop& loop = *platform_.loop;
  registry_ = std::make_unique<core::ModuleRegistry>(commands_, switchboard_, loop, host::pageCommands());
  loop.setMessageHandler([this](platform::Message& m) { switchboard_.deliver(m); });
  loop.setTimerHandler([this](int id) { registry_->tick(id); });

  settings_ = std::make_unique<core::SettingsService>(*platform_.secrets, paths_.dataDir(), paths_.exeDir(),
                                                platform_.system->machineId(), platform_.system->userId());
  settings_->load();
  base::setChannelPath(settings_->get().channel);
  base::setDownloadLimitMBps(settings_->get().downloadLimitMBps);
  // Natively there is no compatibility layer to detect: the switch alone decides.
  simpleMode_ = flags_.simple;
  if (!simpleMode_ && !checkWebEngine()) return false;
  if (!platform_.window) return false;
  // A page host that cannot be made is explained once the window shows.
  const bool pageHostMade = simpleMode_ || makePageHost();

  updates_ = std::make_unique<updates::UpdatesModule>(updates::UpdatesServices{
      *registry_, *settings_, page_, loop, workers_, launcherFlags_, [this] {
        if (shell_) shell_->refreshTrayTooltip();
      }});

  makeFeeds();

  shell::ShellServices services{*registry_, platform_, *settings_, page_, launcherFlags_, updates_->control(),
                                [this](const std::string& key) { return nativeText(key); }};
  services.simpleMode = simpleMode_;
  services.startInTray = flags_.tray;
  services.beforeExit = [this] {
    finishReports();
    workers_.stopAll();
    updates_->stop();
    bridge_.setView(nullptr);
  };
  services.afterExit = [this] { stopLoop(); };
  services.pageVisibilityChanged = [this](bool visible) {
    if (pane_) pane_->onMinimized(!visible);
  };
  shell_ = std::make_unique<shell::ShellModule>(std::move(services));
  if (!pageHostMade) {
    if (platform_.dialogs && platform_.desktop)
      page::showWebEngineMissing(*platform_.dialogs, *platform_.desktop, nativeLanguage());
    return false;
  }

  if (platform_.processes) {
    makeClients();
    makeGameConfig();
    makeSelfUpdate();
  }

  // The page files: a failed write leaves the previous files, and the page host falls back to
  // the copy beside the executable.
  if (platform_.resources) shell::writeUiFiles(*platform_.resources, paths_.appDir());
  settingsModule_ = std::make_unique<shell::SettingsModule>(*registry_, *settings_, page_, paths_);
  settingsModule_->onLanguageChanged([this] { feeds_->startFeedPass(); });
  makeAccountAndPane();
  makeSimple();
  makeInstall();
  makeTelemetry();
  page::PageServices pageServices{*registry_, bridge_, page_, platform_, paths_, *settings_, updates_->control()};
  pageServices.fetchFeeds = [this] { feeds_->startFeedPass(); };
  pageServices.currentToken = [this] { return account_->currentToken(); };
  pageServices.refreshAccount = [this] { account_->requestAccountRefresh(); };
  pageServices.sendBootEvent = [this] { telemetry_->onPageBooted(); };
  pageServices.startHeroOffer = [this] { hero_->startHeroOffer(); };
  pageServices.enterInstallMode = [this](bool first) { return install_->enterInstallModeIfNeeded(first); };
  pageServices.pageRestarted = [this] { pane_->pageRestarted(); };
  pageServices.pageShown = [this] {
    if (selfUpdate_) selfUpdate_->launcherShown();
  };
  pageServices.engineFailed = [this] {
    // Not inside the engine's own signal: the box and the exit run as the next message.
    platform_.loop->post(core::events::message(core::events::Closure{[this] { quitWithEngineMissing(); }}));
  };
  pageModule_ = std::make_unique<page::PageModule>(std::move(pageServices), simpleMode_ ? nullptr : platform_.pageView);

  // Simple mode has no page to boot: the simple launcher starts instead, and has shown itself
  // once the main loop runs.
  if (simple_) {
    simple_->start();
    platform_.loop->post(core::events::message(core::events::Closure{[this] {
      if (selfUpdate_) selfUpdate_->launcherShown();
    }}));
  }
  return true;
}

void App::makeSimple() {
  // On this return simple_ stays null, and makeInstall() then uses the platform's own folder
  // picker.
  if (!simpleMode_ || !platform_.simpleWindow) return;
  simple::SimpleServices services{*registry_, bridge_,         *platform_.loop, *platform_.simpleWindow,
                                  *settings_, paths_,          launcherFlags_,  updates_->control()};
  services.nativeText = [this](const std::string& key, const std::string& path) { return nativeText(key, path); };
  services.dialogs = platform_.dialogs;
  services.desktop = platform_.desktop;
  services.folderPicker = platform_.folderPicker;
  // The install module is made right after this one.
  services.needsInstall = [this] { return install_ && install_->needsInstall(); };
  services.enterInstallMode = [this] {
    if (install_) install_->enterInstallModeIfNeeded(true);
  };
  services.installPath = [this] { return install_ ? install_->installPath() : std::string(); };
  // A play request does nothing when the launcher has no process control, since clients_ is then
  // null.
  services.requestPlay = [this] {
    if (clients_) clients_->requestPlay();
  };
  services.sendBootEvent = [this] {
    if (telemetry_) telemetry_->onPageBooted();
  };
  services.quit = [this] { requestExit(); };
  simple_ = std::make_unique<simple::SimpleModule>(std::move(services));
}

void App::makeFeeds() {
  feeds::FeedSources sources;
  sources.siteHost = base::product::kSiteHost;
  sources.appDir = paths_.appDir();
  sources.exeDir = paths_.exeDir();
  feeds::FeedsServices services{*registry_, *settings_, page_, workers_, *platform_.loop, updates_->control(), sources};
  // The shell and the page are made after the feeds (the feed pass ticks before the play
  // reminder on the shared timer): both are reached once they exist.
  services.balloon = [this](const std::string& title, const std::string& text) {
    if (shell_) shell_->showBalloon(title, text);
  };
  // Reads as false until the page module exists.
  services.embeddingAvailable = [this] { return pageModule_ && pageModule_->embeddingAvailable(); };
  services.refreshAccount = [this] {
    if (account_) account_->requestAccountRefresh();
  };
  feeds_ = std::make_unique<feeds::FeedsModule>(std::move(services));
  // Connected only after feeds_ is assigned, because the callback uses it without a test.
  updates_->connectMaintenance([this] { feeds_->showPendingMaintenance(); });
}

void App::makeAccountAndPane() {
  account::AccountServices account{*registry_, *settings_, page_, workers_, *platform_.loop, base::product::kSiteHost};
  // A sign-in binds a held hero; sign-out forgets it itself (and tells the page).
  account.heroSync = [this] {
    if (hero_) hero_->heroSync();
  };
  account.closePane = [this] {
    if (pane_) pane_->closePane();
  };
  platform::SitePane* sitePane = simpleMode_ ? nullptr : platform_.sitePane;
  account.clearSiteCookies = [sitePane] {
    if (sitePane) sitePane->clearSiteCookies(base::product::kSiteHost);
  };
  account_ = std::make_unique<account::AccountModule>(std::move(account));

  account::HeroServices hero{*registry_, *settings_, page_, workers_, *platform_.loop, base::product::kSiteHost};
  hero.currentToken = [this] { return account_->currentToken(); };
  hero_ = std::make_unique<account::HeroModule>(std::move(hero));

  page::PaneServices pane{*registry_,
                          *settings_,
                          page_,
                          workers_,
                          *platform_.loop,
                          base::product::kSiteHost,
                          platform_.desktop,
                          sitePane,
                          [this] { return account_->currentToken(); },
                          [this] { return pageModule_ && pageModule_->embeddingAvailable(); }};
  pane_ = std::make_unique<page::PaneModule>(std::move(pane));
}

void App::makeGameConfig() {
  gameconfig::GameConfigServices services{*registry_, *settings_, page_};
  services.displays = platform_.displayModes;
  // Needs clients_ to exist already. The callbacks keep this raw pointer, so the game settings
  // module must be destroyed before the clients module.
  clients::ClientsModule* clients = clients_.get();
  services.runningClients = [clients] { return clients->tracker().countClientsNow(); };
  services.lastKnownClients = [clients] { return clients->tracker().knownClientCount(); };
  services.startProgram = [clients](const std::string& program, const std::string& folder) {
    return clients->startProgram(program, folder);
  };
  gameConfig_ = std::make_unique<gameconfig::GameConfigModule>(std::move(services));
}

void App::makeSelfUpdate() {
  selfupdate::SelfUpdateServices services{*registry_,           *platform_.loop,       workers_,
                                          launcherFlags_,       updates_->control(),   platform_.splash,
                                          *platform_.processes, paths_.exePath(),      paths_.exeDir()};
  services.exitNow = platform_.exitNow;
  services.simpleMode = simpleMode_;
  services.instance = platform_.instance;
  shell::MainWindowController* window = &shell_->window();
  services.hideMainWindow = [window] { window->stepAside(); };
  services.showMainWindow = [window] { window->show(false); };
  services.nativeText = [this](const std::string& key) { return nativeText(key); };
  selfUpdate_ = std::make_unique<selfupdate::SelfUpdateModule>(std::move(services));
}

void App::makeTelemetry() {
  telemetry::TelemetryServices services{*registry_, *settings_, workers_, base::product::kSiteHost};
  services.runningClients = [this] { return clients_ ? clients_->tracker().knownClientCount() : 0; };
  services.gameVersion = updates_->control().installedGameVersion;
  telemetry_ = std::make_unique<telemetry::TelemetryModule>(std::move(services));
  clientExit_ = std::make_unique<telemetry::ClientExitReporter>(telemetry::ClientExitServices{
      *settings_, workers_, base::product::kSiteHost, updates_->control().installedGameVersion});
  telemetry::TelemetryModule* telemetry = telemetry_.get();
  settingsModule_->onUsageConsent([telemetry] { telemetry->onConsentChanged(); });
  updates_->connectDownloadResults([telemetry](const patcher::PatchSnapshot& snapshot, std::int32_t lastError) {
    telemetry->onPatchState(snapshot, lastError);
  });
}

void App::finishReports() {
  // One deadline is shared by both calls. If telemetry takes 1.5 s, the client-exit reporter gets
  // about 500 ms; if telemetry uses the full 2 s, the difference is zero or negative and max()
  // turns it into 0. The steady clock keeps a change of the system time from stretching or cutting
  // the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  auto left = [deadline] {
    return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        deadline - std::chrono::steady_clock::now()));
  };
  if (telemetry_) telemetry_->finishReports(left());
  if (clientExit_) clientExit_->finish(left());
}

void App::makeInstall() {
  install::InstallServices services{*registry_, *settings_, page_, paths_, updates_->control()};
  // In simple mode the chooser asks the install question again when it closes.
  services.folderPicker = simple_ ? simple_->installFolderPicker() : platform_.folderPicker;
  services.desktop = platform_.desktop;
  services.processes = platform_.processes;
  services.exitNow = platform_.exitNow;
  services.simpleMode = simpleMode_;
  // The install panel names what the site's game takes, asked in the background.
  platform::EventLoop* loop = platform_.loop;
  base::Workers* workers = &workers_;
  services.measureGame = [loop, workers](std::function<void(std::int64_t)> done) {
    const patcher::ManifestSource source;  // the channel is read here, on the UI thread
    workers->start([source, loop, done = std::move(done)](const base::CancelToken& cancel) {
      patcher::ManifestSource own = source;
      own.transfer.cancel = cancel.flag();
      const std::int64_t bytes = patcher::publishedGameBytes(own);
      if (cancel.cancelled()) return;  // the launcher is going: nobody waits for the answer
      loop->post(core::events::message(core::events::Closure{[done, bytes] { done(bytes); }}));
    });
  };
  install_ = std::make_unique<install::InstallModule>(std::move(services));
  // A launcher running from an install keeps it in the list of installed programs.
  install_->registerAtStart();
}

void App::makeClients() {
  shell::MainWindowController* window = &shell_->window();
  shell::ShellModule* shell = shell_.get();
  clients::ClientsDesktop desktop;
  desktop.stepAside = [window] { window->stepAside(); };
  desktop.comeBack = [window] { window->comeBack(); };
  desktop.restoreIfMinimized = [window] {
    if (!window->window().isMinimized()) return;
    window->restoreIfMinimized();
    window->show(false);
  };
  desktop.windowSeen = [window] { return window->seen(); };
  desktop.balloon = [shell](const std::string& title, const std::string& text) { shell->showBalloon(title, text); };
  desktop.showClientCount = [shell](int count) { shell->showClientCount(count); };
  // The loop may not end inside a page command: the exit runs as the next message.
  desktop.exitLauncher = [this] {
    platform_.loop->post(core::events::message(core::events::Closure{[this] { requestExit(); }}));
  };

  clients::ClientsServices services{*registry_, *settings_, page_, launcherFlags_, updates_->control(),
                                    *platform_.processes};
  services.windows = platform_.clientWindows;
  services.desktop = std::move(desktop);
  services.nativeText = [this](const std::string& key) { return nativeText(key); };
  services.defaultWinePrefix = paths_.dataDir() + "/wine";
  services.simpleMode = simpleMode_;
  // The client-exit reports and "play" go to telemetry, made later.
  services.recordClientExit = [this](std::uint32_t exitCode, std::int64_t startMs) {
    if (clientExit_) clientExit_->reportClientExit(exitCode, startMs);
  };
  services.usageEvent = [this](const std::string& name) {
    if (telemetry_) telemetry_->recordEvent(name);
  };
  clients_ = std::make_unique<clients::ClientsModule>(std::move(services));
  updates_->connectClients(clients_->patchHooks());
  if (shell_->tray()) shell_->tray()->setCrashResumePending([this] { return clients_->crashResumePending(); });
}

void App::requestExit() {
  if (shell_) {
    // The hooks given to the shell in start() do the work: beforeExit stops reports, workers and
    // updates and detaches the view, and afterExit calls stopLoop(). Without a shell there are no
    // hooks, so the loop is stopped directly.
    shell_->requestExit();  // its hooks close the rest and end the loop
  } else {
    stopLoop();
  }
}

void App::stopLoop() {
  if (registry_) registry_->stopTimers();
  // Hands over exitCode_ as it is now; a later change has no effect on this quit.
  platform_.loop->quit(exitCode_);
}

bool App::checkWebEngine() {
  platform::WebEngine* engine = platform_.webEngine;
  if (!engine) return true;  // a test's page view, or no display (then there is no window either)
  if (!platform_.dialogs || !platform_.desktop) return engine->available();
  const std::string language = nativeLanguage();
  page::EngineCheckServices services{*engine, *platform_.dialogs, *platform_.desktop};
  services.installer = platform_.engineInstaller;
  services.window = platform_.splash;
  services.pump = platform_.pumpEvents ? platform_.pumpEvents
                                       : [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  services.nowMs = base::files::monotonicMs;
  services.language = language;
  std::string unusable;
  services.unusable = &unusable;
  if (page::ensureWebEngine(services)) return true;
  page::showWebEngineMissing(*platform_.dialogs, *platform_.desktop, language, unusable);
  return false;
}

bool App::makePageHost() {
  platform::WebEngine* engine = platform_.webEngine;
  if (!engine) return true;  // the page view came with the platform (tests)
  // On failure the platform record is left untouched. On success the view and site pane are stored
  // in it, and makeAccountAndPane() and the page module read them later in start().
  if (!engine->createPageHost()) return false;
  platform_.pageView = engine->pageView();
  platform_.sitePane = engine->sitePane();
  return true;
}

void App::quitWithEngineMissing() {
  if (platform_.dialogs && platform_.desktop)
    page::showWebEngineMissing(*platform_.dialogs, *platform_.desktop, nativeLanguage());
  exitCode_ = 1;
  requestExit();
}

std::string App::nativeLanguage() const {
  const core::Settings& s = settings_->get();
  return core::Localizer::selectLanguage(s.language, s.languageExplicit, platform_.system->uiLocale());
}

std::string App::nativeText(const std::string& key, const std::string& path) const {
  return core::Localizer::lookup(key, nativeLanguage(), path);
}

}  // namespace varnok
