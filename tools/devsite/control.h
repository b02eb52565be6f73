// Pieces of the control surface ("/_control/..."): who may use it, and the faults it injects.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace varnok::devsite {

// A peer address as the server reports it: 127.0.0.0/8, ::1 or ::ffff:127.x.y.z.
bool isLoopbackPeer(const std::string& address);
// An address to listen on: a loopback address or "localhost".
bool isLoopbackHost(const std::string& host);

// The control secret matches (constant time); an empty expected secret matches nothing.
bool controlSecretMatches(const std::string& expected, const std::string& sent);

// What happens to requests whose path starts with `prefix`: a delay first, then either the
// connection is dropped without an answer, or `status` is answered (with `body` as it is when
// one is given, so a test can make the API say anything), or the request goes on.
struct PathFault {
  std::string prefix;
  int delayMs = 0;
  int status = 0;  // 0: answer normally (200 when a body is given)
  std::optional<std::string> body;
  bool drop = false;
  int times = 0;   // 0: every request; N: the next N requests only
};

class FaultTable {
 public:
  void set(PathFault fault);  // replaces a fault of the same prefix
  void clear();
  std::vector<PathFault> list() const;
  // The fault of the longest matching prefix, counted as used.
  std::optional<PathFault> take(const std::string& path);

 private:
  mutable std::mutex mutex_;
  std::vector<PathFault> faults_;
};

}  // namespace varnok::devsite
