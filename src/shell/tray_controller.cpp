#include "shell/tray_controller.h"

#include "base/product.h"

namespace varnok::shell {

std::string trayTooltip(int installedGameVersion, int openClients) {
  std::string tip = std::string("Varnok Launcher v") + base::product::kLauncherVersion;
  if (installedGameVersion > 0) {
    // Hundredths below 10 need the extra zero: 205 gives "2.05", 123 gives "1.23".
    int cents = installedGameVersion % 100;
    tip += " · Client " + std::to_string(installedGameVersion / 100) + (cents < 10 ? ".0" : ".") +
           std::to_string(cents);
  }
  if (openClients > 0)
    tip += " · " + std::to_string(openClients) + (openClients == 1 ? " client open" : " clients open");
  return base::cutToCharacters(tip, kTrayTipMaxChars);
}

TrayController::TrayController(platform::Tray& tray, platform::Notifier& notifier, MainWindowController& window)
    : tray_(tray), notifier_(notifier), window_(window) {
  tray_.setEventHandler([this](platform::Tray::Event event) { onTrayEvent(event); });
  notifier_.setEventHandler([this](platform::Notifier::Event event) { onNotifierEvent(event); });
}

// Both handlers capture this, while the tray and the notifier are only referenced and may outlive
// the controller.
TrayController::~TrayController() {
  tray_.setEventHandler(nullptr);
  notifier_.setEventHandler(nullptr);
}

bool TrayController::addIcon() {
  // A failed add leaves the flag false, so the next call, for instance from the next balloon,
  // tries again.
  if (!iconAdded_) iconAdded_ = tray_.add(kTrayInitialTip);
  return iconAdded_;
}

void TrayController::removeIcon() {
  if (!iconAdded_) return;
  tray_.remove();
  iconAdded_ = false;
}

void TrayController::refreshTooltip(int installedGameVersion, int openClients) {
  if (iconAdded_) tray_.setTooltip(trayTooltip(installedGameVersion, openClients));
}

void TrayController::showBalloon(const std::string& title, const std::string& text) { show(title, text, false); }

void TrayController::showReminderBalloon(const std::string& title, const std::string& text) {
  show(title, text, true);
}

void TrayController::show(const std::string& title, const std::string& text, bool reminder) {
  addIcon();
  // The flag means "the last balloon was the play reminder": any other balloon replaces it.
  reminderBalloonPending_ = reminder;
  // A click opens the launcher only for the reminder and while a crash resume waits (below):
  // only those balloons offer it.
  notifier_.show(base::cutToCharacters(title, kBalloonTitleMaxChars), base::cutToCharacters(text, kBalloonTextMaxChars),
                 reminder || crashResumePending());
}

void TrayController::onTrayEvent(platform::Tray::Event event) {
  switch (event) {
    case platform::Tray::Event::OpenLauncher:
      window_.show(true);
      break;
    case platform::Tray::Event::Exit:
      window_.exit();
      break;
  }
}

void TrayController::onNotifierEvent(platform::Notifier::Event event) {
  switch (event) {
    case platform::Notifier::Event::Clicked:
      // Only balloons that lead somewhere open the launcher: the reminder and the crash notice.
      if (!reminderBalloonPending_ && !crashResumePending()) return;
      window_.restoreIfMinimized();
      // Cleared so that a repeated click opens nothing more, unless a crash resume is still
      // pending.
      reminderBalloonPending_ = false;
      window_.show(true);
      break;
    // Once the reminder has expired, a later click must not count as an answer to it.
    case platform::Notifier::Event::Expired:
      reminderBalloonPending_ = false;
      break;
  }
}

}  // namespace varnok::shell
