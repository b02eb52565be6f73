#include "simple/simple_module.h"

#include "base/product.h"
#include "core/settings.h"
#include "core/ui_events.h"

namespace varnok::simple {

using platform::SimpleWindow;
using nlohmann::json;

SimpleModule::SimpleModule(SimpleServices services) : services_(std::move(services)) {
  state_ = initialState([this](const std::string& key) { return text(key); });
  services_.bridge.setSimpleRoute([this](const std::string& name, const json& value) { onPageCall(name, value); });
  services_.window.setButtonHandler([this](SimpleWindow::Button button) { onButton(button); });
  services_.registry.on<core::events::SimpleRefresh>([this](core::events::SimpleRefresh&) { askInstall(); });
  services_.window.show(state_.view);
}

// Both callbacks capture this, and the window and bridge are only referenced here, so they must
// let go of the module before it is destroyed.
SimpleModule::~SimpleModule() {
  services_.window.setButtonHandler(nullptr);
  services_.bridge.setSimpleRoute(nullptr);
}

// Without a text source the key itself is returned, so labels are never blank for want of one.
std::string SimpleModule::text(const std::string& key, const std::string& path) const {
  return services_.nativeText ? services_.nativeText(key, path) : key;
}

void SimpleModule::start() {
  if (started_) return;
  started_ = true;
  if (services_.needsInstall && services_.needsInstall()) {
    // Set before the refresh is posted, because askInstall ignores every refresh while this is
    // false.
    installing_ = true;
    state_.view.status.clear();
    services_.window.show(state_.view);
    if (services_.sendBootEvent) services_.sendBootEvent();
    postRefresh();
    return;
  }
  refreshShellIcon();
  // Sent before the update run starts, so that it cannot overwrite a status the run reports.
  services_.bridge.callPage("setStatus", {{"state", "checking"}});
  if (services_.patch.startUpdate) services_.patch.startUpdate();
  if (services_.sendBootEvent) services_.sendBootEvent();
}

void SimpleModule::refreshShellIcon() {
  const std::string& exe = services_.paths.exePath();
  core::refreshShellIconOnce(services_.settings.file(), exe, [&] {
    if (services_.desktop) services_.desktop->refreshEntries({exe});
  });
}

void SimpleModule::onPageCall(const std::string& name, const json& value) {
  if (name == "setStatus") {
    // Only an "install" status with an error text returns something here; it leaves the view
    // alone, so the box is shown and the question posted again without a redraw.
    const std::string installError = applyStatus(state_, value, [this](const std::string& key) { return text(key); });
    if (!installError.empty()) {
      if (services_.dialogs) services_.dialogs->message(installError, platform::Dialogs::Icon::Warning);
      postRefresh();
      return;
    }
  } else if (name == "setProgress") {
    applyProgress(state_.view, value);
  } else if (name == "toast") {
    applyToast(state_.view, value);
  } else {
    return;
  }
  services_.window.show(state_.view);
}

void SimpleModule::onButton(SimpleWindow::Button button) {
  switch (button) {
    case SimpleWindow::Button::Play:
      if (state_.view.playEnabled && services_.requestPlay) services_.requestPlay();
      break;
    case SimpleWindow::Button::Repair:
      if (!state_.view.repairEnabled) break;
      // One button serves two commands. In "paused" it resumes; otherwise it repairs, which needs
      // an idle patch session and no running game client. A missing idle hook counts as idle.
      if (state_.lastState == "paused") {
        runCommand("resume");
      } else if ((!services_.patch.idle || services_.patch.idle()) && !services_.flags.gameRunning.load()) {
        runCommand("repair");
      }
      break;
    case SimpleWindow::Button::Website:
      if (services_.desktop) services_.desktop->openUri(base::product::linkWebsite());
      break;
    case SimpleWindow::Button::Exit:
      postQuit();
      break;
  }
}

void SimpleModule::askInstall() {
  // A question already open (its box runs the loop meanwhile) is the one that counts.
  if (!installing_ || asking_) return;
  asking_ = true;
  // Install mode comes first because it proposes a default folder when there is none, and
  // installPath then reads that folder for the question.
  if (services_.enterInstallMode) services_.enterInstallMode();
  const std::string path = services_.installPath ? services_.installPath() : std::string();
  const auto answer = services_.dialogs ? services_.dialogs->askYesNoCancel(text("sm_install_ask", path))
                                        : platform::Dialogs::Answer::Cancel;
  // Cleared before the answer is acted on, so that a refresh arriving while the command runs is
  // not taken for a second question.
  asking_ = false;
  switch (answer) {
    case platform::Dialogs::Answer::Yes:
      // Success restarts from the install folder; a failure comes back as "installError".
      runCommand("installConfirm", {{"path", path}});
      break;
    case platform::Dialogs::Answer::No:
      // Set before the command runs: with no folder picker, onChooserClosed can be called inside
      // it, and would find the flag false and never bring the question back.
      awaitingChooser_ = true;
      runCommand("chooseInstallPath");
      break;
    case platform::Dialogs::Answer::Cancel:
      // A refresh still waiting in the loop then asks nothing more before the exit.
      installing_ = false;
      postQuit();
      break;
  }
}

void SimpleModule::onChooserClosed() {
  // Only a chooser opened by "No" brings the question back, and clearing the flag makes one
  // closing post one refresh.
  if (!awaitingChooser_) return;
  awaitingChooser_ = false;
  postRefresh();
}

void SimpleModule::WatchedChooser::chooseFolder(const std::string& title, const std::string& startFolder,
                                                std::function<void(std::optional<std::string>)> done) {
  platform::FolderPicker* picker = module_.services_.folderPicker;
  if (!picker) {
    // Nothing to choose with: as if the player cancelled.
    module_.onChooserClosed();
    return;
  }
  std::weak_ptr<int> alive = module_.alive_;
  SimpleModule* module = &module_;
  picker->chooseFolder(title, startFolder, [module, alive, done = std::move(done)](std::optional<std::string> picked) {
    // The install gets the folder first, so the question that follows can name it. The module
    // pointer is used only after the check below it.
    if (done) done(std::move(picked));
    if (!alive.expired()) module->onChooserClosed();
  });
}

void SimpleModule::runCommand(const char* name, const json& payload) {
  // The command's own handler, not a message text: a folder name need not be UTF-8, and JSON
  // text could not carry it unchanged. A handler that throws is dropped, as a page message is.
  services_.bridge.commands().run(name, payload);
}

void SimpleModule::postRefresh() { core::events::post(services_.loop, core::events::SimpleRefresh{}); }

void SimpleModule::postQuit() {
  // Never inside a button's signal or the question's handler: the window goes with the exit.
  if (services_.quit) core::events::post(services_.loop, core::events::Closure{services_.quit});
}

}  // namespace varnok::simple
