// The Linux adapters behind the platform interfaces, made in the order they depend on each
// other and destroyed in reverse: session facts, main loop, instance name, secrets, desktop and
// resources first; the window, the tray, the notifications and the page view (with its web
// context) once the launcher knows its data folder and whether it runs in simple mode.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace varnok::platform::linux_layer {

class LinuxPlatform {
 public:
  LinuxPlatform();
  ~LinuxPlatform();
  LinuxPlatform(const LinuxPlatform&) = delete;
  LinuxPlatform& operator=(const LinuxPlatform&) = delete;

  System& system();
  InstanceLock& instance();
  // SIGINT and SIGTERM call `handler` on the UI thread, from the time of this call until the
  // platform goes. A signal that arrives before the loop runs is handled once it does.
  void onStopSignal(std::function<void()> handler);
  // The window, tray, notifications, the game clients' windows and, unless `simple`, the page
  // view. The tray keeps its icon image in `dataDir`/icons and the web view its data in
  // `dataDir`/webview. Without a display there is no window (and no page view or client windows):
  // false then.
  bool createDesktop(const std::string& dataDir, bool simple);
  // What App is given. `guarded`: this launcher holds the install's instance name.
  Platform platform(bool guarded);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace varnok::platform::linux_layer
