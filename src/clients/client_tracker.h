// The open game clients of the game folder, scanned every second: the page's list of them (with
// uptime, a not-responding and an old-build mark), bringing one to the front, closing one or all,
// the update offer while they play, the crash question when one crashes, and the launcher's
// return when the last one closes. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clients/client_list.h"
#include "clients/clients_services.h"
#include "clients/exit_watcher.h"

namespace varnok::clients {

inline constexpr const char kCloseFailedToast[] =
    "That client could not be closed. Close it from its own window or the system monitor.";
inline constexpr const char kCloseSomeFailedToast[] =
    "Some clients could not be closed. Close them from their own window or the system monitor.";
inline constexpr std::int64_t kUpdateSnoozeMs = 3'600'000;

class ClientTracker {
 public:
  ClientTracker(ClientsServices& services, PlayState& play);

  // One scan and, when something changed, the page's list and the tray's count.
  void scanClients();
  // "setStatus" running, "setClients" and the update offer, as they stand.
  void publish();
  // A client was just started: scan now, counting it even when it is not seen yet.
  void afterLaunch(std::uint32_t pid);

  void focusClient(std::uint32_t pid);
  void closeClient(std::uint32_t pid);
  void closeAllClients(bool forUpdate);
  void updateLater();
  void onUpdateWhilePlaying(std::int32_t gameVersion, std::int32_t launcherVersion, bool gameUpdatePending);

  const std::vector<ClientRecord>& clients() const { return clients_; }
  int knownClientCount() const { return knownClientCount_; }
  // The clients running now, counted afresh (the list and the page are left as they are);
  // nullopt when the process table cannot be read.
  std::optional<int> countClientsNow();
  const std::string& pendingUpdateLabel() const { return pendingUpdateLabel_; }

 private:
  // The clients this launcher started and the process table does not show as clients yet
  // (Wine runs under its own name until the Windows program is loaded), while they run.
  void addLaunchedClients(std::vector<ClientRecord>& clients);
  void allClientsClosed();
  void onClientEnd(const ClientEnd& end, bool othersRunning);
  bool terminateListed(std::uint32_t pid);
  bool offerHidden() const;

  ClientsServices& services_;
  PlayState& play_;
  ExitWatcher exits_;
  struct Launched {
    std::unique_ptr<platform::ProcessWatch> watch;
    std::int64_t startMs = 0;
  };
  std::map<std::uint32_t, Launched> launched_;
  std::vector<ClientRecord> clients_;
  std::string clientSignature_;
  int knownClientCount_ = 0;
  std::string pendingUpdateLabel_;
  std::string lastNotifiedUpdateLabel_;
  std::int64_t updateSnoozeUntil_ = 0;  // monotonic ms; 0 = not snoozed
  bool updateAfterClose_ = false;
};

// The label of an update found while playing: the game version / 100 with two decimals
// ("1.93"), or the launcher version as "2.7.9".
std::string updateLabel(std::int32_t gameVersion, std::int32_t launcherVersion, bool gameUpdatePending);

}  // namespace varnok::clients
