// Top-level windows the test places, with every activation recorded.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/client_windows.h"

namespace varnok::test {

// list() filters the placed windows by owner pid and keeps their order in `windows`, so an empty
// pid list finds nothing; activate() only notes the id, without checking that such a window
// exists.
class FakeClientWindows : public platform::ClientWindows {
 public:
  std::vector<platform::TopWindow> list(const std::vector<std::uint32_t>& pids) override {
    std::vector<platform::TopWindow> found;
    for (const auto& w : windows)
      if (std::find(pids.begin(), pids.end(), w.pid) != pids.end()) found.push_back(w);
    return found;
  }
  void activate(std::uint64_t id) override { activated.push_back(id); }

  std::vector<platform::TopWindow> windows;
  std::vector<std::uint64_t> activated;
};

}  // namespace varnok::test
