// A stand-in for the game client "Varnok.exe": it takes the launcher's arguments, keeps the
// game's files, shows a window and ends the way its control file scripts (see README.md). The
// run itself is client_run.cpp's; this file gives it the X11 window, SIGINT as a close and
// death by signal.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/files.h"
#include "client_files.h"
#include "client_run.h"
#include "client_window.h"

namespace fakeclient {
namespace {

namespace files = varnok::base::files;

std::string ownFolder() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  return files::parentOf(std::string(buf, static_cast<std::size_t>(n)));
}

class LinuxPlatform final : public ClientPlatform {
 public:
  void start(bool window) override {
    // SIGINT is a clean close (as from a terminal); SIGTERM and SIGKILL stay abrupt kills.
    sigemptyset(&mask_);
    sigaddset(&mask_, SIGINT);
    sigprocmask(SIG_BLOCK, &mask_, nullptr);
    signalFd_ = ::signalfd(-1, &mask_, SFD_CLOEXEC);
    if (window && !window_.open()) warn("no display; running without a window");
  }

  bool wait(long long waitMs) override {
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {window_.fd(), POLLIN, 0}};
    ::poll(fds, 2, waitMs < 0 ? -1 : static_cast<int>(std::min(waitMs, 60000LL)));
    if (fds[0].revents & POLLIN) return true;
    return window_.handleEvents();
  }

  void closeWindow() override { window_.close(); }

  // Ctrl+C and every kill still end the process.
  [[noreturn]] void hang() override {
    ::signal(SIGINT, SIG_DFL);
    sigprocmask(SIG_UNBLOCK, &mask_, nullptr);
    for (;;) ::pause();
  }

  // A signal death without a core file in the game folder.
  [[noreturn]] void die(CrashKind kind) override {
    rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    int signal = kind == CrashKind::Segv ? SIGSEGV : SIGABRT;
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    std::_Exit(128 + signal);  // not reached
  }

 private:
  sigset_t mask_{};
  int signalFd_ = -1;
  ClientWindow window_;
};

}  // namespace
}  // namespace fakeclient

int main(int argc, char** argv) {
  using namespace fakeclient;
  std::int64_t startMs = varnok::base::files::nowMs();
  std::vector<std::string> args(argv + 1, argv + argc);
  LinuxPlatform platform;
  runClient(ownFolder(), args, startMs, platform);
}
