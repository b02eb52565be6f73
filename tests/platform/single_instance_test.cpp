#include "platform/linux/socket_instance_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/product.h"
#include "platform/x_session.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

using varnok::platform::linux_layer::instanceSocketName;
using varnok::test::Child;
using varnok::test::TempDir;
using varnok::test::XSession;
namespace files = varnok::base::files;

namespace {

sockaddr_un abstractAddress(const std::string& socketName, socklen_t& length) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + 1, socketName.data(), socketName.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + socketName.size());
  return addr;
}

bool someoneListens(const std::string& socketName) {
  socklen_t length;
  sockaddr_un addr = abstractAddress(socketName, length);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0;
  ::close(fd);
  return ok;
}

bool waitUntilListening(const std::string& socketName, bool listening) {
  for (int i = 0; i < 1000; ++i) {
    if (someoneListens(socketName) == listening) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A name no other test or launcher uses.
std::string uniqueName(const char* what) {
  return std::string("VarnokTest-") + what + "-" + std::to_string(::getpid());
}

std::vector<std::string> probe(const std::string& name) { return {VARNOK_INSTANCE_PROBE_EXE, name}; }

// Runs `body` in a child that has dropped to another user. Its exit code is the result.
int asOtherUser(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(125);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}

}  // namespace

TEST(SingleInstance, SecondProcessActivatesTheHolderAndExits) {
  const std::string name = uniqueName("activate");
  Child holder(probe(name));
  ASSERT_EQ(holder.line(), "holding");

  Child second(probe(name));
  EXPECT_EQ(second.line(), "answered");
  EXPECT_EQ(second.exitWithin(10'000), 0);
  EXPECT_EQ(holder.line(), "activated");

  Child third(probe(name));
  EXPECT_EQ(third.exitWithin(10'000), 0);
  EXPECT_EQ(holder.line(), "activated");

  holder.signal(SIGTERM);
  EXPECT_EQ(holder.exitWithin(10'000), 0);
}

TEST(SingleInstance, NameIsFreeAgainAfterTheHolderIsKilled) {
  const std::string name = uniqueName("killed");
  Child first(probe(name));
  ASSERT_EQ(first.line(), "holding");
  first.signal(SIGKILL);
  ASSERT_EQ(first.exitWithin(10'000), 128 + SIGKILL);

  Child next(probe(name));
  EXPECT_EQ(next.line(), "holding");
}

TEST(SingleInstance, HolderThatNeverAnswersStillLetsTheSecondExit) {
  // Listens but never accepts: the request waits in the backlog unanswered.
  const std::string name = uniqueName("silent");
  socklen_t length;
  sockaddr_un addr = abstractAddress(instanceSocketName(name, ::geteuid()), length);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), length), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  Child second(probe(name));
  EXPECT_EQ(second.line(), "no answer");
  EXPECT_EQ(second.exitWithin(10'000), 0);
  ::close(fd);
}

TEST(SingleInstance, OtherUsersCanNeitherActivateNorBlockTheLauncher) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const std::string name = uniqueName("users");
  const std::string ourSocket = instanceSocketName(name, 0);

  // Another user's request to our holder is not answered and not acted on.
  Child holder(probe(name));
  ASSERT_EQ(holder.line(), "holding");
  int answer = asOtherUser([&] {
    socklen_t length;
    sockaddr_un addr = abstractAddress(ourSocket, length);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0) return 3;
    ::send(fd, "show\n", 5, MSG_NOSIGNAL);
    char buf[8];
    ssize_t n = ::recv(fd, buf, sizeof(buf), 0);  // the holder hangs up
    return n > 0 ? 1 : 0;
  });
  EXPECT_EQ(answer, 0);
  Child ours(probe(name));
  EXPECT_EQ(ours.line(), "answered");
  EXPECT_EQ(holder.line(), "activated");  // only ours: the foreign request printed nothing
  holder.signal(SIGTERM);
  EXPECT_EQ(holder.exitWithin(10'000), 0);

  // A name squatted by another user is not a running launcher: claiming reports a failure
  // (the launcher then runs unguarded) rather than exiting as if activated.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t squatter = ::fork();
  if (squatter == 0) {
    if (::setuid(65534) != 0) ::_exit(125);
    socklen_t length;
    sockaddr_un addr = abstractAddress(ourSocket, length);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0 || ::listen(fd, 4) != 0) ::_exit(1);
    if (::write(ready[1], "x", 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  Child blocked(probe(name));
  EXPECT_EQ(blocked.line(), "failed");
  ::kill(squatter, SIGKILL);
  ::waitpid(squatter, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

// The real launcher, copied into folders that are or are not an install.
// A self-update lends the name to the launcher it started and claims it back when that one gave
// up: the name is free at once, and the holder that claims it back still answers activations.
TEST(SingleInstance, AReleasedNameIsFreeAndClaimedBackItAnswersAgain) {
  using varnok::platform::InstanceLock;
  using varnok::platform::linux_layer::SocketInstanceLock;
  const std::string name = uniqueName("lent");
  SocketInstanceLock holder;
  int activations = 0;
  holder.setActivationHandler([&activations] { ++activations; });
  ASSERT_EQ(holder.claim(name), InstanceLock::Claim::Acquired);
  holder.release();
  EXPECT_FALSE(someoneListens(instanceSocketName(name, ::geteuid())));
  {
    Child successor(probe(name));
    ASSERT_EQ(successor.line(), "holding");
    EXPECT_EQ(holder.claim(name), InstanceLock::Claim::HeldByOther);
    successor.signal(SIGKILL);
    successor.exitWithin(10'000);
  }
  ASSERT_EQ(holder.claim(name), InstanceLock::Claim::Acquired);
  Child asker(probe(name));
  const auto deadline = files::monotonicMs() + 10'000;
  while (activations == 0 && files::monotonicMs() < deadline) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(activations, 1);
  EXPECT_EQ(asker.line(), "answered");
}

TEST(SingleInstance, LauncherHoldsTheNameOnlyFromAnInstall) {
  const std::string socketName = instanceSocketName(varnok::base::product::kInstanceName, ::geteuid());
  if (someoneListens(socketName)) GTEST_SKIP() << "a launcher of this user is running";

  TempDir install, download, home;
  install.write(varnok::base::product::kClientExe, "client");
  // The launchers keep their data in a throwaway home, never the user's.
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_DATA_HOME", home.at("data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", home.at("config").c_str(), 1);
  for (const TempDir* dir : {&install, &download})
    std::filesystem::copy_file(VARNOK_LAUNCHER_EXE, dir->at("varnok-launcher"));
  const std::string installed = install.at("varnok-launcher");
  const std::string downloaded = download.at("varnok-launcher");

  {
    // "-uninstall" anywhere runs the uninstaller, never a launcher. With neither a display nor a
    // terminal to ask on, it removes nothing and ends with 1.
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    Child uninstall({"/bin/sh", "-c", "exec \"$0\" -ignoreinstances x-uninstall </dev/null", installed});
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    EXPECT_EQ(uninstall.exitWithin(10'000), 1);
    EXPECT_FALSE(someoneListens(socketName));
    EXPECT_TRUE(std::filesystem::exists(installed));
  }
  {
    Child a({downloaded}), b({downloaded});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(a.exitWithin(0)) << "outside an install both run";
    EXPECT_FALSE(b.exitWithin(0));
    EXPECT_FALSE(someoneListens(socketName));
    ASSERT_TRUE(a.catches(SIGTERM));
    ASSERT_TRUE(b.catches(SIGTERM));
    a.signal(SIGTERM);
    b.signal(SIGTERM);
    EXPECT_EQ(a.exitWithin(10'000), 0);
    EXPECT_EQ(b.exitWithin(10'000), 0);
  }
  {
    Child first({installed, "-tray"});
    ASSERT_TRUE(waitUntilListening(socketName, true));
    XSession x;
    if (x.display()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_EQ(x.findWindowOf(first.pid()), 0u) << "-tray starts hidden";
    }
    Child second({installed});
    EXPECT_EQ(second.exitWithin(10'000), 0);
    if (x.display()) {
      // The second start brought the first one's window out of the tray.
      auto deadline = files::monotonicMs() + 10'000;
      while (x.findWindowOf(first.pid()) == 0 && files::monotonicMs() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_NE(x.findWindowOf(first.pid()), 0u) << "the running launcher was not shown";
    }
    Child restarted({installed, "-ignoreinstances"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(restarted.exitWithin(0)) << "-ignoreinstances runs alongside";
    EXPECT_FALSE(first.exitWithin(0));
    ASSERT_TRUE(restarted.catches(SIGTERM));
    ASSERT_TRUE(first.catches(SIGINT));
    restarted.signal(SIGTERM);
    first.signal(SIGINT);
    EXPECT_EQ(restarted.exitWithin(10'000), 0);
    EXPECT_EQ(first.exitWithin(10'000), 0);
    EXPECT_TRUE(waitUntilListening(socketName, false));
  }
  {
    // The copy an install or a self-update starts takes the free name, so a later start shows it
    // and the uninstaller sees it running.
    Child restarted({installed, "-ignoreinstances"});
    EXPECT_TRUE(waitUntilListening(socketName, true));
    ASSERT_TRUE(restarted.catches(SIGTERM));
    restarted.signal(SIGTERM);
    EXPECT_EQ(restarted.exitWithin(10'000), 0);
  }
}
