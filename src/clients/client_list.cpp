/*
 * Builds the client list in steps: the processes found under the client's name are filtered by
 * folder, given a window where there is one, and put in a fixed order. ClientTracker compares the
 * signatures of two scans, which works because the same clients come out in the same order.
 */
#include "clients/client_list.h"

#include <stdlib.h>

#include <algorithm>
#include <memory>

#include "base/ascii_case.h"
#include "base/product.h"

namespace varnok::clients {

namespace {

// The game folder as the kernel names a process's image: trailing slashes gone, links resolved.
std::string canonicalFolder(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // realpath allocates its result, hence the free; when it fails, as for a missing folder, the
  // trimmed path is used.
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(folder.c_str(), nullptr), &::free);
  return resolved ? std::string(resolved.get()) : folder;
}

}  // namespace

std::optional<std::vector<ClientRecord>> enumerateClients(platform::Processes& processes,
                                                          platform::ClientWindows* windows,
                                                          const std::string& gamePath) {
  const std::string folder = canonicalFolder(gamePath);
  auto found = processes.find(base::product::kClientExe);
  // Not an empty list, which would look like every client having closed.
  if (!found) return std::nullopt;

  std::vector<ClientRecord> clients;
  for (const platform::ProcessInfo& process : *found) {
    ClientRecord record;
    record.pid = process.pid;
    record.startMs = process.startMs;
    // A process without an image path is kept and not marked outdated.
    if (!process.imagePath.empty()) {
      const std::size_t slash = process.imagePath.rfind('/');
      // Another install's client, or one whose image cannot be placed: not ours.
      if (slash == std::string::npos || process.imagePath.substr(0, slash == 0 ? 1 : slash) != folder) continue;
      record.outdated = process.imageReplaced ||
                        !base::equalsNoCase(process.imagePath.substr(slash + 1), base::product::kClientExe);
    }
    clients.push_back(record);
  }

  if (windows && !clients.empty()) {
    std::vector<std::uint32_t> pids;
    for (const ClientRecord& c : clients) pids.push_back(c.pid);
    for (const platform::TopWindow& w : windows->list(pids)) {
      for (ClientRecord& c : clients) {
        // The first window listed for a process wins; later ones, and their hung state, are passed
        // over.
        if (c.pid != w.pid || c.window != 0) continue;
        c.window = w.id;
        c.hung = w.hung;
      }
    }
  }
  sortClients(clients);
  return clients;
}

void sortClients(std::vector<ClientRecord>& clients) {
  std::sort(clients.begin(), clients.end(), [](const ClientRecord& a, const ClientRecord& b) {
    // An unknown start time, 0, sorts first.
    return a.startMs != b.startMs ? a.startMs < b.startMs : a.pid < b.pid;
  });
}

std::string clientSignature(const std::vector<ClientRecord>& clients) {
  std::string signature;
  // Start time and window are left out, so a change in them alone gives the same text. A hung 812
  // and a normal 900 give "812h,900,".
  for (const ClientRecord& c : clients) {
    signature += std::to_string(c.pid);
    if (c.hung) signature += 'h';
    if (c.outdated) signature += 'o';
    signature += ',';
  }
  return signature;
}

}  // namespace varnok::clients
