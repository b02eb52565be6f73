// The top-level windows of other programs (the game clients): which process owns which, whether
// one has stopped answering, and bringing one to the front.
#pragma once

#include <cstdint>
#include <vector>

namespace varnok::platform {

struct TopWindow {
  std::uint64_t id = 0;
  std::uint32_t pid = 0;  // the owning process
  bool hung = false;      // it stopped answering the desktop
};

class ClientWindows {
 public:
  virtual ~ClientWindows() = default;

  // The visible top-level windows without an owner window that belong to one of `pids`, in the
  // desktop's order. Empty without a display.
  virtual std::vector<TopWindow> list(const std::vector<std::uint32_t>& pids) = 0;

  // Brings the window to the front with the input focus, restoring it when minimised.
  virtual void activate(std::uint64_t id) = 0;
};

}  // namespace varnok::platform
