#include "app.h"

#include <nlohmann/json.hpp>

#include "shell/autostart.h"
#include "shell/localizer.h"
#include "shell/messages.h"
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
  // A quit from elsewhere (a signal, a failed start) leaves the timers set; none may tick into a
  // destroyed App, and no handler may outlive it.
  if (platform_.loop) {
    for (int id : {kTimerProgress, kTimerFeeds, kTimerUpdateCheck, kTimerClientScan, kTimerLeftovers,
                   kTimerUsagePing})
      platform_.loop->killTimer(id);
    platform_.loop->setMessageHandler(nullptr);
    platform_.loop->setTimerHandler(nullptr);
  }
  if (platform_.instance) platform_.instance->setActivationHandler(nullptr);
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
  // The patch engine gets the game folder here once it is part of the launcher.
  decideSimpleMode();
  // Unless simple mode: choose the language and make sure a web view runtime exists.
  // From an install: refresh the uninstall registration.
  // Main window (hidden with "-tray"), tray icon and tooltip; the patch engine posts to us.
  // Self-update leftovers, then the page files. A failed write leaves the previous files and
  // the page host falls back to the copy beside the executable.
  if (platform_.resources) writeUiFiles(*platform_.resources, paths_.appDir());
  // Page host or, in simple mode, the simple launcher.
  startTimers();
  return true;
}

void App::exit() {
  // Tray icon, patch engine and page host are closed here once they exist.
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
  // The settings mirror goes to the page and the "boot" event follows, once the page host exists.
}

void App::decideSimpleMode() {
  // Natively there is no compatibility layer to detect: the switch alone decides.
  simpleMode = flags_.simple;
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
      break;
    case kTimerFeeds:  // feed pass in the current language, then the play reminder
      break;
    case kTimerUpdateCheck:  // background version check when idle, not busy, not self-updating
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

void App::onActivationRequest() {
  // Restores and raises the main window from the tray, with an update check, once it exists.
}

}  // namespace varnok
