// The launcher's self-update: when a patch run finds a newer launcher build, the main window
// steps aside for a splash with a progress bar while the new executable is downloaded, checked,
// swapped in and started, and this process ends. A failure shows on the splash for a few seconds;
// then the window comes back and the game is patched with the current launcher; the splash's
// "Later" and a download past its deadline end the same way. Also removes
// what earlier swaps left beside the launcher, at start-up and 15 seconds later. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/product.h"
#include "base/workers.h"
#include "net/transfer.h"
#include "platform/event_loop.h"
#include "platform/processes.h"
#include "platform/splash.h"
#include "shell/launcher_flags.h"
#include "shell/module_registry.h"
#include "selfupdate/update_job.h"
#include "updates/updates_module.h"

namespace varnok::selfupdate {

struct SelfUpdateServices {
  shell::ModuleRegistry& registry;
  platform::EventLoop& loop;
  base::Workers& workers;
  shell::LauncherFlags& flags;  // sets and clears selfUpdating
  updates::PatchControl patch;  // the offer, and the game run without it
  platform::Splash* splash;     // null: the update runs without one
  platform::Processes& processes;
  std::string exePath;
  std::string exeDir;
  std::function<void(int code)> exitNow{};  // ends the process once the new launcher runs
  std::function<void()> hideMainWindow{};
  std::function<void()> showMainWindow{};  // without an update check
  // A native text in the launcher's language (the splash's "Later"); English when empty.
  std::function<std::string(const std::string& key)> nativeText{};
  bool simpleMode = false;                  // the new launcher starts with "-simple" too
  // The shipped values; tests put short or recorded ones in their place.
  std::string defaultRoot = base::product::patchRoot();
  std::function<void(int ms, const base::CancelToken& cancel)> failureWait{};  // empty: a sleep
  net::TransferTimings timings = net::transferTimings();
  DownloadDeadline downloadDeadline{};
};

class SelfUpdateModule {
 public:
  // Removes the leftovers of earlier swaps at once and registers the offer, the failure and the
  // leftover timer.
  explicit SelfUpdateModule(SelfUpdateServices services);
  SelfUpdateModule(const SelfUpdateModule&) = delete;
  SelfUpdateModule& operator=(const SelfUpdateModule&) = delete;

 private:
  void onOffered();
  void onFailed();
  void onLeftoverTimer();

  SelfUpdateServices services_;
};

}  // namespace varnok::selfupdate
