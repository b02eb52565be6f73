// The tray icon's logic: its hover text, its menu and activation, and the balloons with the
// play reminder's pending flag.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "base/utf8_text.h"
#include "platform/notifier.h"
#include "platform/tray.h"
#include "shell/window_controller.h"

namespace varnok::shell {

inline constexpr const char kTrayInitialTip[] = "Varnok Launcher";
inline constexpr std::size_t kTrayTipMaxChars = 127;
inline constexpr std::size_t kBalloonTitleMaxChars = 63;
inline constexpr std::size_t kBalloonTextMaxChars = 255;


// "Varnok Launcher v2.7.9", then " · Client 1.23" for an installed game version above 0
// (the version number / 100 with two decimals), then " · 1 client open" / " · N clients open".
std::string trayTooltip(int installedGameVersion, int openClients);

class TrayController {
 public:
  TrayController(platform::Tray& tray, platform::Notifier& notifier, MainWindowController& window);
  ~TrayController();
  TrayController(const TrayController&) = delete;
  TrayController& operator=(const TrayController&) = delete;

  // Puts the icon up with the initial tip; a second call does nothing. True when it exists.
  bool addIcon();
  void removeIcon();
  bool iconAdded() const { return iconAdded_; }
  // The tooltip of trayTooltip(), only while the icon exists.
  void refreshTooltip(int installedGameVersion, int openClients);

  // Shows a balloon (title and text cut to their limits), putting the icon up first if needed.
  void showBalloon(const std::string& title, const std::string& text);
  // The play reminder's balloon: a click on it opens the launcher.
  void showReminderBalloon(const std::string& title, const std::string& text);
  bool reminderBalloonPending() const { return reminderBalloonPending_; }
  // Whether a crash resume waits for the player; a balloon click then opens the launcher too.
  void setCrashResumePending(std::function<bool()> pending) { crashResumePending_ = std::move(pending); }

  void onTrayEvent(platform::Tray::Event event);
  void onNotifierEvent(platform::Notifier::Event event);

 private:
  bool crashResumePending() const { return crashResumePending_ && crashResumePending_(); }
  void show(const std::string& title, const std::string& text, bool reminder);

  platform::Tray& tray_;
  platform::Notifier& notifier_;
  MainWindowController& window_;
  std::function<bool()> crashResumePending_;
  bool iconAdded_ = false;
  bool reminderBalloonPending_ = false;
};

}  // namespace varnok::shell
