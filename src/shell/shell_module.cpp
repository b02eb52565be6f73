#include "shell/shell_module.h"

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/json_members.h"
#include "core/ui_events.h"
#include "platform/navigation.h"
#include "shell/play_reminder.h"

namespace varnok::shell {

ShellModule::ShellModule(ShellServices services) : services_(std::move(services)) {
  platform::Platform& platform = services_.platform;
  core::LauncherFlags* flags = &services_.flags;
  MainWindowHooks hooks;
  hooks.patchIdle = services_.patch.idle;
  hooks.anyClientRunning = [flags] { return flags->gameRunning.load(); };
  hooks.startUpdateCheck = [this, flags] {
    flags->playPending = false;
    services_.patch.startUpdateCheck();
  };
  hooks.showBalloon = [this](const std::string& title, const std::string& text) { showBalloon(title, text); };
  host::PageCalls* page = &services_.page;
  hooks.callPage = [page](const std::string& name, const nlohmann::json& value) { page->call(name, value); };
  // A page not seen (hidden to the tray, minimised) stops its animations.
  platform::WebView* view = services_.simpleMode ? nullptr : platform.pageView;
  hooks.pageVisible = [this, view](bool visible) {
    if (view) view->setVisible(visible);
    if (services_.pageVisibilityChanged) services_.pageVisibilityChanged(visible);
  };
  hooks.beforeExit = [this] {
    if (tray_) tray_->removeIcon();
    if (services_.beforeExit) services_.beforeExit();
  };
  hooks.afterExit = services_.afterExit;
  window_ = std::make_unique<MainWindowController>(*platform.window, std::move(hooks), services_.simpleMode);
  if (!services_.startInTray) window_->show(false);

  if (platform.tray && platform.notifier) {
    platform.tray->setMenuLabels(services_.nativeText("tray_open"), services_.nativeText("sm_exit"));
    platform.notifier->setActionLabel(services_.nativeText("tray_open"));
    tray_ = std::make_unique<TrayController>(*platform.tray, *platform.notifier, *window_);
    tray_->addIcon();
    refreshTrayTooltip();
  }
  if (platform.instance) platform.instance->setActivationHandler([this] { onActivationRequest(); });

  core::ModuleRegistry& registry = services_.registry;
  registry.command("minimize", [this](const nlohmann::json&) { window_->minimize(); });
  registry.command("close", [this](const nlohmann::json&) { window_->close(); });
  platform::Desktop* desktop = platform.desktop;
  registry.command("openExternal", [desktop](const nlohmann::json& p) {
    std::string url = base::stringMember(p, "url");
    if (platform::isWebUrl(url) && desktop) desktop->openUri(url);
  });
  registry.on<core::events::Toast>([this](core::events::Toast& toast) { window_->onToast(toast); });
  registry.timer("shell.playReminder", kPlayReminderMs, [this] { runPlayReminder(); });
}

// The activation handler captures this, so it is cleared before the members go. The tray
// controller goes before the window because its event handlers call into it.
ShellModule::~ShellModule() {
  if (services_.platform.instance) services_.platform.instance->setActivationHandler(nullptr);
  tray_.reset();
  window_.reset();
}

void ShellModule::refreshTrayTooltip() {
  if (tray_) tray_->refreshTooltip(services_.patch.installedGameVersion(), openClients_);
}

void ShellModule::showClientCount(int openClients) {
  // Kept so that a later refreshTrayTooltip() can rebuild the whole text without being told the
  // count again.
  openClients_ = openClients;
  refreshTrayTooltip();
}

void ShellModule::showBalloon(const std::string& title, const std::string& text) {
  if (tray_) tray_->showBalloon(title, text);
}

void ShellModule::runPlayReminder() {
  const core::Settings& settings = services_.settings.get();
  std::string lastReminder = settings.lastPlayReminder;
  PlayReminderOutcome outcome =
      checkPlayReminder(settings.gamePath, base::files::nowMs() / 1000, services_.flags.gameRunning.load(), lastReminder);
  if (lastReminder != settings.lastPlayReminder)
    services_.settings.change([&](core::Settings& s) { s.lastPlayReminder = lastReminder; });
  if (outcome == PlayReminderOutcome::ShowBalloon && tray_)
    tray_->showReminderBalloon(services_.nativeText("reminder_title"), services_.nativeText("reminder_text"));
}

void ShellModule::onActivationRequest() {
  window_->restoreIfMinimized();
  window_->show(false);
}

}  // namespace varnok::shell
