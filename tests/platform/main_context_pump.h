// Running the UI thread's main context in a platform test until something has happened.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace varnok::test {

// Runs the default main context until `done` holds; false after `timeout`.
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(2000);
  }
  return true;
}

// Runs it for `time`.
inline void pumpFor(std::chrono::milliseconds time) {
  pumpUntil([] { return false; }, time);
}

}  // namespace varnok::test
