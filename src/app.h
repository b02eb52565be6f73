// The application object: owns the settings, the state of every subsystem and the UI thread's
// handlers. Created by the process entry (main.cpp) and alive until exit.
#pragma once

#include <atomic>
#include <string>

#include "platform/platform.h"
#include "shell/switchboard.h"

namespace varnok {

class App {
 public:
  App(platform::Platform& platform, std::string commandLine);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The start-up sequence and the main loop. Returns the process exit code.
  int run();

  platform::Platform& platform() { return platform_; }
  const std::string& commandLine() const { return commandLine_; }
  Switchboard& switchboard() { return switchboard_; }

  // Flags read across threads.
  std::atomic<bool> gameRunning{false};
  std::atomic<bool> selfUpdating{false};
  std::atomic<bool> playPending{false};
  std::atomic<bool> pageBusy{false};

  bool simpleMode = false;
  bool trayIconAdded = false;
  bool closeHintShown = false;
  int windowWidth = 1280;
  int windowHeight = 800;

 private:
  void onTimer(int timerId);

  platform::Platform& platform_;
  std::string commandLine_;
  Switchboard switchboard_;
};

}  // namespace varnok
