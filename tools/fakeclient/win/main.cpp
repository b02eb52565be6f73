// The stand-in game client "Varnok.exe" built for Windows, run on Linux through Wine: the same
// arguments, files and control file as the Linux stand-in (see ../README.md), with a Win32
// window and Windows' ways of ending.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "client_args.h"
#include "client_files.h"
#include "client_records.h"
#include "client_script.h"
#include "game_window.h"
#include "win_files.h"

namespace fakeclient {
namespace {

constexpr std::size_t kControlFileMaxBytes = 1 << 20;

ClientScript loadScript(const std::string& gameFolder) {
  std::string path = gameFolder + kControlFile;
  unsigned long error = 0;
  auto text = win::readFile(path, kControlFileMaxBytes, error);
  if (!text) {
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
      warn("cannot read " + path + " (" + win::windowsError(error) + "); using the defaults");
    return ClientScript{};
  }
  std::vector<std::string> problems;
  ClientScript script = parseClientScript(*text, problems);
  for (const auto& problem : problems) warn(path + ": " + problem);
  return script;
}

// An unhandled exception ends the process with its code (0xC0000005 for an access violation)
// at once: no debugger is started and no crash dialog waits for a click.
LONG WINAPI endWithExceptionCode(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }

class Client {
 public:
  Client(std::string gameFolder, ClientScript script, std::int64_t startMs)
      : folder_(std::move(gameFolder)), script_(std::move(script)), startMs_(startMs) {}

  [[noreturn]] void run() {
    config_ = readGameConfig(folder_);
    if (script_.reminder && !script_.reminder->atExit) writeReminder();
    if (script_.window && !window_.open()) warn("cannot open the window; running without one");

    const std::int64_t begin = win::monotonicMs();
    bool inSession = false;
    for (;;) {
      ScriptStep step = scriptStep(script_, win::monotonicMs() - begin, inSession);
      if (step.startSession) {
        writeSessionMarkers(folder_, startMs_);
        inSession = true;
      }
      if (step.hang) hang();
      if (step.end) {
        if (script_.crash == CrashKind::None) endCleanly();
        crash();
      }
      if (window_.pump(step.waitMs)) endCleanly();
    }
  }

 private:
  void writeReminder() {
    const auto& reminder = *script_.reminder;
    writePlayReminder(folder_, win::nowMs() / 1000 + reminder.dueInSeconds, static_cast<int>(reminder.extra));
  }

  // What the client writes whenever it ends by itself, cleanly or not.
  void beforeEnd() {
    if (script_.reminder && script_.reminder->atExit) writeReminder();
    if (script_.writeDump) writeCrashDump(folder_, win::nowMs());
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
    if (script_.crash == CrashKind::Segv) {
      // A real access violation; the address comes from a volatile so that the compiler cannot
      // see the null pointer and put a trap instruction in its place.
      volatile std::uintptr_t address = 0;
      *reinterpret_cast<volatile int*>(address) = 1;
    }
    // The runtime's abort: "abnormal program termination" on stderr, exit status 3.
    std::abort();
  }

  // Alive but deaf: no message is handled any more, so Wine answers no ping for the window.
  [[noreturn]] void hang() {
    for (;;) Sleep(INFINITE);
  }

  std::string folder_;
  ClientScript script_;
  std::int64_t startMs_;
  std::optional<GameConfigSnapshot> config_;
  win::GameWindow window_;
};

}  // namespace
}  // namespace fakeclient

int wmain(int argc, wchar_t** argv) {
  using namespace fakeclient;
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(endWithExceptionCode);
  // The runtime's messages (abort's among them) go to stderr, never to a message box.
  _set_error_mode(_OUT_TO_STDERR);

  std::int64_t startMs = win::nowMs();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(win::utf8(argv[i]));
  std::string gameFolder = win::ownFolder();
  appendLaunchRecord(gameFolder, args, parseClientArgs(args), startMs);
  Client client(gameFolder, loadScript(gameFolder), startMs);
  client.run();
}
