#include "clients/client_tracker.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/number_text.h"
#include "base/product.h"

namespace varnok::clients {

namespace {

nlohmann::json clientsValue(const std::vector<ClientRecord>& clients) {
  nlohmann::json list = nlohmann::json::array();
  for (const ClientRecord& c : clients)
    list.push_back({{"pid", c.pid}, {"since", c.startMs}, {"hung", c.hung}, {"outdated", c.outdated}});
  return list;
}

}  // namespace

std::string updateLabel(std::int32_t gameVersion, std::int32_t launcherVersion, bool gameUpdatePending) {
  if (gameUpdatePending) return base::fixedDecimal(static_cast<double>(static_cast<float>(gameVersion) / 100.0f), 2);
  return base::product::launcherVersionText(launcherVersion);
}

ClientTracker::ClientTracker(ClientsServices& services, PlayState& play)
    : services_(services), play_(play), exits_(services.processes) {}

// The order matters: launched clients join before the exit watcher and the count see the list, and
// ends are handled before the list is replaced, so a crash question reaches the page ahead of the
// empty list.
void ClientTracker::scanClients() {
  // A run may be replacing the client files, or the launcher itself: the list waits.
  if ((services_.patch.idle && !services_.patch.idle()) || services_.flags.selfUpdating) return;
  auto found = enumerateClients(services_.processes, services_.windows, services_.settings.get().gamePath);
  // An unreadable process table leaves everything as it was instead of passing for the close of
  // all clients.
  if (!found) return;
  addLaunchedClients(*found);

  const bool othersRunning = !found->empty();
  // The installation's id names the exit reports; without one there is nothing to watch for.
  if (!services_.settings.get().installId.empty())
    for (const ClientEnd& end : exits_.update(*found)) onClientEnd(end, othersRunning);

  std::string signature = clientSignature(*found);
  const bool changed = signature != clientSignature_;
  clients_ = std::move(*found);
  clientSignature_ = std::move(signature);

  const int count = static_cast<int>(clients_.size());
  if (count > 0) {
    if (changed || count != knownClientCount_) {
      knownClientCount_ = count;
      services_.flags.gameRunning = true;
      publish();
      if (services_.desktop.showClientCount) services_.desktop.showClientCount(count);
    }
  } else if (knownClientCount_ > 0) {
    knownClientCount_ = 0;
    allClientsClosed();
    if (services_.desktop.showClientCount) services_.desktop.showClientCount(0);
  }
}

bool ClientTracker::offerHidden() const {
  return pendingUpdateLabel_.empty() || services_.monotonicMs() < updateSnoozeUntil_;
}

void ClientTracker::publish() {
  services_.page.call("setStatus", {{"state", "running"}, {"clients", knownClientCount_}, {"message", ""}});
  services_.page.call("setClients", clientsValue(clients_));
  services_.page.call("updateReady",
                      offerHidden() ? nlohmann::json(nullptr) : nlohmann::json{{"version", pendingUpdateLabel_}});
}

// No windows are asked for, as just the number counts. Entries of launched_ can still be dropped
// here.
std::optional<int> ClientTracker::countClientsNow() {
  auto found = enumerateClients(services_.processes, nullptr, services_.settings.get().gamePath);
  if (!found) return std::nullopt;
  addLaunchedClients(*found);
  return static_cast<int>(found->size());
}

void ClientTracker::addLaunchedClients(std::vector<ClientRecord>& clients) {
  bool added = false;
  for (auto it = launched_.begin(); it != launched_.end();) {
    const std::uint32_t pid = it->first;
    const bool listed =
        std::any_of(clients.begin(), clients.end(), [pid](const ClientRecord& c) { return c.pid == pid; });
    // An entry stays just while the process table does not list it and its watch reports it
    // running; without a watch it cannot be followed and goes.
    if (listed || !it->second.watch ||
        it->second.watch->poll().state != platform::ProcessEnd::State::Running) {
      it = launched_.erase(it);  // listed as itself now, or gone (the exit watcher has its end)
      continue;
    }
    ClientRecord record;
    record.pid = pid;
    record.startMs = it->second.startMs;
    clients.push_back(record);
    added = true;
    ++it;
  }
  // The additions went to the end, and the signature depends on the order.
  if (added) sortClients(clients);
}

void ClientTracker::afterLaunch(std::uint32_t pid) {
  const std::int64_t now = services_.nowMs();
  // Stored before the scan, which takes the client from here if the process table does not show it
  // yet.
  launched_[pid] = Launched{services_.processes.watch(pid), now};
  // No non-empty list has an empty signature, so the scan publishes whatever clients it finds.
  clientSignature_.clear();
  scanClients();
  if (knownClientCount_ > 0) return;
  // Not seen yet and not watchable: counted now, so that the page shows it is running.
  knownClientCount_ = 1;
  services_.flags.gameRunning = true;
  publish();
  if (services_.desktop.showClientCount) services_.desktop.showClientCount(1);
}

void ClientTracker::allClientsClosed() {
  services_.flags.gameRunning = false;
  play_.lastLaunchMs = 0;
  if (services_.desktop.comeBack) services_.desktop.comeBack();

  const bool updateWasPending = !pendingUpdateLabel_.empty();
  pendingUpdateLabel_.clear();
  updateSnoozeUntil_ = 0;
  services_.page.call("setClients", nlohmann::json::array());
  services_.page.call("updateReady", nullptr);

  // Set by closeAllClients(true) and cleared before the update starts, so that it counts for one
  // close. The return leaves out the state resend and the check below.
  if (updateAfterClose_) {
    updateAfterClose_ = false;
    services_.page.call("setStatus", {{"state", "checking"}});
    if (services_.patch.startUpdate) services_.patch.startUpdate();
    return;
  }
  if (services_.patch.resendState) services_.patch.resendState();
  const bool idle = !services_.patch.idle || services_.patch.idle();
  // gameRunning was cleared above; if it is true here, something called since has set it, and no
  // check is started.
  if (updateWasPending && idle && !services_.flags.gameRunning) {
    services_.flags.playPending = false;
    if (services_.patch.startUpdateCheck) services_.patch.startUpdateCheck();
  }
}

void ClientTracker::onClientEnd(const ClientEnd& end, bool othersRunning) {
  if (services_.recordClientExit) services_.recordClientExit(end.exitCode, end.startMs);
  CrashContext context;
  context.nowMs = services_.nowMs();
  context.resumedPid = play_.resumedPid;
  context.othersRunning = othersRunning;
  context.multiClientSeen = end.multiClientSession;
  const std::string gamePath = services_.settings.get().gamePath;
  context.sessionMarkerExists = [&gamePath] {
    return base::files::fileExists(gamePath + base::product::kClientSessionFile) ||
           base::files::fileExists(gamePath + base::product::kLastSessionMarker);
  };
  if (!offersCrashResume(end, context)) return;

  play_.pendingResumePid = end.pid;
  services_.page.call("askCrashResume", nlohmann::json::object());
  if (!othersRunning) {
    // The window comes back with the empty list right after; a minimised one is restored here.
    if (services_.desktop.restoreIfMinimized) services_.desktop.restoreIfMinimized();
  } else if (services_.desktop.windowSeen && !services_.desktop.windowSeen() && services_.desktop.balloon &&
             services_.nativeText) {
    services_.desktop.balloon(services_.nativeText("crash_balloon_title"), services_.nativeText("crash_balloon_text"));
  }
}

void ClientTracker::focusClient(std::uint32_t pid) {
  // Refreshes the window ids first; a pid that is gone or has no window is then ignored.
  scanClients();
  auto it = std::find_if(clients_.begin(), clients_.end(),
                         [pid](const ClientRecord& c) { return c.pid == pid && c.window != 0; });
  if (it != clients_.end() && services_.windows) services_.windows->activate(it->window);
}

// A pid that is not in clients_ gives false without terminate() being called, so a stale number
// from the page counts as a failed close.
bool ClientTracker::terminateListed(std::uint32_t pid) {
  const bool listed =
      std::any_of(clients_.begin(), clients_.end(), [pid](const ClientRecord& c) { return c.pid == pid; });
  return listed && services_.processes.terminate(pid);
}

void ClientTracker::closeClient(std::uint32_t pid) {
  if (!terminateListed(pid)) services_.page.call("toast", kCloseFailedToast);
  scanClients();
}

void ClientTracker::closeAllClients(bool forUpdate) {
  // Set before the scan below, which may already find the last client gone and start the update.
  // If some clients stay open it remains set, and the update starts when the last one closes.
  if (forUpdate) updateAfterClose_ = true;
  std::vector<std::uint32_t> pids;
  for (const ClientRecord& c : clients_) pids.push_back(c.pid);
  int failed = 0;
  for (std::uint32_t pid : pids)
    if (!terminateListed(pid)) ++failed;
  if (failed > 0) services_.page.call("toast", kCloseSomeFailedToast);
  scanClients();
}

// At clock 1,000,000 the offer stays hidden until 4,600,000; publish() sends null for it
// meanwhile.
void ClientTracker::updateLater() { updateSnoozeUntil_ = services_.monotonicMs() + kUpdateSnoozeMs; }

void ClientTracker::onUpdateWhilePlaying(std::int32_t gameVersion, std::int32_t launcherVersion,
                                         bool gameUpdatePending) {
  pendingUpdateLabel_ = updateLabel(gameVersion, launcherVersion, gameUpdatePending);
  services_.page.call("updateReady",
                      offerHidden() ? nlohmann::json(nullptr) : nlohmann::json{{"version", pendingUpdateLabel_}});
  // A label is announced once. While snoozed it is not noted as announced, so its balloon can
  // still come with a later call.
  if (pendingUpdateLabel_ == lastNotifiedUpdateLabel_ || services_.monotonicMs() < updateSnoozeUntil_) return;
  lastNotifiedUpdateLabel_ = pendingUpdateLabel_;
  if (services_.desktop.balloon)
    services_.desktop.balloon("Varnok update " + pendingUpdateLabel_ + " is ready",
                              "Open the launcher and hold UPDATE when you are ready. Your game keeps running until "
                              "then.");
}

}  // namespace varnok::clients
