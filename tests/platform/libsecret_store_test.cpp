// The keyring through libsecret for real: a gnome-keyring daemon of the test's own on the test's
// session bus, or, for a keyring that must ask for its password, on a private bus with the
// desktop's prompter on the test display.
#include "platform/linux/libsecret_store.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/ini_file.h"
#include "core/sealed_value.h"
#include "core/settings_service.h"
#include "main_context_pump.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
// Last: Xlib's macros (None, ...) would clash with the names above.
#include <gdk/gdkx.h>

#include "x_session.h"

extern char** environ;

namespace varnok::platform::linux_layer {
namespace {

using Result = SecretStore::Result;

// Asks the bus itself and not the service, so the question does not start a service that is merely
// activatable. An error or a timeout of 2 seconds counts as "no owner", which lets the polling
// loop simply try again.
bool nameHasOwner(GDBusConnection* bus, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// A keyring daemon of the test's own, with its files under a temporary home and `password`
// (the login keyring is made with it and unlocked), serving the Secret Service on the session bus.
class KeyringDaemon {
 public:
  explicit KeyringDaemon(const test::TempDir& home, const std::string& password = "") {
    std::string runtime = home.at("run");
    ::mkdir(runtime.c_str(), 0700);
    std::vector<std::string> env = {"HOME=" + home.path(), "XDG_DATA_HOME=" + home.at("data"),
                                    "XDG_CONFIG_HOME=" + home.at("config"), "XDG_RUNTIME_DIR=" + runtime};
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      bool replaced = false;
      for (const char* name : {"HOME=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR="})
        replaced = replaced || entry.rfind(name, 0) == 0;
      if (!replaced) env.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int input[2];
    if (::pipe(input) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const char* argv[] = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets", nullptr};
    if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    const std::string text = password.empty() ? "\n" : password;  // the empty one with its line end
    ssize_t written = ::write(input[1], text.data(), text.size());
    (void)written;
    ::close(input[1]);
  }
  ~KeyringDaemon() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// The asynchronous calls, answered on this thread's main loop.
bool storeNow(LibsecretStore& store, const std::string& name, const std::string& value) {
  std::optional<bool> stored;
  store.storeAsync(name, value, [&stored](bool ok) { stored = ok; });
  test::pumpUntil([&] { return stored.has_value(); }, std::chrono::seconds(30));
  return stored.value_or(false);
}

Result lookupNow(LibsecretStore& store, const std::string& name, std::string& value) {
  std::optional<Result> found;
  store.lookupAsync(name, [&](Result result, const std::string& text) {
    found = result;
    if (result == Result::Found) value = text;
  });
  test::pumpUntil([&] { return found.has_value(); }, std::chrono::seconds(30));
  return found.value_or(Result::Unavailable);
}

TEST(LibsecretStore, StoresAndFindsItemsInARealKeyring) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) GTEST_SKIP() << "no session bus";
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) GTEST_SKIP() << "the session bus does not answer";
  if (nameHasOwner(bus, "org.freedesktop.secrets")) {
    g_object_unref(bus);
    GTEST_SKIP() << "a secret service already runs on this bus";
  }

  test::TempDir home;
  KeyringDaemon daemon(home);
  ASSERT_TRUE(daemon.started());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!nameHasOwner(bus, "org.freedesktop.secrets") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  g_object_unref(bus);
  ASSERT_TRUE(std::chrono::steady_clock::now() < deadline) << "the keyring daemon did not start";

  LibsecretStore store;
  std::string value = "untouched";
  EXPECT_EQ(store.lookup("item-a", value), Result::NotFound);
  EXPECT_EQ(value, "untouched");
  ASSERT_TRUE(storeNow(store, "item-a", "value-1"));
  EXPECT_EQ(store.lookup("item-a", value), Result::Found);
  EXPECT_EQ(value, "value-1");
  ASSERT_TRUE(storeNow(store, "item-a", "value-2"));  // replaces, does not add
  EXPECT_EQ(lookupNow(store, "item-a", value), Result::Found);
  EXPECT_EQ(value, "value-2");
  EXPECT_EQ(lookupNow(store, "item-b", value), Result::NotFound);
  EXPECT_EQ(store.lookup("item-b", value), Result::NotFound);

  // The sealing key goes to the keyring, not to a file.
  std::string keyFile = home.at("launcher.key");
  core::SealedValues values(store, keyFile, "machine", 1000);
  bool ready = false;
  values.onKeyReady([&ready] { ready = true; });
  EXPECT_EQ(values.seal("token"), "") << "the keyring answers on the main loop";
  ASSERT_TRUE(test::pumpUntil([&] { return ready; }, std::chrono::seconds(20)));
  std::string sealed = values.seal("token");
  EXPECT_EQ(core::SealedValues(store, keyFile, "machine", 1000).unseal(sealed), "token");
  EXPECT_EQ(store.lookup(core::SealedValues::kMasterKeyName, value), Result::Found);
  EXPECT_EQ(::access(keyFile.c_str(), F_OK), -1);

  // And goes when the uninstaller removes it.
  EXPECT_TRUE(store.remove(core::SealedValues::kMasterKeyName));
  EXPECT_EQ(store.lookup(core::SealedValues::kMasterKeyName, value), Result::NotFound);
  EXPECT_TRUE(store.remove(core::SealedValues::kMasterKeyName)) << "nothing left is no failure";
  EXPECT_EQ(store.lookup("item-a", value), Result::Found) << "only that item";
}

// libsecret keeps its bus connection for the process, so this runs in a fresh child process.
TEST(LibsecretStore, NoBusMeansUnavailable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/varnok-test-bus", 1);
        LibsecretStore store;
        std::string value;
        bool ok = store.lookup("item", value) == Result::Unavailable &&
                  lookupNow(store, "item", value) == Result::Unavailable && !storeNow(store, "item", "v") &&
                  !store.remove("item");
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------------------------
// A keyring that asks for its password

constexpr char kKeyringPassword[] = "keyring-pw";

// The desktop's keyring prompt on the test display ("Unlock Login Keyring"), or 0.
Window promptWindow(const test::XSession& x) {
  return x.findWindow([&](Window window) {
    return x.utf8Property(window, "_NET_WM_NAME").find("Keyring") != std::string::npos;
  });
}

bool runQuietly(const std::vector<std::string>& argv) {
  test::Child child(argv);
  return child.exitWithin(10'000) == 0;
}

// The launcher's collection of the keyring: the login keyring the daemon made, locked.
bool lockDefaultCollection() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* alias = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                "org.freedesktop.Secret.Service", "ReadAlias",
                                                g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  bool locked = false;
  if (alias) {
    const gchar* path = nullptr;
    g_variant_get(alias, "(&o)", &path);
    const gchar* paths[] = {path, nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
        g_variant_new("(^ao)", paths), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    locked = reply != nullptr;
    if (reply) g_variant_unref(reply);
    g_variant_unref(alias);
  }
  g_object_unref(bus);
  return locked;
}

struct PromptScenario {
  const char* what;
  bool keyInKeyring;  // the keyring holds the launcher's key already (the lookup asks)
  bool answer;        // the player types the password; otherwise cancels the prompt
};

// The child's whole run: a private bus with a keyring daemon, its login keyring locked; the
// launcher's settings remember a sign-in while the prompt is up. 0 when all held, else what failed
// is printed.
int promptScenario(const PromptScenario& scenario) {
  auto fail = [](const char* what) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    return 1;
  };
  XInitThreads();  // the watcher talks to the display from a thread of its own
  ::setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus for the test window
  if (!gtk_init_check(nullptr, nullptr)) return fail("no display");

  test::Child bus({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"});
  std::optional<std::string> address = bus.line();
  if (!address) return fail("no private bus");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
  test::TempDir home;
  KeyringDaemon daemon(home, kKeyringPassword);
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!daemon.started() || !connection) return fail("no keyring daemon");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!nameHasOwner(connection, "org.freedesktop.secrets") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  g_object_unref(connection);

  LibsecretStore store;
  // The start-up opens what is sealed waiting for the keyring, before any window shows; the
  // service it connected to then serves the calls that do not wait.
  std::string nothing;
  if (store.lookup("nothing", nothing) != Result::NotFound) return fail("the keyring does not answer");
  if (scenario.keyInKeyring) {
    // An earlier run of the launcher keeps its key in the keyring, while it was unlocked.
    core::SealedValues earlier(store, home.at("earlier/launcher.key"), "machine", 1000);
    bool ready = false;
    earlier.onKeyReady([&ready] { ready = true; });
    earlier.seal("t");
    if (!test::pumpUntil([&] { return ready; }, std::chrono::seconds(20))) return fail("no key kept");
  }
  if (!lockDefaultCollection()) return fail("the keyring could not be locked");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(window);
  test::pumpUntil([&] { return gtk_widget_get_mapped(window); }, std::chrono::seconds(10));
  const Window launcherWindow = GDK_WINDOW_XID(gtk_widget_get_window(window));

  const std::string data = home.at("data/VarnokLauncher");
  const std::string settingsFile = data + "/settings.ini";
  base::files::ensureFolders(settingsFile);
  core::SettingsService settings(store, data, home.at("exe"), "machine", 1000);
  settings.load();

  // The player's side: waits for the prompt, checks that the launcher's window answers the
  // desktop's ping meanwhile, then answers or cancels the prompt.
  std::atomic<bool> prompted{false}, pingAnswered{false}, clearText{false}, promptDone{false};
  std::thread player([&] {
    test::XSession x;
    Window prompt = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(prompt = promptWindow(x)) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (prompt) {
      prompted = true;
      pingAnswered = x.pingAnswered(launcherWindow, 7001, 5000) && x.pingAnswered(launcherWindow, 7002, 5000);
      clearText = base::files::readFile(settingsFile).value_or("").find("session-token") != std::string::npos;
      const std::string id = std::to_string(prompt);
      runQuietly({"/usr/bin/xdotool", "windowfocus", "--sync", id});
      if (scenario.answer) {
        runQuietly({"/usr/bin/xdotool", "type", "--window", id, kKeyringPassword});
        runQuietly({"/usr/bin/xdotool", "key", "--window", id, "Return"});
      } else {
        runQuietly({"/usr/bin/xdotool", "key", "--window", id, "Escape"});
      }
    }
    promptDone = true;
  });

  settings.change([](core::Settings& s) {
    s.user = "arwen";
    s.token = "session-token";
  });
  const bool written = test::pumpUntil(
      [&] { return promptDone && base::IniFile::load(settingsFile).has("session", "token"); },
      std::chrono::seconds(60));
  player.join();
  gtk_widget_destroy(window);

  if (!prompted) return fail("the keyring never asked");
  if (!pingAnswered) return fail("the window did not answer the desktop's ping while the keyring asked");
  if (clearText || base::files::readFile(settingsFile).value_or("").find("session-token") != std::string::npos)
    return fail("the token stood in the clear in the settings");
  if (!written) return fail("the sealed token was never written");
  struct stat st {};
  const bool keyFile = ::stat((data + "/launcher.key").c_str(), &st) == 0;
  if (scenario.answer == keyFile) return fail(keyFile ? "a key file despite the keyring" : "no key file");
  if (keyFile && (st.st_mode & 0777) != 0600) return fail("the key file is not private");
  core::SettingsService later(store, data, home.at("exe"), "machine", 1000);
  later.load();
  if (later.get().token != "session-token") return fail("a later run does not open the token");
  return 0;
}

TEST(LibsecretStore, TheWindowAnswersWhileALockedKeyringAsksAndACancelFallsBackToTheKeyFile) {
  if (!::getenv("DISPLAY")) GTEST_SKIP() << "needs the test display, for the keyring's prompt";
  for (const char* tool : {"/usr/bin/gnome-keyring-daemon", "/usr/libexec/gcr-prompter", "/usr/bin/xdotool",
                           "/usr/bin/dbus-daemon"})
    if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is missing (scripts/setup installs it)";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const PromptScenario scenarios[] = {
      {"the key is in the locked keyring; the player unlocks it", true, true},
      {"no key yet; the player cancels the prompt", false, false},
  };
  for (const PromptScenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.what);
    EXPECT_EXIT(std::exit(promptScenario(scenario)), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace varnok::platform::linux_layer
