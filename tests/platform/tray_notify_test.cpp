// The tray icon and the notifications on a private D-Bus session of their own, against fake
// tray and notification services.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "platform/linux/appindicator_tray.h"
#include "platform/linux/libnotify_notifier.h"
#include "support/temp_dir.h"
#include "main_context_pump.h"

extern char** environ;

namespace varnok::platform::linux_layer {
namespace {

using test::pumpFor;
using test::pumpUntil;

using nlohmann::json;

const std::string kFakes = std::string(VARNOK_SOURCE_DIR) + "/tests/platform/dbus/";

// A bus of this process alone, so that tests running side by side never see each other's
// services. Up for the rest of the process: GIO keeps its session connection.
bool privateBusUp() {
  static bool up = [] {
    if (!g_file_test("/usr/bin/dbus-daemon", G_FILE_TEST_IS_EXECUTABLE)) return false;
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    // Bringing the bus up also forgets the display, which the tray's menu needs.
    std::string display = g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "";
    g_setenv("NO_AT_BRIDGE", "1", TRUE);  // this bus has no accessibility service
    g_test_dbus_up(bus);
    if (!display.empty()) g_setenv("DISPLAY", display.c_str(), TRUE);
    return g_test_dbus_get_bus_address(bus) != nullptr;  // left running until the process ends
  }();
  return up;
}

bool nameHasOwner(const char* name) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// One of the fake services under /usr/bin/python3, owning `busName` until it is stopped.
class FakeService {
 public:
  FakeService(const std::string& script, std::vector<std::string> args, const char* busName) : busName_(busName) {
    args.insert(args.begin(), {"/usr/bin/python3", kFakes + script});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    ready_ = pid_ > 0 && pumpUntil([&] { return nameHasOwner(busName_); });
  }
  ~FakeService() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pumpUntil([&] { return !nameHasOwner(busName_); });
  }
  bool ready() const { return ready_; }

 private:
  const char* busName_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

std::vector<json> readLog(const std::string& path) {
  std::vector<json> lines;
  std::string text = base::files::readFile(path).value_or("");
  for (size_t pos = 0, end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1)
    lines.push_back(json::parse(text.substr(pos, end - pos), nullptr, false));
  return lines;
}

class TrayNotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!privateBusUp()) GTEST_SKIP() << "no dbus-daemon for a private bus";
    if (!g_file_test("/usr/bin/python3", G_FILE_TEST_IS_EXECUTABLE) ||
        std::system("/usr/bin/python3 -c 'import dbus, gi' 2>/dev/null") != 0)
      GTEST_SKIP() << "no python3-dbus for the fake services";
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  }
  test::TempDir tmp;
};

TEST_F(TrayNotifyTest, TheTrayRegistersItsTitleIconAndMenuAndMenuClicksReachTheHandler) {
  FakeService watcher("fake_snw.py", {tmp.at("snw.jsonl")}, "org.kde.StatusNotifierWatcher");
  ASSERT_TRUE(watcher.ready());

  std::vector<Tray::Event> events;
  AppIndicatorTray tray(tmp.at("icons"));
  tray.setEventHandler([&](Tray::Event e) { events.push_back(e); });
  ASSERT_TRUE(tray.add("Varnok Launcher"));
  tray.setTooltip("Varnok Launcher v2.7.9 · Client 1.05");

  ASSERT_TRUE(pumpUntil([&] { return events.size() >= 2; }));
  EXPECT_EQ(events, (std::vector<Tray::Event>{Tray::Event::OpenLauncher, Tray::Event::Exit}));
  std::vector<json> items = readLog(tmp.at("snw.jsonl"));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["Title"], "Varnok Launcher v2.7.9 · Client 1.05");
  EXPECT_EQ(items[0]["Status"], "Active");
  EXPECT_EQ(items[0]["menu"], json({"Open launcher", "", "Exit"}));
  // The host finds the icon by its name in the given folder.
  EXPECT_EQ(items[0]["IconThemePath"], tmp.at("icons"));
  std::string icon = base::files::readFile(tmp.at("icons/" + items[0]["IconName"].get<std::string>() + ".png")).value_or("");
  EXPECT_EQ(icon.substr(0, 8), "\x89PNG\r\n\x1a\n");

  tray.remove();
}

TEST_F(TrayNotifyTest, ABalloonReachesTheServerAndItsClickOrExpiryComesBack) {
  struct Case {
    const char* mode;
    bool opensLauncher;
    std::vector<Notifier::Event> expected;
  };
  const Case cases[] = {
      {"click", true, {Notifier::Event::Clicked}},
      {"click", false, {}},
      {"expire", true, {Notifier::Event::Expired}},
      {"expire", false, {Notifier::Event::Expired}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.opensLauncher ? " with action" : " without action"));
    const std::string log = tmp.at(std::string(c.mode) + (c.opensLauncher ? "-action" : "") + ".jsonl");
    FakeService server("fake_notifyd.py", {c.mode, log}, "org.freedesktop.Notifications");
    ASSERT_TRUE(server.ready());

    std::vector<Notifier::Event> events;
    LibnotifyNotifier notifier;
    notifier.setEventHandler([&](Notifier::Event e) { events.push_back(e); });
    ASSERT_TRUE(notifier.show("Varnok Launcher", "Minimized to the tray — right-click <b>the</b> icon & exit.",
                              c.opensLauncher));
    if (c.expected.empty())  // the server answers 100 ms after it got the notification
      pumpUntil([] { return false; }, std::chrono::milliseconds(1500));
    else
      ASSERT_TRUE(pumpUntil([&] { return events.size() >= c.expected.size(); }));
    EXPECT_EQ(events, c.expected);

    std::vector<json> shown = readLog(log);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["summary"], "Varnok Launcher");
    // The server reads markup: the text arrives as text.
    EXPECT_EQ(shown[0]["body"], "Minimized to the tray — right-click &lt;b&gt;the&lt;/b&gt; icon &amp; exit.");
    EXPECT_EQ(shown[0]["icon"], "dialog-information");
    // Servers draw an action as a button: only a balloon whose click leads somewhere has one.
    EXPECT_EQ(shown[0]["actions"], c.opensLauncher ? json({"default", "Open launcher"}) : json::array());
    EXPECT_EQ(shown[0]["app"], "Varnok");
  }
}

TEST_F(TrayNotifyTest, ANewBalloonReplacesTheLastOne) {
  std::string log = tmp.at("n.jsonl");
  FakeService server("fake_notifyd.py", {"expire", log}, "org.freedesktop.Notifications");
  ASSERT_TRUE(server.ready());
  LibnotifyNotifier notifier;
  ASSERT_TRUE(notifier.show("first", "one", true));
  ASSERT_TRUE(notifier.show("second", std::string("bad \xFF byte"), false));
  ASSERT_TRUE(pumpUntil([&] { return readLog(log).size() == 2; }));
  std::vector<json> shown = readLog(log);
  EXPECT_EQ(shown[1]["replaces"], shown[0]["id"]);
  EXPECT_EQ(shown[1]["body"], "bad \xEF\xBF\xBD byte");
  // The reminder's action does not stay on the news balloon that replaces it.
  EXPECT_EQ(shown[0]["actions"], json({"default", "Open launcher"}));
  EXPECT_EQ(shown[1]["actions"], json::array());
}

TEST_F(TrayNotifyTest, WithoutTrayHostOrNotificationServerNothingBreaks) {
  // Quietly: a warning or critical from here on ends the test process.
  GLogLevelFlags before =
      g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL));
  std::vector<int> events;
  AppIndicatorTray tray(tmp.at("icons"));
  tray.setEventHandler([&](Tray::Event) { events.push_back(1); });
  tray.add("Varnok Launcher");
  tray.setTooltip("Varnok Launcher v2.7.9");
  LibnotifyNotifier notifier;
  notifier.setEventHandler([&](Notifier::Event) { events.push_back(2); });
  EXPECT_FALSE(notifier.show("Varnok Launcher", "text", true));
  pumpUntil([] { return false; }, std::chrono::milliseconds(300));
  tray.remove();
  g_log_set_always_fatal(before);
  EXPECT_TRUE(events.empty());
}

// Runs in a fresh process (see below), where nothing has connected to a bus yet.
int trayAndBalloonWithoutABus() {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/varnok-test-bus", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);  // the accessibility bridge would look for a bus as well
  if (!gtk_init_check(nullptr, nullptr)) return 2;
  // Any warning or critical of the tray, the notifications or their libraries ends the process.
  g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL));
  test::TempDir tmp;
  AppIndicatorTray tray(tmp.at("icons"));
  tray.add("Varnok Launcher");
  tray.setTooltip("Varnok Launcher v2.7.9");
  LibnotifyNotifier notifier;
  bool shown = notifier.show("Varnok Launcher", "text", true);
  pumpUntil([] { return false; }, std::chrono::milliseconds(300));
  tray.remove();
  return shown ? 1 : 0;
}

TEST(TrayNotifyDeathTest, WithoutASessionBusBothStayQuiet) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(trayAndBalloonWithoutABus()), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace varnok::platform::linux_layer
