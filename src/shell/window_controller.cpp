#include "shell/window_controller.h"

#include <nlohmann/json.hpp>

namespace varnok::shell {

MainWindowController::MainWindowController(platform::MainWindow& window, MainWindowHooks hooks, bool simpleMode)
    : window_(window), hooks_(std::move(hooks)), simpleMode_(simpleMode) {
  platform::MainWindow::Events events;
  events.closeRequested = [this] { close(); };
  events.minimizedChanged = [this](bool minimized) {
    // A hidden window stays hidden: only a visible one brings its page back.
    if (hooks_.pageVisible && (minimized || window_.isVisible())) hooks_.pageVisible(!minimized);
  };
  window_.setEvents(std::move(events));
}

MainWindowController::~MainWindowController() { window_.setEvents({}); }

bool MainWindowController::clientRunning() const { return hooks_.anyClientRunning && hooks_.anyClientRunning(); }

void MainWindowController::show(bool checkForUpdates) {
  if (exited_) return;
  if (simpleMode_) restoreIfMinimized();
  window_.show();
  if (hooks_.pageVisible) hooks_.pageVisible(true);
  bool idle = !hooks_.patchIdle || hooks_.patchIdle();
  if (checkForUpdates && idle && !clientRunning() && hooks_.startUpdateCheck) hooks_.startUpdateCheck();
}

void MainWindowController::close() {
  if (exited_) return;
  if (simpleMode_) {
    exit();
    return;
  }
  window_.hide();
  if (hooks_.pageVisible) hooks_.pageVisible(false);
  if (closeHintShown_) return;
  closeHintShown_ = true;
  if (hooks_.showBalloon)
    hooks_.showBalloon(kCloseHintTitle, clientRunning() ? kCloseHintWhilePlaying : kCloseHintToTray);
}

void MainWindowController::minimize() {
  if (!exited_) window_.minimize();
}

void MainWindowController::restoreIfMinimized() {
  if (!exited_ && window_.isMinimized()) window_.restore();
}

void MainWindowController::stepAside() {
  if (exited_) return;
  if (simpleMode_) {
    window_.minimize();
    return;
  }
  window_.hide();
  if (hooks_.pageVisible) hooks_.pageVisible(false);
}

void MainWindowController::comeBack() {
  if (exited_) return;
  // The simple window steps aside by minimising, so that is what it comes back from.
  if (!window_.isVisible() || (simpleMode_ && window_.isMinimized())) show(false);
}

void MainWindowController::exit() {
  if (exited_) return;
  exited_ = true;
  if (hooks_.beforeExit) hooks_.beforeExit();
  window_.destroy();
  if (hooks_.afterExit) hooks_.afterExit();
}

void MainWindowController::showToast(const std::string& text) {
  if (hooks_.callPage) hooks_.callPage("toast", text);
}

void MainWindowController::onToast(const core::events::Toast& toast) {
  if (!toast.text.empty()) showToast(toast.text);
}

}  // namespace varnok::shell
