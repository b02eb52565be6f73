// The open game clients of one game folder: found among the user's processes, matched with
// their windows, sorted, and summed up in a signature that shows when the page needs a new list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/client_windows.h"
#include "platform/processes.h"

namespace varnok::clients {

struct ClientRecord {
  std::uint32_t pid = 0;
  std::int64_t startMs = 0;   // start time in ms since 1970; 0 when unknown
  std::uint64_t window = 0;   // its main window; 0 when none was found
  bool hung = false;          // the window stopped answering
  bool outdated = false;      // it runs a client file that has since been replaced
};

// The clients running from `gamePath` ("Varnok.exe" there), each with the first of its windows,
// sorted by start time, then pid. nullopt when the process table cannot be read. `windows` may
// be null (no display): the clients are listed without windows.
std::optional<std::vector<ClientRecord>> enumerateClients(platform::Processes& processes,
                                                          platform::ClientWindows* windows,
                                                          const std::string& gamePath);

// By start time, then pid.
void sortClients(std::vector<ClientRecord>& clients);

// "PID" + "h" when hung + "o" when outdated + "," for each client in order.
std::string clientSignature(const std::vector<ClientRecord>& clients);

}  // namespace varnok::clients
