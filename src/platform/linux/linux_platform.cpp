#include "platform/linux/linux_platform.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdlib>

#include "base/private_folder.h"
#include "platform/linux/appindicator_tray.h"
#include "host/page_host.h"
#include "platform/linux/gl_renderer.h"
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
#include "platform/linux/proc_processes.h"
#include "platform/linux/socket_instance_lock.h"
#include "platform/linux/webkit_context.h"
#include "platform/linux/webkit_page_view.h"
#include "platform/linux/webkit_site_pane.h"
#include "host/pane_policy.h"
#include "platform/linux/x11_client_windows.h"
#include "platform/linux/xrandr_display_modes.h"

namespace varnok::platform::linux_layer {

// Declared in the order of making; members go in reverse.
struct LinuxPlatform::Parts {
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
  // After the window, so that it goes before it.
  std::unique_ptr<WebKitContext> webContext;
  std::unique_ptr<WebKitPageView> pageView;
  std::unique_ptr<WebKitSitePane> sitePane;  // over the page view, gone before it
  std::function<void()> stopHandler;
  std::string dataDir;
  guint signalSources[2] = {0, 0};
};

namespace {

gboolean deliverStopSignal(gpointer data) {
  auto* handler = static_cast<std::function<void()>*>(data);
  if (*handler) (*handler)();
  return G_SOURCE_CONTINUE;
}

}  // namespace

LinuxPlatform::LinuxPlatform() : parts_(std::make_unique<Parts>()) {}

LinuxPlatform::~LinuxPlatform() {
  for (guint source : parts_->signalSources)
    if (source) g_source_remove(source);
}

System& LinuxPlatform::system() { return parts_->system; }

InstanceLock& LinuxPlatform::instance() { return parts_->instance; }

void LinuxPlatform::onStopSignal(std::function<void()> handler) {
  parts_->stopHandler = std::move(handler);
  if (parts_->signalSources[0]) return;
  parts_->signalSources[0] = g_unix_signal_add(SIGINT, &deliverStopSignal, &parts_->stopHandler);
  parts_->signalSources[1] = g_unix_signal_add(SIGTERM, &deliverStopSignal, &parts_->stopHandler);
}

void LinuxPlatform::createDesktop(const std::string& dataDir, bool simple) {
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
  if (p.window && simple) p.simpleWindow = std::make_unique<GtkSimpleWindow>(*p.window);
  if (!p.window || simple) return;
  p.webContext = std::make_unique<WebKitContext>(dataDir);
  WebKitPageViewOptions options;
  options.navigation = host::launcherNavigationPolicy(options.launcherOrigin, host::siteOrigin());
  options.rendering = detectRendering();
  p.pageView = std::make_unique<WebKitPageView>(*p.webContext, p.desktop, std::move(options));
  gtk_container_add(GTK_CONTAINER(p.window->contentArea()), p.pageView->widget());
  gtk_widget_show(p.pageView->widget());
  p.sitePane = std::make_unique<WebKitSitePane>(p.window->contentArea(), p.pageView->webView(), p.desktop,
                                                host::paneNavigationPolicy(host::siteOrigin()));
  GtkMainWindow* window = p.window.get();
  p.pageView->setDragHandler([window](const ButtonPress&) { window->beginMoveDrag(); });
}

Platform LinuxPlatform::platform(bool guarded) {
  Parts& p = *parts_;
  Platform platform;
  platform.loop = &p.loop;
  platform.system = &p.system;
  platform.secrets = &p.secrets;
  platform.desktop = &p.desktop;
  platform.resources = &p.resources;
  platform.instance = guarded ? &p.instance : nullptr;
  platform.window = p.window.get();
  platform.simpleWindow = p.simpleWindow.get();
  platform.tray = p.tray.get();
  platform.notifier = p.notifier.get();
  platform.pageView = p.pageView.get();
  platform.sitePane = p.sitePane.get();
  platform.processes = &p.processes;
  platform.clientWindows = p.clientWindows.get();
  platform.folderPicker = p.folderPicker.get();
  platform.splash = p.splash.get();
  platform.displayModes = p.displayModes.get();
  // A restart hands over to a new launcher at once. What the web engine made during this run is
  // made private first, as at a normal exit.
  platform.exitNow = [dataDir = p.dataDir](int code) {
    if (!dataDir.empty()) base::files::makeTreePrivate(dataDir);
    std::_Exit(code);
  };
  return platform;
}

}  // namespace varnok::platform::linux_layer
