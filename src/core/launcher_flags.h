// Flags read across threads. App owns them and hands them to the modules that read or set them.
#pragma once

#include <atomic>

namespace varnok::core {

struct LauncherFlags {
  std::atomic<bool> gameRunning{false};   // a game client is open
  std::atomic<bool> playPending{false};   // a PLAY waits for a version check
  std::atomic<bool> pageBusy{false};      // the page asked the launcher to hold its checks
  std::atomic<bool> selfUpdating{false};  // the launcher is replacing itself
};

}  // namespace varnok::core
