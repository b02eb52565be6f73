/*
 * Decides which addresses count as loopback, compares the control secret and keeps the table of
 * injected faults. FaultTable holds one fault per prefix, and its methods share one mutex and hand
 * out copies, so a caller never holds a reference into the table.
 */
#include "devsite/control.h"

#include <arpa/inet.h>

#include <cstring>

#include "devsite/site_crypto.h"

namespace varnok::devsite {

bool isLoopbackPeer(const std::string& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  // A mapped address carries its IPv4 octets in bytes 12 to 15.
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

bool isLoopbackHost(const std::string& host) { return host == "localhost" || isLoopbackPeer(host); }

bool controlSecretMatches(const std::string& expected, const std::string& sent) {
  bool same = constantTimeEquals(expected, sent);
  return !expected.empty() && same;
}

void FaultTable::set(PathFault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(faults_, [&](const PathFault& f) { return f.prefix == fault.prefix; });
  faults_.push_back(std::move(fault));
}

void FaultTable::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

std::vector<PathFault> FaultTable::list() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return faults_;
}

std::optional<PathFault> FaultTable::take(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  PathFault* best = nullptr;
  for (PathFault& fault : faults_)
    if (path.rfind(fault.prefix, 0) == 0 && (!best || fault.prefix.size() > best->prefix.size())) best = &fault;
  if (!best) return std::nullopt;
  // Copied before the count goes down and before the erase below invalidates `best`.
  PathFault taken = *best;
  if (best->times > 0 && --best->times == 0) {
    // Needs its own copy, because erase_if moves elements while the predicate is still comparing.
    std::string prefix = best->prefix;
    std::erase_if(faults_, [&](const PathFault& f) { return f.prefix == prefix; });
  }
  return taken;
}

}  // namespace varnok::devsite
