#include "clients/exit_watcher.h"

#include <algorithm>

namespace varnok::clients {

std::vector<ClientEnd> ExitWatcher::update(const std::vector<ClientRecord>& clients) {
  if (clients.size() > 1) multiClientSeen_ = true;
  auto listed = [&clients](std::uint32_t pid) {
    return std::any_of(clients.begin(), clients.end(), [pid](const ClientRecord& c) { return c.pid == pid; });
  };
  for (const ClientRecord& c : clients) {
    if (watched_.count(c.pid)) continue;
    if (auto watch = processes_.watch(c.pid)) watched_[c.pid] = Watched{std::move(watch), c.startMs};
  }

  std::vector<ClientEnd> ends;
  for (auto it = watched_.begin(); it != watched_.end();) {
    if (listed(it->first)) {
      ++it;
      continue;
    }
    const platform::ProcessEnd end = it->second.watch->poll();
    if (end.state == platform::ProcessEnd::State::Running) {
      ++it;  // gone from the list but not yet ended: asked again at the next scan
      continue;
    }
    if (end.state == platform::ProcessEnd::State::Exited)
      ends.push_back({it->first, end.code, it->second.startMs, multiClientSeen_});
    it = watched_.erase(it);
  }
  // The session is over; its ends above were judged with it.
  if (clients.empty()) multiClientSeen_ = false;
  return ends;
}

}  // namespace varnok::clients
