// The first-run install: the install panel while the launcher does not run from an install, the
// folder choice, the confirmation that copies the launcher into the folder, marks it, makes the
// shortcuts and restarts from the copy; pointing the launcher at an existing game folder; and
// keeping an install registered in the list of installed programs. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "base/paths.h"
#include "core/module_registry.h"
#include "core/patch_control.h"
#include "core/settings_service.h"
#include "host/page_calls.h"
#include "platform/desktop.h"
#include "platform/folder_picker.h"
#include "platform/processes.h"

namespace varnok::install {

// What a full install needs on disk when the site does not say what its game takes (3400 MiB).
inline constexpr std::int64_t kInstallNeedBytes = 3'565'158'400;

struct InstallServices {
  core::ModuleRegistry& registry;
  core::SettingsService& settings;
  host::PageCalls& page;
  const base::paths::Paths& paths;
  core::PatchControl patch;
  platform::FolderPicker* folderPicker = nullptr;  // null: the choosers do nothing
  platform::Desktop* desktop = nullptr;            // null: shortcuts without icon, mark or refresh
  platform::Processes* processes = nullptr;        // starts the copy; null: the copy cannot start
  std::function<void(int code)> exitNow{};         // ends this launcher once its copy runs
  bool simpleMode = false;                         // the copy starts with "-simple" too
  // Bytes free for the user on the volume of a path, -1 when unknown.
  std::function<std::int64_t(const std::string&)> freeBytes = base::paths::freeSpace;
  // Asks the site what its game takes once installed; `done` later on the UI thread, with 0
  // when it could not tell. Unset: the panel names kInstallNeedBytes.
  std::function<void(std::function<void(std::int64_t bytes)> done)> measureGame{};
};

class InstallModule {
 public:
  explicit InstallModule(InstallServices services);
  InstallModule(const InstallModule&) = delete;
  InstallModule& operator=(const InstallModule&) = delete;

  // At start-up: a launcher running from an install keeps it registered for the uninstaller.
  void registerAtStart();

  // Part of the page boot: shows the install panel when the launcher is in install mode, or on
  // the first boot when it needs an install. True when the panel was shown (the boot then
  // starts no update run).
  bool enterInstallModeIfNeeded(bool firstBoot);

  // Neither the launcher's folder nor the game folder (unless it is the launcher's) is an install.
  bool needsInstall() const;
  bool installMode() const { return installMode_; }
  const std::string& installPath() const { return installPath_; }

  // Both only in install mode.
  void chooseInstallPath();
  void confirmInstall(const nlohmann::json& payload);
  void chooseGamePath();

 private:
  void showInstallStatus(const std::string& error);
  void useGameFolder(const std::string& folder);
  bool patchIdle() const;
  void measureGame();
  // What the install needs, kInstallNeedBytes unless the site told; -1 while it is being asked.
  std::int64_t needBytes() const;

  InstallServices services_;
  bool installMode_ = false;
  std::string installPath_;
  std::string shownError_;        // the panel's error, kept when the need is shown again
  std::int64_t measuredBytes_ = -1;  // what the site says its game takes; 0 when it could not tell
  bool measuring_ = false;
  // Held by the module only: a chooser answering after the module is gone finds it expired.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace varnok::install
