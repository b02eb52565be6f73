// Everything a whole launcher (App) reaches of the machine, as the logic tests' fakes, in a
// temporary home, wired into one platform::Platform.
#pragma once

#include "fakes/fake_client_windows.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_dialogs.h"
#include "fakes/fake_display_modes.h"
#include "fakes/fake_event_loop.h"
#include "fakes/fake_folder_picker.h"
#include "fakes/fake_main_window.h"
#include "fakes/fake_notifier.h"
#include "fakes/fake_page_view.h"
#include "fakes/fake_processes.h"
#include "fakes/fake_resources.h"
#include "fakes/fake_secret_store.h"
#include "fakes/fake_site_pane.h"
#include "fakes/fake_splash.h"
#include "fakes/fake_system.h"
#include "fakes/fake_tray.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace varnok::test {

struct FakeMachine {
  TempDir root;
  FakeEventLoop loop;
  FakeSystem system{root.path()};
  FakeSecretStore secrets;
  FakeResources resources;
  FakeMainWindow window;
  FakeTray tray;
  FakeNotifier notifier;
  FakePageView page;
  FakeSitePane pane;
  FakeDesktop desktop;
  FakeDialogs dialogs;
  FakeProcesses processes;
  FakeClientWindows clientWindows;
  FakeFolderPicker picker;
  FakeSplash splash;
  FakeDisplayModes displays;
  platform::Platform platform;

  FakeMachine() {
    platform.loop = &loop;
    platform.system = &system;
    platform.secrets = &secrets;
    platform.resources = &resources;
    platform.window = &window;
    platform.tray = &tray;
    platform.notifier = &notifier;
    platform.pageView = &page;
    platform.sitePane = &pane;
    platform.desktop = &desktop;
    platform.dialogs = &dialogs;
    platform.processes = &processes;
    platform.clientWindows = &clientWindows;
    platform.folderPicker = &picker;
    platform.splash = &splash;
    platform.displayModes = &displays;
  }
};

}  // namespace varnok::test
