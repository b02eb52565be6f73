// The launcher's self-update: when a patch run finds a newer launcher build, the main window
// steps aside for a splash with a progress bar while the new executable is downloaded, checked,
// swapped in and started, and this process ends once the new launcher has shown itself (a new
// build that ends before that is replaced by this one again). A failure shows on the splash for a
// few seconds; then the window comes back and the game is patched with the current launcher; the
// splash's "Later" and a download past its deadline end the same way. Also removes
// what earlier swaps left beside the launcher, at start-up and 15 seconds later. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/product.h"
#include "base/workers.h"
#include "core/launcher_flags.h"
#include "core/module_registry.h"
#include "core/patch_control.h"
#include "net/transfer.h"
#include "platform/event_loop.h"
#include "platform/instance_lock.h"
#include "platform/processes.h"
#include "platform/splash.h"
#include "selfupdate/launcher_swap.h"
#include "selfupdate/update_job.h"

namespace varnok::selfupdate {

struct SelfUpdateServices {
  core::ModuleRegistry& registry;
  platform::EventLoop& loop;
  base::Workers& workers;
  core::LauncherFlags& flags;  // sets and clears selfUpdating
  core::PatchControl patch;  // the offer, and the game run without it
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
  int firstShowLimitMs = kFirstShowLimitMs;  // for the new launcher to show itself
  // The install's name this launcher holds (null when none): lent to the new launcher as it
  // starts, claimed back when that one gives up.
  platform::InstanceLock* instance = nullptr;
};

// The leftovers of an earlier self-update are looked for again 15 s after start, once the
// launcher that started this one has surely ended.
inline constexpr int kLeftoverPassMs = 15'000;

class SelfUpdateModule {
 public:
  // Removes the leftovers of earlier swaps at once and registers the offer, the failure and the
  // leftover timer.
  explicit SelfUpdateModule(SelfUpdateServices services);
  SelfUpdateModule(const SelfUpdateModule&) = delete;
  SelfUpdateModule& operator=(const SelfUpdateModule&) = delete;

  // This launcher has shown its page (or its simple window): a launcher set aside for it by the
  // update that started it is no longer needed, and its removal tells that one it may end.
  void launcherShown();

 private:
  void onOffered();
  void onFailed();
  void onLeftoverTimer();

  SelfUpdateServices services_;
  bool shown_ = false;
  bool lentName_ = false;  // the install's name went to the launcher this one started
  core::TimerHandle leftoverTimer_;
};

}  // namespace varnok::selfupdate
