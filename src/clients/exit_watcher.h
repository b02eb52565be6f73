// Watches every listed client until it ends, so that its exit code is known once it leaves the
// list.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "clients/client_list.h"
#include "clients/crash_rules.h"
#include "platform/processes.h"

namespace varnok::clients {

class ExitWatcher {
 public:
  explicit ExitWatcher(platform::Processes& processes) : processes_(processes) {}

  // Given each new list: starts watching new clients, and returns the ends of clients that left
  // the list with a readable exit code, in pid order, each with whether its session had several
  // clients. A client that ended without one (not started by this launcher) is dropped silently;
  // one that cannot be watched is never reported.
  std::vector<ClientEnd> update(const std::vector<ClientRecord>& clients);

  bool watching(std::uint32_t pid) const { return watched_.count(pid) != 0; }

 private:
  struct Watched {
    std::unique_ptr<platform::ProcessWatch> watch;
    std::int64_t startMs = 0;
  };

  platform::Processes& processes_;
  std::map<std::uint32_t, Watched> watched_;
  bool multiClientSeen_ = false;  // more than one client at some list since the list was last empty
};

}  // namespace varnok::clients
