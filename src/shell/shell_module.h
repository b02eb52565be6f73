// The launcher's window and tray: the main window with its close-to-tray logic and toasts, the
// tray icon and balloons, the play reminder, a second launcher's request to show the window,
// and the page's "minimize", "close" and "openExternal". UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/launcher_flags.h"
#include "core/module_registry.h"
#include "core/patch_control.h"
#include "core/settings_service.h"
#include "host/page_calls.h"
#include "platform/platform.h"
#include "shell/tray_controller.h"
#include "shell/window_controller.h"

namespace varnok::shell {

struct ShellServices {
  core::ModuleRegistry& registry;
  platform::Platform& platform;
  core::SettingsService& settings;
  host::PageCalls& page;
  core::LauncherFlags& flags;
  core::PatchControl patch;
  // The native text of a key in the launcher's language.
  std::function<std::string(const std::string& key)> nativeText;
  bool simpleMode = false;
  bool startInTray = false;  // "-tray": only the icon shows at start
  // The exit, in two halves around the window's end: what goes before the window (the tray icon
  // is removed here first), and what ends the run after it.
  std::function<void()> beforeExit = nullptr;
  std::function<void()> afterExit = nullptr;
  // The page was hidden (to the tray, minimised) or shown again: the site pane follows it.
  std::function<void(bool visible)> pageVisibilityChanged = nullptr;
};

// The play reminder looks once a minute whether its hour has come.
inline constexpr int kPlayReminderMs = 60'000;

class ShellModule {
 public:
  // Creates the window controller and, where the platform has them, the tray icon.
  explicit ShellModule(ShellServices services);
  ~ShellModule();
  ShellModule(const ShellModule&) = delete;
  ShellModule& operator=(const ShellModule&) = delete;

  MainWindowController& window() { return *window_; }
  TrayController* tray() { return tray_.get(); }
  void refreshTrayTooltip();
  // The tray's hover text names this many open game clients.
  void showClientCount(int openClients);
  void showBalloon(const std::string& title, const std::string& text);
  void requestExit() { window_->exit(); }

 private:
  void runPlayReminder();
  void onActivationRequest();

  ShellServices services_;
  std::unique_ptr<MainWindowController> window_;
  std::unique_ptr<TrayController> tray_;
  int openClients_ = 0;
};

}  // namespace varnok::shell
