// The application object: owns the settings, the state of every subsystem and the UI thread's
// handlers. Created by the process entry (main.cpp) and alive until exit.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "host/page_boot.h"
#include "host/ui_bridge.h"
#include "patcher/patch_session.h"
#include "patcher/patch_status.h"
#include "platform/platform.h"
#include "shell/command_line.h"
#include "shell/main_window.h"
#include "shell/paths.h"
#include "shell/sealed_value.h"
#include "shell/settings.h"
#include "shell/switchboard.h"
#include "shell/tray_controller.h"
#include "shell/workers.h"

namespace varnok {

class App {
 public:
  App(platform::Platform& platform, std::string commandLine);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The start-up sequence, then the main loop. Returns the process exit code.
  int run();
  // The start-up sequence alone, up to the started timers. False when the launcher cannot start
  // (run() then returns 1 without entering the loop).
  bool start();
  // The tray menu's "Exit": tray icon, patch session and page host go, then the window, the
  // timers and the main loop.
  void requestExit();

  platform::Platform& platform() { return platform_; }
  const std::string& commandLine() const { return commandLine_; }
  const CommandLineFlags& flags() const { return flags_; }
  Switchboard& switchboard() { return switchboard_; }
  const paths::Paths& paths() const { return paths_; }
  host::UiBridge& bridge() { return bridge_; }
  patcher::PatchSession* patchSession() { return session_.get(); }
  patcher::PatchStatus* patchStatus() { return status_.get(); }
  MainWindowController* window() { return window_.get(); }
  TrayController* tray() { return tray_.get(); }

  // The settings record. Every change is followed by saveSettings().
  Settings settings;
  bool saveSettings();
  // The language of the native texts (message boxes, balloons, the simple window).
  std::string nativeLanguage() const;
  std::string nativeText(const std::string& key, const std::string& path = {}) const;
  // The page's settings dialog ("applySettings") and the usage-data answer ("usageConsent").
  void applySettingsFromPage(const nlohmann::json& payload);
  void answerUsageConsent(const nlohmann::json& payload);

  // Flags read across threads.
  std::atomic<bool> gameRunning{false};
  std::atomic<bool> selfUpdating{false};
  std::atomic<bool> playPending{false};
  std::atomic<bool> pageBusy{false};

  // UI thread only.
  bool simpleMode = false;
  bool embeddingAvailable = false;
  // Replaced by the scaled size when the window is created.
  int windowWidth = 1280;
  int windowHeight = 800;

 private:
  void loadSettings();
  void decideSimpleMode();
  bool createWindowAndTray();
  void createPatchSession();
  void createPatchStatus();
  void startPageHost();
  void wireMessages();
  void wirePageCommands();
  void onPageReady();
  void startTimers();
  void stopLoop();
  void onTimer(int timerId);
  void runPlayReminder();
  // Another launcher of this user asked us to show ourselves.
  void onActivationRequest();
  // The installed game version: what the last run showed, else the installed-version file.
  int installedGameVersion() const;
  void refreshTrayTooltip();

  platform::Platform& platform_;
  std::string commandLine_;
  CommandLineFlags flags_;
  Switchboard switchboard_;
  paths::Paths paths_;
  std::unique_ptr<SealedValues> sealed_;
  std::unique_ptr<SettingsStore> settingsStore_;
  std::unique_ptr<patcher::PatchSession> session_;
  std::unique_ptr<patcher::PatchStatus> status_;
  std::unique_ptr<MainWindowController> window_;
  std::unique_ptr<TrayController> tray_;
  host::UiBridge bridge_;
  host::PageBootState boot_;
  // Background jobs; declared last, so that they are cancelled and joined before anything
  // they use goes (the destructor stops them first anyway).
  Workers workers_;
};

}  // namespace varnok
