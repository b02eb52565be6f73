// The receive-speed cap of a whole set of transfers: a token bucket filled at the cap's rate.
// Transfers spend it as their bytes arrive and wait (paused) while it is empty, so that many
// transfers in flight share the cap instead of each getting all of it.
#pragma once

#include <algorithm>
#include <cstdint>

namespace varnok::net {

class TransferBudget {
 public:
  // 0: no cap. A new rate applies from now on; what was saved up stays, within the new burst.
  void setRate(std::int64_t bytesPerSecond, std::int64_t nowMs) {
    refill(nowMs);
    rate_ = std::max<std::int64_t>(0, bytesPerSecond);
    tokens_ = std::min(tokens_, burst());
  }
  bool capped() const { return rate_ > 0; }

  // Whether bytes may be taken now. The last taker may overdraw: its debt is paid off first.
  bool available(std::int64_t nowMs) {
    if (!capped()) return true;
    refill(nowMs);
    return tokens_ > 0;
  }
  void spend(std::int64_t bytes) {
    if (capped()) tokens_ -= static_cast<double>(bytes);
  }
  // Milliseconds until available() turns true again (0 when it is).
  std::int64_t waitMs(std::int64_t nowMs) {
    if (available(nowMs)) return 0;
    return std::max<std::int64_t>(1, static_cast<std::int64_t>((1 - tokens_) * 1000 / static_cast<double>(rate_)));
  }

 private:
  // A tenth of a second's worth may be saved up while nothing is received (at least one
  // receive buffer, so that a low cap still lets whole buffers through).
  double burst() const { return static_cast<double>(std::max<std::int64_t>(rate_ / 10, 16384)); }
  void refill(std::int64_t nowMs) {
    if (last_ == 0 || nowMs < last_) last_ = nowMs;
    if (rate_ > 0) tokens_ = std::min(burst(), tokens_ + static_cast<double>((nowMs - last_) * rate_) / 1000);
    last_ = nowMs;
  }

  std::int64_t rate_ = 0;
  double tokens_ = 16384;
  std::int64_t last_ = 0;
};

}  // namespace varnok::net
