// The native simple launcher ("-simple"): every page call goes to its window ("setStatus",
// "setProgress" and "toast" change it, all others are dropped), its start replaces the page's
// boot, its four buttons play, repair or resume, open the site and quit, and the first-run
// install is a question box (events::SimpleRefresh) that answers through the install's own page
// commands. Made by App in simple mode only. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "base/paths.h"
#include "core/launcher_flags.h"
#include "core/module_registry.h"
#include "core/patch_control.h"
#include "core/settings_service.h"
#include "host/ui_bridge.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/event_loop.h"
#include "platform/folder_picker.h"
#include "platform/simple_window.h"
#include "simple/simple_view.h"

namespace varnok::simple {

struct SimpleServices {
  core::ModuleRegistry& registry;
  // Its page calls come here; the buttons and the install's answers run page commands from its
  // command table, as the page's messages do.
  host::UiBridge& bridge;
  platform::EventLoop& loop;
  platform::SimpleWindow& window;
  const core::SettingsService& settings;  // its file keeps the once-per-path icon refresh
  const base::paths::Paths& paths;
  const core::LauncherFlags& flags;  // a game client is open: no repair
  core::PatchControl patch;        // idle, and the update run of the start
  // The native text of `key` in the launcher's language, its "{path}" replaced by `path`.
  std::function<std::string(const std::string& key, const std::string& path)> nativeText{};
  platform::Dialogs* dialogs = nullptr;  // null: the install question counts as Cancel
  platform::Desktop* desktop = nullptr;  // the browser of Website, the shell icon refresh
  // The desktop's folder chooser; the install module gets it through installFolderPicker().
  platform::FolderPicker* folderPicker = nullptr;
  // The install module's: whether this launcher needs an install, install mode with the default
  // folder proposed when none is, and the folder proposed.
  std::function<bool()> needsInstall{};
  std::function<void()> enterInstallMode{};
  std::function<std::string()> installPath{};
  std::function<void()> requestPlay{};    // the clients module's PLAY
  std::function<void()> sendBootEvent{};  // the "boot" usage event (it checks the consent itself)
  std::function<void()> quit{};           // the launcher's exit; run as a message of its own
};

class SimpleModule {
 public:
  // Takes the bridge's page calls and the window's buttons, and shows the start view.
  explicit SimpleModule(SimpleServices services);
  ~SimpleModule();
  SimpleModule(const SimpleModule&) = delete;
  SimpleModule& operator=(const SimpleModule&) = delete;

  // Instead of the page's boot, once: with an install needed, the install question; else the
  // shell icon refresh, "checking", an update run and the "boot" event.
  void start();

  // What the install module chooses folders with in simple mode: the desktop's chooser, after
  // which the install question comes again (with the new folder, or the old one on Cancel).
  platform::FolderPicker* installFolderPicker() { return &chooser_; }

  const SimpleState& state() const { return state_; }

 private:
  class WatchedChooser : public platform::FolderPicker {
   public:
    explicit WatchedChooser(SimpleModule& module) : module_(module) {}
    void chooseFolder(const std::string& title, const std::string& startFolder,
                      std::function<void(std::optional<std::string>)> done) override;

   private:
    SimpleModule& module_;
  };

  std::string text(const std::string& key, const std::string& path = {}) const;
  void onPageCall(const std::string& name, const nlohmann::json& value);
  void onButton(platform::SimpleWindow::Button button);
  void onChooserClosed();
  void askInstall();
  // A page command, run from the bridge's command table as a page message would be.
  void runCommand(const char* name, const nlohmann::json& payload = nlohmann::json::object());
  void postRefresh();
  void postQuit();
  void refreshShellIcon();

  SimpleServices services_;
  SimpleState state_;
  WatchedChooser chooser_{*this};
  bool started_ = false;
  bool installing_ = false;       // the start found an install needed
  bool asking_ = false;           // the question box is open
  bool awaitingChooser_ = false;  // "No" opened the chooser
  // Held by the module only: a chooser answering after the module is gone finds it expired.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace varnok::simple
