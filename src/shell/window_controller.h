// The main window's own logic above the platform window: showing it (with the update check),
// closing to the tray with a one-time hint, minimising, the exit path and page toasts.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/ui_events.h"
#include "platform/main_window.h"

namespace varnok::shell {

inline constexpr const char kCloseHintTitle[] = "Varnok Launcher";
inline constexpr const char kCloseHintWhilePlaying[] = "Still here — the launcher comes back when the game closes.";
inline constexpr const char kCloseHintToTray[] = "Minimized to the tray — right-click the icon to exit.";

// What the window logic asks of the rest of the launcher. Every hook may be left empty.
struct MainWindowHooks {
  std::function<bool()> patchIdle;         // the patch session runs nothing
  std::function<bool()> anyClientRunning;  // a game client is open
  // Clears the pending PLAY and starts the background version check.
  std::function<void()> startUpdateCheck;
  // The page view follows the window: hidden while the window is hidden or minimised.
  std::function<void(bool visible)> pageVisible;
  std::function<void(const std::string& title, const std::string& text)> showBalloon;
  // The page call of the bridge: name and JSON value.
  std::function<void(const std::string& name, const nlohmann::json& value)> callPage;
  // Before the window goes: remove the tray icon, stop the patch session, close the page host.
  std::function<void()> beforeExit;
  // After the window is gone: stop the timers and end the main loop.
  std::function<void()> afterExit;
};

class MainWindowController {
 public:
  // `simpleMode`: the native simple window instead of the page (closing it exits).
  MainWindowController(platform::MainWindow& window, MainWindowHooks hooks, bool simpleMode = false);
  ~MainWindowController();
  MainWindowController(const MainWindowController&) = delete;
  MainWindowController& operator=(const MainWindowController&) = delete;

  // Shows and raises the window; with `checkForUpdates`, when the patch session is idle and no
  // game client runs, starts the background update check.
  void show(bool checkForUpdates);
  // The window's close: hides to the tray (the first time in this run with a hint balloon);
  // in simple mode, exits.
  void close();
  void minimize();
  // Back from minimised when it is, without raising it.
  void restoreIfMinimized();
  // A game client started: out of the way into the tray with its page (simple mode: minimised).
  void stepAside();
  // The last client closed: a window stepped aside comes back in front, with its page.
  void comeBack();
  // Visible and not minimised.
  bool seen() const { return window_.isVisible() && !window_.isMinimized(); }
  // Ends the launcher: the hooks' clean-up, the window, then the end of the main loop. Once.
  void exit();

  // The page's short notice ("toast").
  void showToast(const std::string& text);
  // A worker's toast; one without text is ignored.
  void onToast(const core::events::Toast& toast);

  bool exited() const { return exited_; }
  platform::MainWindow& window() { return window_; }

 private:
  bool clientRunning() const;

  platform::MainWindow& window_;
  MainWindowHooks hooks_;
  bool simpleMode_;
  bool closeHintShown_ = false;
  bool exited_ = false;
};

}  // namespace varnok::shell
