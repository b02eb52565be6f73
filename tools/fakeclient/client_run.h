// The stand-in client's run, the same in every build: the launch record, the control file, the
// session markers, the game's files and the ways the client ends. What a system does its own
// way (the window, waiting for events, hanging, dying of a crash) each build gives it through a
// ClientPlatform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client_script.h"

namespace fakeclient {

class ClientPlatform {
 public:
  virtual ~ClientPlatform() = default;

  // Gets ready to wait: for what asks the client to close and, when `window` is set, for the
  // window it opens. Without a window the reason goes to stderr and the client runs windowless.
  virtual void start(bool window) = 0;
  // Waits up to `waitMs` (negative: without end) and handles whatever came. True when the client
  // was asked to close.
  virtual bool wait(long long waitMs) = 0;
  // Before a clean end.
  virtual void closeWindow() = 0;
  // Alive but deaf until killed: no event is handled, no ping answered.
  [[noreturn]] virtual void hang() = 0;
  // The scripted crash `kind` (Segv or Abort), the way this system's processes die of it.
  [[noreturn]] virtual void die(CrashKind kind) = 0;
};

// Runs the client started at `startMs` with `args` (without the program's name) from its game
// folder, as the control file there scripts, until it ends the process.
[[noreturn]] void runClient(const std::string& gameFolder, const std::vector<std::string>& args, std::int64_t startMs,
                            ClientPlatform& platform);

}  // namespace fakeclient
