// The whole launcher as a user meets it: its window shows the page, the page boots through the
// bridge, closing hides it to the tray, and a second start from the install brings it back.
#include <arpa/inet.h>
#include <ftw.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/ini_file.h"
#include "base/product.h"
#include "support/child_process.h"
#include "support/patch_fixture.h"
#include "support/temp_dir.h"
// Xlib last: its macros (None, Bool, Status) must not reach the headers above.
#include "platform/x_session.h"

namespace {

using varnok::test::Child;
using varnok::test::TempDir;
using varnok::test::XSession;

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A loopback port free now (the test has a network namespace of its own where it can).
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// The number of game clients the launcher's page lists, asked through WebKit's remote inspector
// on `port` (the inspector client of the benchmarks); -1 while the page cannot be asked.
int clientsOnThePage(int port) {
  const std::string script =
      "import sys\nsys.path.insert(0, sys.argv[1])\nimport inspector\n"
      "print(inspector.evaluate(int(sys.argv[2]), 'S.clientList.length', timeout=5, attempts=1))\n";
  const varnok::test::ToolResult asked =
      varnok::test::runTool("/usr/bin/python3", {"-c", script, VARNOK_SOURCE_DIR "/bench/atrest", std::to_string(port)});
  return asked.exitCode == 0 ? std::atoi(asked.out.c_str()) : -1;
}

class LauncherWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    ASSERT_NE(x_.display(), nullptr);
    // An install folder (it holds the game client) with the launcher in it, and a throwaway home.
    install_.write(varnok::base::product::kClientExe, "client");
    std::filesystem::copy_file(VARNOK_LAUNCHER_EXE, install_.at("varnok-launcher"));
    setenv("HOME", home_.path().c_str(), 1);
    setenv("XDG_DATA_HOME", home_.at("data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", home_.at("config").c_str(), 1);
  }

  std::string settingsFile() const { return home_.at("data/VarnokLauncher/settings.ini"); }

  // The first "uiReady" of a run from an install refreshes the desktop's icon once and notes it
  // in the settings: proof that the page loaded and reached the launcher through the bridge.
  bool pageBooted() const {
    auto text = varnok::base::files::readFile(settingsFile());
    return text && text->find("shellIcon_") != std::string::npos;
  }

  XSession x_;
  TempDir install_, home_;
};

TEST_F(LauncherWindow, ShowsThePageWhichBootsAndClosingHidesToTheTray) {
  Child launcher({install_.at("varnok-launcher"), "-ignoreinstances"});
  Window window = 0;
  ASSERT_TRUE(waitFor([&] { return (window = x_.findWindowOf(launcher.pid())) != 0; }, 30'000))
      << "the launcher window did not map";
  EXPECT_EQ(x_.utf8Property(window, "_NET_WM_NAME"), "Varnok");
  XWindowAttributes attributes{};
  XGetWindowAttributes(x_.display(), window, &attributes);
  EXPECT_EQ(attributes.width % 1280, 0);  // 1280 × 800 logical pixels at the display's scale
  EXPECT_EQ(attributes.width / 1280, attributes.height / 800);

  EXPECT_TRUE(waitFor([&] { return pageBooted(); }, 45'000)) << "the page never reported uiReady";

  // The window's close (as a desktop sends it) hides the launcher; it keeps running in the tray.
  x_.sendProtocol(window, "WM_DELETE_WINDOW", CurrentTime);
  EXPECT_TRUE(waitFor([&] { return x_.findWindowOf(launcher.pid()) == 0; }, 10'000)) << "still shown";
  EXPECT_FALSE(launcher.exitWithin(300).has_value());

  ASSERT_TRUE(launcher.catches(SIGTERM));
  launcher.signal(SIGTERM);
  EXPECT_EQ(launcher.exitWithin(15'000), 0);
}

TEST_F(LauncherWindow, ComesBackFromTheTrayWhenTheLastGameClientCloses) {
  // The stand-in client in the install folder, without a window of its own, started as a player
  // would start it: the launcher did not start it but lists it all the same.
  std::filesystem::copy_file(VARNOK_BINARY_DIR "/tools/fakeclient/Varnok.exe", install_.at("Varnok.exe"),
                             std::filesystem::copy_options::overwrite_existing);
  install_.write("fakeclient.json", R"({"window": false})");
  // The page, asked through the web engine's inspector, tells when the launcher lists the client.
  const int inspector = freePort();
  ASSERT_NE(inspector, 0);
  setenv("WEBKIT_INSPECTOR_HTTP_SERVER", ("127.0.0.1:" + std::to_string(inspector)).c_str(), 1);
  Child launcher({install_.at("varnok-launcher"), "-ignoreinstances"});
  unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  Window window = 0;
  ASSERT_TRUE(waitFor([&] { return (window = x_.findWindowOf(launcher.pid())) != 0; }, 30'000));
  ASSERT_TRUE(waitFor([&] { return pageBooted(); }, 45'000)) << "the page never reported uiReady";
  ASSERT_TRUE(waitFor([&] { return clientsOnThePage(inspector) == 0; }, 30'000)) << "the page cannot be asked";

  Child client({install_.at("Varnok.exe")});
  ASSERT_TRUE(waitFor([&] { return clientsOnThePage(inspector) == 1; }, 30'000)) << "the client was never listed";
  x_.sendProtocol(window, "WM_DELETE_WINDOW", CurrentTime);
  ASSERT_TRUE(waitFor([&] { return x_.findWindowOf(launcher.pid()) == 0; }, 10'000)) << "still shown";

  client.signal(SIGKILL);
  EXPECT_TRUE(client.exitWithin(5'000).has_value());
  EXPECT_TRUE(waitFor([&] { return x_.findWindowOf(launcher.pid()) != 0; }, 10'000))
      << "the launcher stayed in the tray after the last client closed";

  ASSERT_TRUE(launcher.catches(SIGTERM));
  launcher.signal(SIGTERM);
  EXPECT_EQ(launcher.exitWithin(15'000), 0);
}

// What a fresh account (no data home yet) ends up with after a first start that showed the page:
// nothing the launcher and its web engine made below the data home can be reached by another
// user. The web engine's storage process may still write a file inside its private folder as the
// launcher ends, after the launcher's last sweep, so an entry counts as open only when it is open
// itself and every folder on the way to it lets others through.
std::map<std::string, mode_t> modes;
int noteEntry(const char* path, const struct stat* st, int type, struct FTW*) {
  if (type == FTW_F || type == FTW_D || type == FTW_DP) modes[path] = st->st_mode & 0777;
  return 0;
}
std::vector<std::string> reachableByOthers(const std::string& root) {
  modes.clear();
  ::nftw(root.c_str(), &noteEntry, 16, FTW_PHYS);
  std::vector<std::string> open;
  for (const auto& [path, mode] : modes) {
    if ((mode & 077) == 0) continue;
    bool throughOpenFolders = true;
    for (std::string parent = path; parent.size() > root.size();) {
      parent = parent.substr(0, parent.rfind('/'));
      auto it = modes.find(parent);
      if (parent.size() >= root.size() && it != modes.end() && (it->second & 011) == 0) throughOpenFolders = false;
    }
    if (throughOpenFolders) open.push_back(path + " " + std::to_string(mode));
  }
  return open;
}

TEST_F(LauncherWindow, EverythingItKeepsIsPrivateFromTheFirstStart) {
  ASSERT_FALSE(std::filesystem::exists(home_.at("data")));
  Child launcher({install_.at("varnok-launcher"), "-ignoreinstances"});
  ASSERT_TRUE(waitFor([&] { return pageBooted(); }, 45'000)) << "the page never reported uiReady";
  ASSERT_TRUE(launcher.catches(SIGTERM));
  launcher.signal(SIGTERM);
  EXPECT_EQ(launcher.exitWithin(15'000), 0);

  EXPECT_TRUE(std::filesystem::exists(home_.at("data/VarnokLauncher/webview/cookies.sqlite")));
  EXPECT_EQ(reachableByOthers(home_.at("data")), std::vector<std::string>{});
  // The launcher's own files and the web engine's folder itself are private outright.
  for (const char* own : {"data", "data/VarnokLauncher", "data/VarnokLauncher/settings.ini", "data/VarnokLauncher/webview",
                          "data/VarnokLauncher/webview/cookies.sqlite"})
    EXPECT_EQ(modes[home_.at(own)] & 077, 0u) << own;
}

// Started from a terminal without a graphical session, the launcher says why it cannot start
// and what does work there, and ends with an error, having written nothing.
TEST(LauncherWindowWithoutDisplay, SaysItNeedsAGraphicalSessionAndExitsWithAnError) {
  TempDir downloads, home;
  std::filesystem::copy_file(VARNOK_LAUNCHER_EXE, downloads.at("varnok-launcher"));
  Child launcher({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "HOME=" + home.path(),
                  "XDG_DATA_HOME=" + home.at("data"), "XDG_CONFIG_HOME=" + home.at("config"), "/bin/sh", "-c",
                  "exec \"$0\" 2>&1 </dev/null", downloads.at("varnok-launcher")});
  std::string said;
  while (auto line = launcher.line(15'000)) said += *line + "\n";
  EXPECT_EQ(launcher.exitWithin(15'000), 1);
  EXPECT_NE(said.find("needs a graphical session"), std::string::npos) << said;
  EXPECT_NE(said.find("-uninstall"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(home.at("data/VarnokLauncher/settings.ini")));
}

}  // namespace
