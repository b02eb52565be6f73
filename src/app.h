// The application object: composes the launcher's modules around the platform and owns what
// they share (the settings service, the page bridge, the event and command registry, the
// background workers and the cross-thread flags). Created by the process entry and alive until
// exit. It holds no subsystem logic of its own: each module registers its page commands, worker
// events and timers with the registry.
#pragma once

#include <memory>
#include <string>

#include "account/account_module.h"
#include "account/hero_module.h"
#include "base/command_line.h"
#include "base/paths.h"
#include "base/workers.h"
#include "clients/clients_module.h"
#include "core/command_table.h"
#include "core/launcher_flags.h"
#include "core/module_registry.h"
#include "core/settings_service.h"
#include "core/switchboard.h"
#include "feeds/feeds_module.h"
#include "gameconfig/gameconfig_module.h"
#include "host/page_calls.h"
#include "host/ui_bridge.h"
#include "install/install_module.h"
#include "page/page_module.h"
#include "page/pane_module.h"
#include "platform/platform.h"
#include "selfupdate/selfupdate_module.h"
#include "shell/settings_module.h"
#include "shell/shell_module.h"
#include "simple/simple_module.h"
#include "telemetry/client_exit_reporter.h"
#include "telemetry/telemetry_module.h"
#include "updates/updates_module.h"

namespace varnok {

class App {
 public:
  // `flags`: the launcher's command line as main() parsed it.
  App(platform::Platform& platform, base::CommandLineFlags flags);
  // The same from the command line's text (tests).
  App(platform::Platform& platform, const std::string& commandLine);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The start-up sequence, then the main loop. Returns the process exit code.
  int run();
  // The start-up sequence alone: the modules made, in order. False when the launcher cannot
  // start (run() then returns 1 without entering the loop).
  bool start();
  // The tray menu's "Exit": tray icon, background jobs, patch session and page host go, then the
  // window, the timers and the main loop.
  void requestExit();

  const base::CommandLineFlags& flags() const { return flags_; }
  const base::paths::Paths& paths() const { return paths_; }
  bool simpleMode() const { return simpleMode_; }
  // The language of the native texts (message boxes, balloons, the simple window).
  std::string nativeLanguage() const;
  std::string nativeText(const std::string& key, const std::string& path = {}) const;

  // For tests: what the modules were given, once start() has made them.
  core::Switchboard& switchboard() { return switchboard_; }
  const core::CommandTable& commands() const { return commands_; }
  int timerId(std::string_view name) const { return registry_ ? registry_->timerId(name) : 0; }
  const core::Settings& settings() const { return settings_->get(); }
  patcher::PatchSession* patchSession() { return updates_ ? &updates_->session() : nullptr; }
  shell::MainWindowController* window() { return shell_ ? &shell_->window() : nullptr; }
  clients::ClientsModule* clients() { return clients_.get(); }
  feeds::FeedsModule* feeds() { return feeds_.get(); }

 private:
  // Ends the loop with `exitCode_`.
  void stopLoop();
  // The web engine before any window shows: present, or installed after the player's Yes. False
  // after the explanation: the launcher does not start.
  bool checkWebEngine();
  // The page's web context, view and site pane, into the platform record.
  bool makePageHost();
  // The engine cannot show the page after all: the explanation (over the window), then exit 1.
  void quitWithEngineMissing();
  // The game clients' module, wired to the window, the tray and the patcher.
  void makeClients();
  // The feeds' module, before the shell: its pass ticks first on the 60-second timer.
  void makeFeeds();
  // The account, its hero reservation and the site pane: each reaches the other through a hook.
  void makeAccountAndPane();
  // The game settings editor: it refuses while clients run and starts the classic tool through
  // the clients' runner.
  void makeGameConfig();
  // The launcher's self-update, behind the splash; it removes the leftovers of earlier ones.
  void makeSelfUpdate();
  // The usage events, pings, download results and client-exit reports, sent only with the
  // player's consent.
  void makeTelemetry();
  // Reports still being sent get at most 2 s together before the workers are stopped.
  void finishReports();
  // The first-run install and the install's registration.
  void makeInstall();
  // The native simple launcher in place of the page (simple mode only), before the install,
  // which chooses folders through it.
  void makeSimple();

  platform::Platform& platform_;
  base::CommandLineFlags flags_;
  base::paths::Paths paths_;
  bool simpleMode_ = false;
  int exitCode_ = 0;
  core::LauncherFlags launcherFlags_;
  core::Switchboard switchboard_;
  core::CommandTable commands_;
  host::UiBridge bridge_{commands_};
  host::PageCalls page_{bridge_};
  // Made by start(), in this order, and destroyed in reverse.
  std::unique_ptr<core::ModuleRegistry> registry_;
  std::unique_ptr<core::SettingsService> settings_;
  std::unique_ptr<updates::UpdatesModule> updates_;
  std::unique_ptr<feeds::FeedsModule> feeds_;
  std::unique_ptr<shell::ShellModule> shell_;
  std::unique_ptr<clients::ClientsModule> clients_;
  std::unique_ptr<selfupdate::SelfUpdateModule> selfUpdate_;
  std::unique_ptr<gameconfig::GameConfigModule> gameConfig_;
  std::unique_ptr<shell::SettingsModule> settingsModule_;
  std::unique_ptr<account::AccountModule> account_;
  std::unique_ptr<account::HeroModule> hero_;
  std::unique_ptr<page::PaneModule> pane_;
  std::unique_ptr<simple::SimpleModule> simple_;
  std::unique_ptr<install::InstallModule> install_;
  std::unique_ptr<telemetry::TelemetryModule> telemetry_;
  std::unique_ptr<telemetry::ClientExitReporter> clientExit_;
  std::unique_ptr<page::PageModule> pageModule_;
  // Declared last, so that its jobs are cancelled and joined before anything they use goes (the
  // destructor stops them first anyway).
  base::Workers workers_;
};

}  // namespace varnok
