// A stand-in for the game client "Varnok.exe": it takes the launcher's arguments, keeps the
// game's files, shows a window and ends the way its control file scripts (see README.md).
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "client_args.h"
#include "client_files.h"
#include "client_records.h"
#include "client_script.h"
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

ClientScript loadScript(const std::string& gameFolder) {
  std::string path = gameFolder + kControlFile;
  if (!files::fileExists(path)) return ClientScript{};
  auto text = files::readFile(path);
  if (!text) {
    warn("cannot read " + path + "; using the defaults");
    return ClientScript{};
  }
  std::vector<std::string> problems;
  ClientScript script = parseClientScript(*text, problems);
  for (const auto& problem : problems) warn(path + ": " + problem);
  return script;
}

class Client {
 public:
  Client(std::string gameFolder, ClientScript script, std::int64_t startMs)
      : folder_(std::move(gameFolder)), script_(std::move(script)), startMs_(startMs) {}

  [[noreturn]] void run() {
    config_ = readGameConfig(folder_);
    if (script_.reminder && !script_.reminder->atExit) writeReminder();

    // SIGINT is a clean close (as from a terminal); SIGTERM and SIGKILL stay abrupt kills.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    int signalFd = ::signalfd(-1, &mask, SFD_CLOEXEC);

    if (script_.window && !window_.open()) warn("no display; running without a window");

    const std::int64_t begin = files::monotonicMs();
    bool inSession = false;
    for (;;) {
      ScriptStep step = scriptStep(script_, files::monotonicMs() - begin, inSession);
      if (step.startSession) {
        writeSessionMarkers(folder_, startMs_);
        inSession = true;
      }
      if (step.hang) hang(mask);
      if (step.end) {
        if (script_.crash == CrashKind::None) endCleanly();
        crash();
      }

      pollfd fds[2] = {{signalFd, POLLIN, 0}, {window_.fd(), POLLIN, 0}};
      ::poll(fds, 2, step.waitMs < 0 ? -1 : static_cast<int>(std::min(step.waitMs, 60000LL)));
      if (fds[0].revents & POLLIN) endCleanly();
      if (window_.handleEvents()) endCleanly();
    }
  }

 private:
  void writeReminder() {
    const auto& reminder = *script_.reminder;
    writePlayReminder(folder_, files::nowMs() / 1000 + reminder.dueInSeconds, static_cast<int>(reminder.extra));
  }

  // What the client writes whenever it ends by itself, cleanly or not.
  void beforeEnd() {
    if (script_.reminder && script_.reminder->atExit) writeReminder();
    if (script_.writeDump) writeCrashDump(folder_, files::nowMs());
  }

  [[noreturn]] void endCleanly() {
    beforeEnd();
    if (config_) writeBackGameConfig(folder_, *config_);
    removeSessionMarkers(folder_);
    window_.close();
    std::exit(script_.exitCode);
  }

  // The markers and the settings stay as they were, as after a real crash.
  [[noreturn]] void crash() {
    beforeEnd();
    if (script_.crash == CrashKind::Exit) std::_Exit(script_.crashExitCode);
    // A signal death without a core file in the game folder.
    rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    int signal = script_.crash == CrashKind::Segv ? SIGSEGV : SIGABRT;
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    std::_Exit(128 + signal);  // not reached
  }

  // Alive but deaf: no events, no pings; Ctrl+C and every kill still end the process.
  [[noreturn]] void hang(const sigset_t& mask) {
    ::signal(SIGINT, SIG_DFL);
    sigprocmask(SIG_UNBLOCK, &mask, nullptr);
    for (;;) ::pause();
  }

  std::string folder_;
  ClientScript script_;
  std::int64_t startMs_;
  std::optional<GameConfigSnapshot> config_;
  ClientWindow window_;
};

}  // namespace
}  // namespace fakeclient

int main(int argc, char** argv) {
  using namespace fakeclient;
  std::int64_t startMs = varnok::base::files::nowMs();
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string gameFolder = ownFolder();
  appendLaunchRecord(gameFolder, args, parseClientArgs(args), startMs);
  Client client(gameFolder, loadScript(gameFolder), startMs);
  client.run();
}
