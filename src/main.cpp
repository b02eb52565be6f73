// Process entry of the launcher: the uninstaller switch, the single instance, libcurl, then App.
#include <curl/curl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <memory>
#include <cstdio>
#include <string>

#include "app.h"
#include "platform/linux/appindicator_tray.h"
#include "platform/linux/gl_renderer.h"
#include "platform/linux/glib_event_loop.h"
#include "platform/linux/gtk_main_window.h"
#include "platform/linux/libnotify_notifier.h"
#include "platform/linux/webkit_context.h"
#include "platform/linux/webkit_page_view.h"
#include "platform/linux/gresource_resources.h"
#include "platform/linux/libsecret_store.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/linux_system.h"
#include "platform/linux/socket_instance_lock.h"
#include "shell/command_line.h"
#include "shell/paths.h"
#include "shell/private_folder.h"
#include "shell/product.h"

namespace {

using namespace varnok;
using platform::linux_layer::AppIndicatorTray;
using platform::linux_layer::GlibEventLoop;
using platform::linux_layer::GtkMainWindow;
using platform::linux_layer::LibnotifyNotifier;
using platform::linux_layer::WebKitContext;
using platform::linux_layer::WebKitPageOrigins;
using platform::linux_layer::WebKitPageView;
using platform::linux_layer::detectRendering;
using platform::linux_layer::GResourceResources;
using platform::linux_layer::LibsecretStore;
using platform::linux_layer::LinuxDesktop;
using platform::linux_layer::LinuxSystem;
using platform::linux_layer::SocketInstanceLock;

// The session's end and Ctrl+C exit as the tray's "Exit" does. The handlers are installed
// first, so a signal that arrives while the window and the page view are still being made is
// kept by GLib and handled as soon as the main loop runs.
App* runningApp = nullptr;

gboolean onStopSignal(gpointer) {
  if (runningApp) runningApp->requestExit();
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

  guint interrupt = g_unix_signal_add(SIGINT, &onStopSignal, nullptr);
  guint terminate = g_unix_signal_add(SIGTERM, &onStopSignal, nullptr);
  curl_global_init(CURL_GLOBAL_ALL);
  int code = 1;
  std::string dataDir;
  {
    platform::SystemFolders folders = system.folders();
    paths::Paths paths(folders);
    // What an earlier run, or an older launcher, left readable to others is made private.
    dataDir = paths.dataDir();
    files::makeTreePrivate(dataDir);
    LibsecretStore secrets;
    LinuxDesktop desktop(folders.dataHome);
    GResourceResources resources;
    // Without a display there is no window: the launcher cannot start (exit code 1).
    std::unique_ptr<GtkMainWindow> window = GtkMainWindow::create();
    AppIndicatorTray tray(paths.dataDir() + "/icons");
    LibnotifyNotifier notifier;
    // The page view fills the window; simple mode has none. Declared after the window so that it
    // goes before it.
    std::unique_ptr<WebKitContext> webContext;
    std::unique_ptr<WebKitPageView> pageView;
    if (window && !flags.simple) {
      webContext = std::make_unique<WebKitContext>(paths.dataDir());
      pageView = std::make_unique<WebKitPageView>(*webContext, desktop, WebKitPageOrigins{}, detectRendering());
      gtk_container_add(GTK_CONTAINER(window->contentArea()), pageView->widget());
      gtk_widget_show(pageView->widget());
      GtkMainWindow* w = window.get();
      pageView->setDragHandler([w](const platform::linux_layer::ButtonPress&) { w->beginMoveDrag(); });
    }

    platform::Platform platform;
    platform.loop = &loop;
    platform.system = &system;
    platform.secrets = &secrets;
    platform.desktop = &desktop;
    platform.resources = &resources;
    platform.instance = guarded ? &instance : nullptr;
    platform.window = window.get();
    platform.tray = &tray;
    platform.notifier = &notifier;
    platform.pageView = pageView.get();
    App app(platform, commandLine);
    runningApp = &app;
    code = app.run();
    runningApp = nullptr;
  }
  // And what the web engine made during this run (it creates with the process's umask, inside
  // the private folders).
  files::makeTreePrivate(dataDir);
  g_source_remove(interrupt);
  g_source_remove(terminate);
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
