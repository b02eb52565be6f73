// Process entry of the launcher: the uninstaller switch, the single instance, libcurl, then App.
#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "app.h"
#include "base/command_line.h"
#include "base/paths.h"
#include "base/private_folder.h"
#include "base/product.h"
#include "install/uninstaller.h"
#include "platform/linux/libsecret_store.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/linux_system.h"
#include "platform/linux/message_dialogs.h"
#include "platform/linux/proc_processes.h"
#include "platform/linux/socket_instance_lock.h"

namespace {

using namespace varnok;
using platform::linux_layer::LinuxPlatform;

constexpr char kNoDisplayMessage[] =
    "varnok-launcher: the launcher needs a graphical session, and no display could be opened "
    "(DISPLAY or WAYLAND_DISPLAY).\n"
    "varnok-launcher: to uninstall the game from this terminal, run it with -uninstall.\n";

// The uninstaller has no window: only the session's folders, the instance name, the process
// table, the keyring and message boxes.
int runUninstall() {
  platform::linux_layer::LinuxSystem system;
  const base::paths::Paths paths(system.folders());
  platform::linux_layer::MessageDialogs dialogs;
  if (!dialogs.available()) {
    std::fputs("varnok-launcher: the uninstaller needs a display or a terminal to ask; nothing was removed\n", stderr);
    return 1;
  }
  platform::linux_layer::SocketInstanceLock instance;
  platform::linux_layer::ProcProcesses processes;
  platform::linux_layer::LinuxDesktop desktop(system.folders().dataHome);
  platform::linux_layer::LibsecretStore secrets;
  install::UninstallServices services{dialogs, processes, instance, paths, system.uiLocale(),
                                      static_cast<std::uint32_t>(::getpid())};
  services.desktop = &desktop;
  services.secrets = &secrets;
  return install::runUninstaller(services);
}

int runLauncher(const base::CommandLineFlags& flags) {
  LinuxPlatform os;

  // One launcher per user for an install. A launcher outside an install (the downloaded
  // installer) neither holds nor asks. When the name cannot be held at all, run unguarded.
  // A restarted launcher (-ignoreinstances: the copy an install or a self-update started) never
  // hands over, but still takes the name once the launcher that started it has ended, so that
  // a later start shows it and the uninstaller sees it running.
  bool guarded = false;
  if (base::paths::isInstallDir(base::paths::exeDirOf(os.system().folders().exePath))) {
    platform::InstanceLock::Claim claim = os.instance().claim(base::product::kInstanceName);
    for (int i = 0; flags.ignoreInstances && claim == platform::InstanceLock::Claim::HeldByOther && i < 40; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      claim = os.instance().claim(base::product::kInstanceName);
    }
    switch (claim) {
      case platform::InstanceLock::Claim::Acquired:
        guarded = true;
        break;
      case platform::InstanceLock::Claim::HeldByOther:
        if (flags.ignoreInstances) break;  // runs alongside
        os.instance().activateHolder(base::product::kInstanceName);  // 0 even when nobody answers
        return 0;
      case platform::InstanceLock::Claim::Failed:
        break;
    }
  }

  // The session's end and Ctrl+C exit as the tray's "Exit" does. The handlers are installed
  // first, so a signal that arrives while the window and the page view are still being made is
  // handled as soon as the main loop runs.
  App* runningApp = nullptr;
  os.onStopSignal([&runningApp] {
    if (runningApp) runningApp->requestExit();
  });
  curl_global_init(CURL_GLOBAL_ALL);
  int code = 1;
  const base::paths::Paths paths(os.system().folders());
  // What an earlier run, or an older launcher, left readable to others is made private.
  const std::string dataDir = paths.dataDir();
  base::files::makeTreePrivate(dataDir);
  // Without a display there is no window: the launcher cannot start (exit code 1). Started from
  // a terminal, the player learns why, and what does work there.
  if (!os.createDesktop(dataDir, flags.simple)) {
    std::fputs(kNoDisplayMessage, stderr);
    curl_global_cleanup();
    return 1;
  }
  {
    platform::Platform platform = os.platform(guarded);
    App app(platform, flags);
    runningApp = &app;
    code = app.run();
    runningApp = nullptr;
  }
  // And what the web engine made during this run (it creates with the process's umask, inside
  // the private folders).
  base::files::makeTreePrivate(dataDir);
  curl_global_cleanup();
  return code;  // the window, the page view and then the instance name go with `os`
}

}  // namespace

int main(int argc, char** argv) {
  std::string commandLine = base::joinArguments(argc, argv);
  base::CommandLineFlags flags = base::parseCommandLine(commandLine);
  if (flags.uninstall) return runUninstall();
  return runLauncher(flags);
}
