// Process entry of the launcher: the uninstaller switch, the single instance, libcurl, then App.
#include <curl/curl.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "app.h"
#include "platform/linux/glib_event_loop.h"
#include "platform/linux/gresource_resources.h"
#include "platform/linux/libsecret_store.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/linux_system.h"
#include "platform/linux/socket_instance_lock.h"
#include "shell/command_line.h"
#include "shell/paths.h"
#include "shell/product.h"

namespace {

using namespace varnok;
using platform::linux_layer::GlibEventLoop;
using platform::linux_layer::GResourceResources;
using platform::linux_layer::LibsecretStore;
using platform::linux_layer::LinuxDesktop;
using platform::linux_layer::LinuxSystem;
using platform::linux_layer::SocketInstanceLock;

gboolean onStopSignal(gpointer app) {
  static_cast<App*>(app)->exit();
  return G_SOURCE_CONTINUE;
}

int runLauncher(const std::string& commandLine, const CommandLineFlags& flags) {
  LinuxSystem system;
  GlibEventLoop loop;
  SocketInstanceLock instance;

  // One launcher per user for an install. A launcher outside an install (the downloaded
  // installer) neither holds nor asks. When the name cannot be held at all, run unguarded.
  bool guarded = false;
  if (!flags.ignoreInstances && paths::isInstallDir(paths::exeDirOf(system.folders().exePath))) {
    switch (instance.claim(product::kMutexName)) {
      case platform::InstanceLock::Claim::Acquired:
        guarded = true;
        break;
      case platform::InstanceLock::Claim::HeldByOther:
        instance.activateHolder(product::kMutexName);  // 0 even when nobody answers
        return 0;
      case platform::InstanceLock::Claim::Failed:
        break;
    }
  }

  curl_global_init(CURL_GLOBAL_ALL);
  int code;
  {
    LibsecretStore secrets;
    LinuxDesktop desktop(system.folders().dataHome);
    GResourceResources resources;
    platform::Platform platform;
    platform.loop = &loop;
    platform.system = &system;
    platform.secrets = &secrets;
    platform.desktop = &desktop;
    platform.resources = &resources;
    platform.instance = guarded ? &instance : nullptr;
    App app(platform, commandLine);
    // Until a window offers an exit, the session ends the launcher: both signals exit as the
    // tray's "Exit" does.
    guint interrupt = g_unix_signal_add(SIGINT, &onStopSignal, &app);
    guint terminate = g_unix_signal_add(SIGTERM, &onStopSignal, &app);
    code = app.run();
    g_source_remove(interrupt);
    g_source_remove(terminate);
  }
  curl_global_cleanup();
  return code;  // the instance name is released as `instance` goes
}

}  // namespace

int main(int argc, char** argv) {
  std::string commandLine = joinArguments(argc, argv);
  CommandLineFlags flags = parseCommandLine(commandLine);
  if (flags.uninstall) {
    std::fputs("varnok-launcher: the uninstaller is not part of this build\n", stderr);
    return 1;
  }
  return runLauncher(commandLine, flags);
}
