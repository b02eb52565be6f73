// PLAY: the version check that comes first when no client is open, then the start of the game
// client with its arguments, and the launcher stepping aside into the tray. UI thread only.
#pragma once

#include <string>

#include "clients/client_tracker.h"
#include "clients/clients_services.h"

namespace varnok::clients {

inline constexpr const char kNotFoundTitle[] = "GAME EXECUTABLE NOT FOUND";
inline constexpr const char kStartFailedTitle[] = "GAME COULD NOT BE STARTED";
inline constexpr const char kStartFailedText[] =
    "Varnok.exe failed to launch. Check that the game folder and its files can be read and run by your user.";
inline constexpr const char kWineMissingText[] =
    "Varnok.exe failed to launch. It is a Windows program: install Wine (the package \"wine\") to play.";
inline constexpr const char kRunningBalloonTitle[] = "Varnok is running";
inline constexpr const char kRunningBalloonText[] = "The launcher waits in the tray and returns when you stop playing.";
inline constexpr std::int64_t kLaunchDebounceMs = 1500;

class GameLauncher {
 public:
  GameLauncher(ClientsServices& services, PlayState& play, ClientTracker& tracker);

  // The PLAY button: at once with a client open; else a version check first, when the game is
  // current (any other patch state: nothing, the page already says why).
  void requestPlay();
  // Starts a client, unless one was started less than 1.5 s ago.
  void launchGame();
  // A failed launch: a toast while clients are open (the page keeps its running view), else
  // the error status.
  void reportLaunchError(const std::string& title, const std::string& text);

 private:
  ClientsServices& services_;
  PlayState& play_;
  ClientTracker& tracker_;
};

}  // namespace varnok::clients
