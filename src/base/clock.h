// The two clocks of base::files, header-only: they need nothing beyond the standard library, so
// programs built without the rest of base (the Windows stand-in client) read the same ones.
#pragma once

#include <chrono>
#include <cstdint>

namespace varnok::base::files {

// Milliseconds since 1970-01-01 UTC.
inline std::int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Milliseconds of a monotonic clock, for intervals.
inline std::int64_t monotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace varnok::base::files
