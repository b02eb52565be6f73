// The game clients: PLAY ("play", and the simple window's button), the running-client tracker
// on the one-second timer ("focusClient", "closeClient", "closeAllClients", "updateCloseAll",
// "updateLater") and the crash question's answer ("crashResume"). UI thread only.
#pragma once

#include <memory>
#include <string>

#include "clients/client_tracker.h"
#include "clients/clients_services.h"
#include "clients/game_launch.h"

namespace varnok::clients {

// The running game clients are scanned every second.
inline constexpr int kClientScanMs = 1'000;

class ClientsModule {
 public:
  explicit ClientsModule(ClientsServices services);
  ClientsModule(const ClientsModule&) = delete;
  ClientsModule& operator=(const ClientsModule&) = delete;

  // What the patcher calls back: the running view, the update offer while playing, PLAY after
  // its version check.
  core::ClientHooks patchHooks();
  // A crash question waits for the player's answer (a balloon click then opens the launcher).
  bool crashResumePending() const { return play_.pendingResumePid != 0; }
  void requestPlay() { launcher_.requestPlay(); }
  // Starts another program of the game the way the client starts (through Wine when it is a
  // Windows program), without arguments, in `workingFolder`. False when it did not start.
  bool startProgram(const std::string& program, const std::string& workingFolder);

  ClientTracker& tracker() { return tracker_; }
  const PlayState& play() const { return play_; }

 private:
  void crashResume(bool restart);

  ClientsServices services_;
  PlayState play_;
  ClientTracker tracker_{services_, play_};
  GameLauncher launcher_{services_, play_, tracker_};
};

}  // namespace varnok::clients
