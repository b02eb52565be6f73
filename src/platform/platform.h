// Everything the portable code reaches of the operating system and the desktop, in one place.
// The Linux layer fills it (platform/linux/linux_platform); tests fill it with fakes.
#pragma once

#include <functional>

#include "platform/client_windows.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/display_modes.h"
#include "platform/event_loop.h"
#include "platform/folder_picker.h"
#include "platform/instance_lock.h"
#include "platform/main_window.h"
#include "platform/notifier.h"
#include "platform/processes.h"
#include "platform/resources.h"
#include "platform/secret_store.h"
#include "platform/simple_window.h"
#include "platform/site_pane.h"
#include "platform/splash.h"
#include "platform/system.h"
#include "platform/tray.h"
#include "platform/web_engine.h"
#include "platform/web_view.h"

namespace varnok::platform {

struct Platform {
  EventLoop* loop = nullptr;
  System* system = nullptr;
  SecretStore* secrets = nullptr;
  Desktop* desktop = nullptr;
  Resources* resources = nullptr;
  InstanceLock* instance = nullptr;  // null when this launcher does not hold the install's name
  MainWindow* window = nullptr;
  SimpleWindow* simpleWindow = nullptr;  // simple mode only
  Tray* tray = nullptr;
  Notifier* notifier = nullptr;
  // The engine of the launcher page, null in simple mode and without a display. App looks for
  // it and makes the page host: the page view and the site pane are null until then.
  WebEngine* webEngine = nullptr;
  EngineInstaller* engineInstaller = nullptr;  // with the engine
  WebView* pageView = nullptr;   // null in simple mode
  SitePane* sitePane = nullptr;  // over the page view; null with it
  Processes* processes = nullptr;
  ClientWindows* clientWindows = nullptr;  // null without a display
  FolderPicker* folderPicker = nullptr;    // null without a window
  Splash* splash = nullptr;                // null without a display
  DisplayModes* displayModes = nullptr;    // null without a display
  Dialogs* dialogs = nullptr;              // message boxes (owned by the window once it exists)
  // Ends the process at once with `code`, without unwinding (a restart handed over to a new
  // launcher). Tests record the call instead.
  std::function<void(int code)> exitNow;
  // Runs the UI thread's events for about `ms`, before the main loop runs (the engine check
  // waits this way while its progress window paints).
  std::function<void(int ms)> pumpEvents;
};

}  // namespace varnok::platform
