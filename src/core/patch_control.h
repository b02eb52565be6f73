// The narrow interfaces between the patcher's module and the others: what any module may ask of
// the patcher (PatchControl, made by the updates module), and what the patcher asks of the game
// clients (ClientHooks, made by the clients module). Plain function tables, so that no feature
// module includes another's module header. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "patcher/patch_session.h"

namespace varnok::core {

// What other modules may ask of the patcher.
struct PatchControl {
  std::function<bool()> idle;                 // no run is under way
  std::function<bool()> ready;                // the last run ended with the game current
  std::function<void()> startUpdate;          // an update run, unless one is under way
  std::function<void()> startUpdateCheck;     // a background version check
  std::function<void()> resendState;          // the page gets the session's state again
  std::function<int()> installedGameVersion;  // what the last run showed, else the version file
  std::function<patcher::LauncherOffer()> launcherOffer;  // the newer launcher the last run found
  // After a self-update that failed or does not apply: the next run skips the launcher check,
  // and one starts unless a run is under way.
  std::function<void()> patchWithoutLauncher;
  // The folder the next runs patch (a game folder the player chose); false while a run is under way.
  std::function<bool(const std::string&)> setGameFolder;
};

// What the patcher asks of the game clients, set once their module exists.
struct ClientHooks {
  // The running-client status that replaces the patch status while a client is open.
  std::function<void()> publishRunningClients;
  // A check found something newer while a client is open.
  std::function<void(std::int32_t gameVersion, std::int32_t launcherVersion, bool gameUpdatePending)>
      updateReadyWhilePlaying;
  std::function<void()> clearResumePid;  // a newer version: a pending crash resume is dropped
  std::function<void()> launchGame;      // a check found nothing newer while a PLAY waits
};

}  // namespace varnok::core
