// The game clients' windows on X11: which are listed, which are hung, and bringing one to the
// front, with and without a window manager (openbox).
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.h"
#include "platform/fake_client.h"
#include "platform/linux/x11_client_windows.h"
#include "platform/x_session.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

// Xlib last: its macros (None, Bool, Status) must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using varnok::platform::TopWindow;
using varnok::platform::linux_layer::X11ClientWindows;
using varnok::test::Child;
using varnok::test::GameFolder;
using varnok::test::RunningClient;
using varnok::test::TempDir;
using varnok::test::waitFor;
using varnok::test::XSession;

// Sets an environment variable for the scope, or unsets it for a null value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (previous_)
      ::setenv(name_.c_str(), previous_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// An X server of the test's own, made $DISPLAY for the test process and the clients it starts:
// a window manager and focus changes must not reach the window tests that run at the same time
// on the shared display. Its number is given, one that no lock file holds: left to pick one
// (-displayfd) Xvfb takes no lock, and in a network namespace of the test's own, where every
// number's abstract socket is free, each such server would be :0, sharing socket and keymap
// files with the others.
class PrivateDisplay {
 public:
  PrivateDisplay() {
    const int first = 1000 + static_cast<int>(::getpid() % 8000);
    for (int number = first; number < first + 100 && !ready(); ++number) {
      if (varnok::base::files::fileExists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
      const std::string name = ":" + std::to_string(number);
      server_ = std::make_unique<Child>(
          std::vector<std::string>{"/usr/bin/Xvfb", name, "-noreset", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
      // It ends at once when the number was taken meanwhile.
      waitFor([&] {
        if (server_->exitWithin(0)) return true;
        if (listening(number)) display_.emplace("DISPLAY", name.c_str());
        return ready();
      }, 30000);
      if (!ready()) stop();
    }
  }
  ~PrivateDisplay() { stop(); }
  bool ready() const { return display_.has_value(); }

 private:
  // Whether a server listens on the display's abstract socket. Not a connection to ":N": that
  // falls back to the socket file, which may be another namespace's server of that number.
  static bool listening(int number) {
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // a leading NUL: abstract
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), offsetof(sockaddr_un, sun_path) + 1 + name.size()) == 0;
    ::close(fd);
    return connected;
  }

  void stop() {
    if (!server_) return;
    server_->signal(SIGTERM);  // so that it removes its lock file and socket
    server_->exitWithin(10000);
    server_.reset();
  }

  std::unique_ptr<Child> server_;
  std::optional<ScopedEnv> display_;
};

// openbox on the current display with a configuration of its own (the defaults), not the user's.
class Openbox {
 public:
  Openbox()
      : rc_(config_.write("rc.xml", R"(<openbox_config xmlns="http://openbox.org/3.4/rc"/>)")),
        process_({"/usr/bin/openbox", "--sm-disable", "--config-file", rc_}) {}
  ~Openbox() { stop(); }
  void stop() {
    process_.signal(SIGTERM);
    process_.exitWithin(10000);
  }

 private:
  TempDir config_;
  std::string rc_;
  Child process_;
};

class ClientWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_.emplace();
    ASSERT_TRUE(display_->ready()) << "Xvfb did not start";
    x_.emplace();
    ASSERT_NE(x_->display(), nullptr);
    windows_ = X11ClientWindows::create();
    ASSERT_NE(windows_, nullptr);
  }

  Window root() const { return DefaultRootWindow(x_->display()); }
  Window activeWindow() const { return static_cast<Window>(x_->cardinal(root(), "_NET_ACTIVE_WINDOW", XA_WINDOW)); }
  bool viewable(Window window) const {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(x_->display(), window, &attributes) && attributes.map_state == IsViewable;
  }

  // The one window of `pid` in the list, once it is there.
  std::optional<TopWindow> windowOf(pid_t pid, int timeoutMs = 10000) {
    std::optional<TopWindow> found;
    waitFor(
        [&] {
          auto listed = windows_->list({static_cast<std::uint32_t>(pid)});
          if (listed.size() == 1) found = listed[0];
          return found.has_value();
        },
        timeoutMs);
    return found;
  }

  // Lists `pid` until its window is marked `hung`; the time that took, or nullopt.
  std::optional<std::chrono::milliseconds> timeUntilHung(pid_t pid, bool hung, int timeoutMs) {
    auto start = std::chrono::steady_clock::now();
    bool reached = waitFor(
        [&] {
          auto listed = windows_->list({static_cast<std::uint32_t>(pid)});
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          return listed.size() == 1 && listed[0].hung == hung;
        },
        timeoutMs);
    if (!reached) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }

  // A top-level window of the test process itself, with its _NET_WM_PID and no WM_PROTOCOLS.
  Window makeWindow(bool map, Window transientFor = 0) {
    Display* d = x_->display();
    Window window = XCreateSimpleWindow(d, root(), 0, 0, 100, 100, 0, 0, 0);
    long pid = ::getpid();
    XChangeProperty(d, window, x_->atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    if (transientFor) XSetTransientForHint(d, window, transientFor);
    if (map) XMapWindow(d, window);
    XSync(d, False);
    return window;
  }

  std::optional<PrivateDisplay> display_;
  std::optional<XSession> x_;
  std::unique_ptr<X11ClientWindows> windows_;
};

using ClientWindowsWithoutWm = ClientWindowsTest;

class ClientWindowsWithOpenbox : public ClientWindowsTest {
 protected:
  void SetUp() override {
    ClientWindowsTest::SetUp();
    if (HasFatalFailure()) return;
    openbox_.emplace();
    ASSERT_TRUE(waitFor([&] { return x_->cardinal(root(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) > 0; }, 20000))
        << "openbox did not start";
    // openbox names itself before it takes map requests: one that comes in between is lost.
    // Ready is when it manages a window of ours.
    Display* d = x_->display();
    Window probe = XCreateSimpleWindow(d, root(), 0, 0, 10, 10, 0, 0, 0);
    ASSERT_TRUE(waitFor(
        [&] {
          XMapWindow(d, probe);
          XSync(d, False);
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          return x_->cardinal(probe, "WM_STATE", x_->atom("WM_STATE")) == NormalState;
        },
        20000))
        << "openbox does not manage windows";
    XDestroyWindow(d, probe);
    XSync(d, False);
  }
  void TearDown() override { openbox_.reset(); }

  std::optional<Openbox> openbox_;
};

TEST(ClientWindows, CreateNeedsADisplay) {
  for (const char* display : {static_cast<const char*>(nullptr), "", ":4093"}) {
    SCOPED_TRACE(display ? display : "unset");
    ScopedEnv env("DISPLAY", display);
    EXPECT_EQ(X11ClientWindows::create(), nullptr);
  }
}

TEST_F(ClientWindowsWithoutWm, ListsTheShownUnownedWindowsOfTheGivenProcesses) {
  GameFolder gameA, gameB;
  RunningClient a(gameA, {}, /*withDisplay=*/true), b(gameB, {}, /*withDisplay=*/true);
  auto windowA = windowOf(a.pid());
  ASSERT_TRUE(windowA) << a.stderrText();
  ASSERT_TRUE(windowOf(b.pid())) << b.stderrText();
  EXPECT_EQ(windowA->id, x_->findWindowOf(a.pid()));
  EXPECT_EQ(windowA->pid, static_cast<std::uint32_t>(a.pid()));
  EXPECT_FALSE(windowA->hung);
  EXPECT_EQ(windows_->list({static_cast<std::uint32_t>(a.pid()), static_cast<std::uint32_t>(b.pid())}).size(), 2u);
  EXPECT_TRUE(windows_->list({}).empty());

  // Windows of this process: only the shown one without an owner counts.
  Window shown = makeWindow(true);
  makeWindow(false);
  makeWindow(true, shown);
  auto own = windows_->list({static_cast<std::uint32_t>(::getpid())});
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].id, shown);
}

TEST_F(ClientWindowsWithoutWm, ActivateMapsRaisesAndFocusesTheWindow) {
  GameFolder gameA, gameB;
  RunningClient a(gameA, {}, /*withDisplay=*/true), b(gameB, {}, /*withDisplay=*/true);
  auto windowA = windowOf(a.pid());
  auto windowB = windowOf(b.pid());
  ASSERT_TRUE(windowA && windowB);
  const Window target = windowA->id;
  XUnmapWindow(x_->display(), target);
  XRaiseWindow(x_->display(), windowB->id);
  XSetInputFocus(x_->display(), windowB->id, RevertToPointerRoot, CurrentTime);
  XSync(x_->display(), False);
  ASSERT_FALSE(viewable(target));

  windows_->activate(target);
  EXPECT_TRUE(waitFor([&] {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x_->display(), &focus, &revert);
    return focus == target;
  }));
  EXPECT_TRUE(viewable(target));
  Window rootReturn = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  ASSERT_TRUE(XQueryTree(x_->display(), root(), &rootReturn, &parent, &children, &count));
  ASSERT_GT(count, 0u);
  EXPECT_EQ(children[count - 1], target) << "on top of the stack";
  XFree(children);
}

TEST_F(ClientWindowsWithoutWm, StoppedClientIsHungUntilItAnswersAgain) {
  GameFolder game;
  RunningClient client(game, {}, /*withDisplay=*/true);
  ASSERT_TRUE(windowOf(client.pid()));
  makeWindow(true);  // takes no pings, so it is never hung
  ASSERT_TRUE(timeUntilHung(client.pid(), false, 5000)) << "answering at first";

  client.signal(SIGSTOP);
  auto stopped = timeUntilHung(client.pid(), true, 20000);
  ASSERT_TRUE(stopped) << "never marked hung";
  EXPECT_GE(stopped->count(), X11ClientWindows::kHungAfterMs - 1000) << "marked hung before the ping was due";
  // Asking about other processes meanwhile forgets nothing of the client's unanswered ping.
  auto own = windows_->list({static_cast<std::uint32_t>(::getpid())});
  ASSERT_EQ(own.size(), 1u);
  EXPECT_FALSE(own[0].hung);
  auto listed = windows_->list({static_cast<std::uint32_t>(client.pid())});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0].hung);

  client.signal(SIGCONT);
  EXPECT_TRUE(timeUntilHung(client.pid(), false, 20000)) << "still hung after it answered";
}

TEST_F(ClientWindowsWithOpenbox, ListsTheManagedClientWindowEvenWhenTheManagerEnds) {
  GameFolder game;
  RunningClient client(game, {}, /*withDisplay=*/true);
  auto window = windowOf(client.pid());
  ASSERT_TRUE(window) << client.stderrText();
  EXPECT_EQ(x_->cardinal(window->id, "_NET_WM_PID"), client.pid()) << "the client's window, not the frame";

  // The manager leaves its root properties behind; the window is back on the root, shown.
  openbox_->stop();
  EXPECT_TRUE(waitFor([&] {
    auto listed = windows_->list({static_cast<std::uint32_t>(client.pid())});
    return listed.size() == 1 && listed[0].id == window->id;
  }));
}

TEST_F(ClientWindowsWithOpenbox, ActivateMakesTheWindowActiveAlsoWhenMinimised) {
  GameFolder gameA, gameB;
  RunningClient a(gameA, {}, /*withDisplay=*/true);
  auto windowA = windowOf(a.pid());
  ASSERT_TRUE(windowA) << a.stderrText();
  RunningClient b(gameB, {}, /*withDisplay=*/true);
  auto windowB = windowOf(b.pid());
  ASSERT_TRUE(windowB) << b.stderrText();
  const Window target = windowA->id;

  windows_->activate(target);
  EXPECT_TRUE(waitFor([&] { return activeWindow() == target; }));

  XIconifyWindow(x_->display(), target, DefaultScreen(x_->display()));
  XSync(x_->display(), False);
  ASSERT_TRUE(waitFor([&] { return x_->cardinal(target, "WM_STATE", x_->atom("WM_STATE")) == IconicState; }));
  ASSERT_TRUE(waitFor([&] { return activeWindow() != target; }));
  auto listed = windows_->list({static_cast<std::uint32_t>(a.pid())});
  ASSERT_EQ(listed.size(), 1u) << "a minimised window is still listed";
  EXPECT_EQ(listed[0].id, target);

  windows_->activate(target);
  EXPECT_TRUE(waitFor([&] { return activeWindow() == target; }));
  // openbox may name the window active before it has mapped it again.
  EXPECT_TRUE(waitFor([&] { return x_->cardinal(target, "WM_STATE", x_->atom("WM_STATE")) == NormalState; }));
  EXPECT_TRUE(waitFor([&] { return viewable(target); }));
}

TEST_F(ClientWindowsWithOpenbox, ScriptedHangIsMarkedHung) {
  GameFolder game(R"({"hangAfterMs": 1000})");
  RunningClient client(game, {}, /*withDisplay=*/true);
  ASSERT_TRUE(windowOf(client.pid())) << client.stderrText();
  auto hung = timeUntilHung(client.pid(), true, 20000);
  ASSERT_TRUE(hung) << "never marked hung";
  EXPECT_GE(hung->count(), X11ClientWindows::kHungAfterMs - 1000);
  EXPECT_TRUE(client.alive());
}

}  // namespace
