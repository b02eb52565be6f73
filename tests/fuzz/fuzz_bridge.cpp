// The page's messages ({"cmd", "payload"}) dispatched through a whole launcher (App) on the
// logic tests' fakes, one message a line, with the launcher's events delivered and its timers
// run after each. Whatever the page sends, every call that reaches the page is a whole LauncherUI
// call, and the settings it leaves are the ones the next start reads. The site is a closed port
// (the fuzz build's site host), so the requests the messages start fail at once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app.h"
#include "base/files.h"
#include "base/product.h"
#include "fakes/fake_machine.h"
#include "fuzz_check.h"
#include "page_scripts.h"
#include "settings_compare.h"

namespace {

using namespace varnok::test;

// Everything a launcher reaches of the machine, in a temporary home.
struct Machine : FakeMachine {
  int exits = 0;

  explicit Machine(std::uint8_t switches) {
    platform.exitNow = [this](int) { ++exits; };
    displays.desktopMode = {1920, 1080, 32, 60};
    displays.modeList = {{1920, 1080, 32, 60}, {1280, 720, 32, 60}};
    resources.files["launcher.html"] = "<!doctype html>";
    // The launcher's own file, which an install copies; a folder the chooser answers with.
    root.write("launcher/varnok-launcher", "launcher");
    picker.answer = root.path() + "/home/Games/Picked";
    root.write("home/Games/Picked/.keep", "");
    // Run from an install with the game in it, or from a download.
    if (switches & 1) {
      root.write("launcher/.varnok_home", "");
      root.write("launcher/Varnok.exe", "client");
      root.write("launcher/UserData/kaldor.cfg", "WIDTH 1024\r\nHEIGHT 768\r\n\r\n");
    }
    // A game client running from it.
    if (switches & 2) processes.add(4242, root.path() + "/launcher/Varnok.exe", 0);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Switches of the machine, then the page's messages, one a line.
  varnok::fuzz::Input input(data, size);
  const std::uint8_t switches = input.byte();
  const std::string messages = input.rest();

  Machine machine(switches);
  {
    varnok::App app(machine.platform, switches & 4 ? "-tray" : "");
    if (!app.start()) return 0;
    std::string_view rest = messages;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      machine.page.post(std::string(rest.substr(0, end)));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      machine.loop.pump();
      machine.loop.advance(1000);
      machine.loop.pump();
      varnok::fuzz::checkedPageCalls(machine.page.scripts);
      machine.page.scripts.clear();
      if (machine.loop.quitCalled()) break;
    }

    // What the messages left in the settings is what the next start reads.
    varnok::core::SettingsService next(machine.secrets, app.paths().dataDir(), app.paths().exeDir(),
                                        machine.system.machineId(), machine.system.userId());
    next.load();
    varnok::fuzz::checkSameSettings(app.settings(), next.get());
  }
  return 0;
}
