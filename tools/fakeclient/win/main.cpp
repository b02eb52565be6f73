// The stand-in game client "Varnok.exe" built for Windows, run on Linux through Wine: the same
// arguments, files and control file as the Linux stand-in (see ../README.md) and the same run
// (../client_run.cpp), with a Win32 window and Windows' ways of ending.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/clock.h"
#include "client_files.h"
#include "client_run.h"
#include "game_window.h"
#include "win_files.h"

namespace fakeclient {
namespace {

// An unhandled exception ends the process with its code (0xC0000005 for an access violation)
// at once: no debugger is started and no crash dialog waits for a click.
LONG WINAPI endWithExceptionCode(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }

class WindowsPlatform final : public ClientPlatform {
 public:
  // Ctrl+C is not handled: only the window asks the client to close.
  void start(bool window) override {
    if (window && !window_.open()) warn("cannot open the window; running without one");
  }

  bool wait(long long waitMs) override { return window_.pump(waitMs); }

  void closeWindow() override { window_.close(); }

  // No message is handled any more, so Wine answers no ping for the window.
  [[noreturn]] void hang() override {
    for (;;) Sleep(INFINITE);
  }

  [[noreturn]] void die(CrashKind kind) override {
    if (kind == CrashKind::Segv) {
      // A real access violation; the address comes from a volatile so that the compiler cannot
      // see the null pointer and put a trap instruction in its place.
      volatile std::uintptr_t address = 0;
      *reinterpret_cast<volatile int*>(address) = 1;
    }
    // The runtime's abort: "abnormal program termination" on stderr, exit status 3.
    std::abort();
  }

 private:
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

  std::int64_t startMs = varnok::base::files::nowMs();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(win::utf8(argv[i]));
  WindowsPlatform platform;
  runClient(win::ownFolder(), args, startMs, platform);
}
