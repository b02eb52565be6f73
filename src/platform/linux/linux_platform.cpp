#include "platform/linux/linux_platform.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdlib>

#include "base/private_folder.h"
#include "base/product.h"
#include "platform/linux/appindicator_tray.h"
#include "platform/linux/glib_event_loop.h"
#include "platform/linux/gtk_folder_picker.h"
#include "platform/linux/gresource_resources.h"
#include "platform/linux/gtk_main_window.h"
#include "platform/linux/gtk_simple_window.h"
#include "platform/linux/gtk_splash.h"
#include "platform/linux/libnotify_notifier.h"
#include "platform/linux/libsecret_store.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/linux_system.h"
#include "platform/linux/linux_web_engine.h"
#include "platform/linux/message_dialogs.h"
#include "platform/linux/packagekit_installer.h"
#include "platform/linux/proc_processes.h"
#include "platform/linux/socket_instance_lock.h"
#include "platform/linux/x11_client_windows.h"
#include "platform/linux/xrandr_display_modes.h"

namespace varnok::platform::linux_layer {

// Declared in the order of making; members go in reverse.
struct LinuxPlatform::Parts {
  // Stays ahead of `desktop`, whose initializer calls system.folders().
  LinuxSystem system;
  GlibEventLoop loop;
  SocketInstanceLock instance;
  LibsecretStore secrets;
  LinuxDesktop desktop{system.folders().dataHome};
  GResourceResources resources;
  ProcProcesses processes;
  std::unique_ptr<GtkMainWindow> window;
  std::unique_ptr<GtkSimpleWindow> simpleWindow;  // simple mode: the controls inside the window
  std::unique_ptr<GtkFolderPicker> folderPicker;  // modal to the window, gone before it
  std::unique_ptr<GtkSplash> splash;
  std::unique_ptr<XrandrDisplayModes> displayModes;
  std::unique_ptr<AppIndicatorTray> tray;
  std::unique_ptr<LibnotifyNotifier> notifier;
  std::unique_ptr<X11ClientWindows> clientWindows;
  std::unique_ptr<MessageDialogs> dialogs;
  std::unique_ptr<PackageKitInstaller> engineInstaller;
  // After the window, so that the page view goes before it.
  std::unique_ptr<LinuxWebEngine> webEngine;
  // The signal sources keep the address of this field, not a copy. It stays put because Parts
  // lives on the heap.
  std::function<void()> stopHandler;
  std::string dataDir;
  // Source ids for SIGINT and SIGTERM; 0 means not installed.
  guint signalSources[2] = {0, 0};
};

namespace {

gboolean deliverStopSignal(gpointer data) {
  auto* handler = static_cast<std::function<void()>*>(data);
  // Without a handler the signal is swallowed. The source stays installed afterwards, so a second
  // Ctrl+C is delivered as well.
  if (*handler) (*handler)();
  return G_SOURCE_CONTINUE;
}

}  // namespace

LinuxPlatform::LinuxPlatform() : parts_(std::make_unique<Parts>()) {}

LinuxPlatform::~LinuxPlatform() {
  // Runs before parts_ is destroyed, so no source is left pointing at a stopHandler that is gone.
  for (guint source : parts_->signalSources)
    if (source) g_source_remove(source);
}

System& LinuxPlatform::system() { return parts_->system; }

InstanceLock& LinuxPlatform::instance() { return parts_->instance; }

void LinuxPlatform::onStopSignal(std::function<void()> handler) {
  parts_->stopHandler = std::move(handler);
  // A later call only swaps the function in the slot; the sources already point there and must not
  // be added twice.
  if (parts_->signalSources[0]) return;
  parts_->signalSources[0] = g_unix_signal_add(SIGINT, &deliverStopSignal, &parts_->stopHandler);
  parts_->signalSources[1] = g_unix_signal_add(SIGTERM, &deliverStopSignal, &parts_->stopHandler);
}

bool LinuxPlatform::createDesktop(const std::string& dataDir, bool simple) {
  Parts& p = *parts_;
  p.dataDir = dataDir;
  p.window = GtkMainWindow::create(simple);
  if (p.window) {
    p.folderPicker = std::make_unique<GtkFolderPicker>(p.window->gtkWindow());
    p.splash = std::make_unique<GtkSplash>();
    p.displayModes = std::make_unique<XrandrDisplayModes>();
  }
  p.tray = std::make_unique<AppIndicatorTray>(dataDir + "/icons");
  p.notifier = std::make_unique<LibnotifyNotifier>();
  p.clientWindows = X11ClientWindows::create();
  p.dialogs = std::make_unique<MessageDialogs>();
  if (p.window && simple) {
    p.simpleWindow = std::make_unique<GtkSimpleWindow>(*p.window);
    p.dialogs->setOwner(p.window->gtkWindow());
  }
  if (!p.window) return false;
  if (simple) return true;
  p.dialogs->setOwner(p.window->gtkWindow());
  // The engine is only looked for by App (it may be missing); the page host is made after.
  p.webEngine = std::make_unique<LinuxWebEngine>(*p.window, p.desktop, dataDir);
  std::vector<std::string> packages(std::begin(base::product::kWebEnginePackages),
                                    std::end(base::product::kWebEnginePackages));
  p.engineInstaller = std::make_unique<PackageKitInstaller>(std::move(packages), p.system.uiLocale());
  return true;
}

Platform LinuxPlatform::platform(bool guarded) {
  Parts& p = *parts_;
  Platform platform;
  platform.loop = &p.loop;
  platform.system = &p.system;
  platform.secrets = &p.secrets;
  platform.desktop = &p.desktop;
  platform.resources = &p.resources;
  // Null tells the receiver that this launcher does not hold the name.
  platform.instance = guarded ? &p.instance : nullptr;
  platform.window = p.window.get();
  platform.simpleWindow = p.simpleWindow.get();
  platform.tray = p.tray.get();
  platform.notifier = p.notifier.get();
  platform.webEngine = p.webEngine.get();
  platform.engineInstaller = p.engineInstaller.get();
  platform.dialogs = p.dialogs.get();
  // Keeps the default main context running for about `ms` milliseconds: a one-shot timer sets
  // `due`, and the blocking iterations dispatch whatever else is ready until then. Handlers of
  // other sources can therefore run inside this call.
  platform.pumpEvents = [](int ms) {
    bool due = false;
    guint source = g_timeout_add(static_cast<guint>(ms), [](gpointer flag) {
      *static_cast<bool*>(flag) = true;
      // The timer must not fire twice: `due` is on the stack and gone once the loop below ends.
      return G_SOURCE_REMOVE;
    }, &due);
    while (!due) g_main_context_iteration(nullptr, TRUE);
    (void)source;
  };
  platform.processes = &p.processes;
  platform.clientWindows = p.clientWindows.get();
  platform.folderPicker = p.folderPicker.get();
  platform.splash = p.splash.get();
  platform.displayModes = p.displayModes.get();
  // A restart hands over to a new launcher at once. What the web engine made during this run is
  // made private first, as at a normal exit.
  platform.exitNow = [dataDir = p.dataDir](int code) {
    // Has to come before _Exit, which runs no destructors and no atexit handlers. The folder name
    // was copied when platform() was called.
    if (!dataDir.empty()) base::files::makeTreePrivate(dataDir);
    std::_Exit(code);
  };
  return platform;
}

}  // namespace varnok::platform::linux_layer
