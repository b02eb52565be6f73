// A tiny program linked as the launcher is (the optional libraries opened at run time), for the
// tests that start it with stand-ins for those libraries on the loader's search path:
//   library_probe webkit          prints "<status> <major>.<minor> <detail>" of loadWebKit()
//   library_probe webkit-again F  the same, then removes the file F and prints it once more
//   library_probe desktop FOLDER  puts up the tray icon (its image in FOLDER), shows a balloon,
//                                 looks up and stores a secret, and prints what each gave:
//                                 "tray <0|1> balloon <0|1> secret <found|not found|unavailable> stored <0|1>"
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/linux/appindicator_tray.h"
#include "platform/linux/libnotify_notifier.h"
#include "platform/linux/libsecret_store.h"
#include "platform/linux/webkit_symbols.h"

using namespace varnok::platform;
using namespace varnok::platform::linux_layer;

namespace {

const char* statusName(WebKitLoad status) {
  switch (status) {
    case WebKitLoad::Loaded: return "Loaded";
    case WebKitLoad::LibraryMissing: return "LibraryMissing";
    case WebKitLoad::SymbolMissing: return "SymbolMissing";
    case WebKitLoad::TooOld: return "TooOld";
  }
  return "?";
}

const char* resultName(SecretStore::Result result) {
  switch (result) {
    case SecretStore::Result::Found: return "found";
    case SecretStore::Result::NotFound: return "not found";
    case SecretStore::Result::Unavailable: return "unavailable";
  }
  return "?";
}

void printLoad() {
  const WebKitLoadResult& result = loadWebKit();
  std::printf("%s %u.%u %s\n", statusName(result.status), result.major, result.minor, result.detail.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "webkit") == 0) {
    printLoad();
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "webkit-again") == 0) {
    printLoad();
    std::remove(argv[2]);
    printLoad();
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "desktop") == 0) {
    gtk_init_check(nullptr, nullptr);  // the tray's menu is a GTK one
    AppIndicatorTray tray(std::string(argv[2]) + "/icons");
    LibnotifyNotifier notifier;
    LibsecretStore secrets;
    std::string value;
    const bool trayAdded = tray.add("Varnok");
    const bool balloonShown = notifier.show("Varnok", "text", false);
    const SecretStore::Result found = secrets.lookup("probe", value);
    int stored = -1;
    secrets.storeAsync("probe", "value", [&stored](bool ok) { stored = ok; });
    while (stored < 0) g_main_context_iteration(nullptr, TRUE);
    std::printf("tray %d balloon %d secret %s stored %d\n", trayAdded, balloonShown, resultName(found), stored);
    return 0;
  }
  return 64;
}
