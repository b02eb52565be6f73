/*
 * Checks the secret store against a real gnome-keyring daemon, and against a session bus that
 * cannot be reached. The first test starts the daemon on the current session bus with its files in
 * a temporary home, waits until it owns the Secret Service name, and only then stores and looks up
 * items. It also seals a value through the store to see where the key ends up. The second test
 * runs in a child process, because the bus address has to be changed before libsecret first
 * connects.
 */
#include "platform/linux/libsecret_store.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "fakes/fake_secret_store.h"
#include "shell/sealed_value.h"
#include "support/temp_dir.h"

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

// A keyring daemon of the test's own, with its files under a temporary home and an empty
// password, serving the Secret Service on the test's session bus.
class KeyringDaemon {
 public:
  explicit KeyringDaemon(const test::TempDir& home) {
    std::string runtime = home.at("run");
    ::mkdir(runtime.c_str(), 0700);
    std::vector<std::string> env = {"HOME=" + home.path(), "XDG_DATA_HOME=" + home.at("data"),
                                    "XDG_CONFIG_HOME=" + home.at("config"), "XDG_RUNTIME_DIR=" + runtime};
    // The rest of the environment is passed on, including the session bus address, so the daemon
    // joins the bus the test uses. The four replaced names are left out to avoid duplicates; the
    // "=" in each prefix keeps a longer name that merely starts with HOME.
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      bool replaced = false;
      for (const char* name : {"HOME=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR="})
        replaced = replaced || entry.rfind(name, 0) == 0;
      if (!replaced) env.push_back(entry);
    }
    // These pointers lead into the strings of env, which must therefore stay unchanged until the
    // spawn. The list ends with a null, as the exec family requires.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int password[2];
    if (::pipe(password) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in this order in the child. The pipe's read end becomes its standard input,
    // and its copy of the write end is closed so that it sees the end of input once the parent
    // closes its own. Output goes to /dev/null first, then standard error is made to follow it.
    posix_spawn_file_actions_adddup2(&actions, password[0], 0);
    posix_spawn_file_actions_addclose(&actions, password[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // In the foreground the daemon stays the direct child, so the stored pid is the one the
    // destructor can stop and wait for.
    const char* argv[] = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets", nullptr};
    // After a failed spawn the pid's value is unspecified, so it is set back to the mark for "not
    // running".
    if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(password[0]);
    ssize_t written = ::write(password[1], "\n", 1);  // the empty password and its line end
    (void)written;
    ::close(password[1]);
  }
  ~KeyringDaemon() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // True once the process was spawned; whether it serves secrets yet shows only in the bus name.
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

TEST(LibsecretStore, StoresAndFindsItemsInARealKeyring) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) GTEST_SKIP() << "no session bus";
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) GTEST_SKIP() << "the session bus does not answer";
  // With another service on the bus, the test's items would land in that service's keyring,
  // perhaps a user's own.
  if (nameHasOwner(bus, "org.freedesktop.secrets")) {
    g_object_unref(bus);
    GTEST_SKIP() << "a secret service already runs on this bus";
  }

  // Declared before the daemon, the home is destroyed after it, so the daemon has ended before its
  // folder goes away.
  test::TempDir home;
  KeyringDaemon daemon(home);
  ASSERT_TRUE(daemon.started());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!nameHasOwner(bus, "org.freedesktop.secrets") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  g_object_unref(bus);
  ASSERT_TRUE(std::chrono::steady_clock::now() < deadline) << "the keyring daemon did not start";

  LibsecretStore store;
  // The marker text shows that a lookup without a match leaves the caller's string alone.
  std::string value = "untouched";
  EXPECT_EQ(store.lookup("item-a", value), Result::NotFound);
  EXPECT_EQ(value, "untouched");
  ASSERT_TRUE(store.store("item-a", "value-1"));
  EXPECT_EQ(store.lookup("item-a", value), Result::Found);
  EXPECT_EQ(value, "value-1");
  ASSERT_TRUE(store.store("item-a", "value-2"));  // replaces, does not add
  EXPECT_EQ(store.lookup("item-a", value), Result::Found);
  EXPECT_EQ(value, "value-2");
  EXPECT_EQ(store.lookup("item-b", value), Result::NotFound);

  // The sealing key goes to the keyring, not to a file.
  std::string keyFile = home.at("launcher.key");
  // Sealing and unsealing use two separate objects, so the second has to get the key back from the
  // store.
  std::string sealed = shell::SealedValues(store, keyFile, "machine", 1000).seal("token");
  EXPECT_EQ(shell::SealedValues(store, keyFile, "machine", 1000).unseal(sealed), "token");
  EXPECT_EQ(store.lookup(shell::SealedValues::kMasterKeyName, value), Result::Found);
  EXPECT_EQ(::access(keyFile.c_str(), F_OK), -1);
}

// libsecret keeps its bus connection for the process, so this runs in a fresh child process.
TEST(LibsecretStore, NoBusMeansUnavailable) {
  // In this style the child runs the test program afresh and does not continue from a fork, so it
  // inherits no libsecret connection from the test above.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement has to end the process itself; exit code 0 means that the lookup reported
  // Unavailable and the store call returned false.
  EXPECT_EXIT(
      {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/varnok-test-bus", 1);
        LibsecretStore store;
        std::string value;
        bool ok = store.lookup("item", value) == Result::Unavailable && !store.store("item", "v");
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace varnok::platform::linux_layer
