// What the splash shows while the launcher replaces itself: written by the update job, read by
// the UI thread at every repaint.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/splash.h"

namespace varnok::selfupdate {

struct SplashState {
  std::string versionText;                 // the offered build as the page shows it: 280 is "2.8.0"
  std::atomic<std::int64_t> downloaded{0};  // bytes of the new launcher received
  std::atomic<std::int64_t> total{1};       // its signed size, 1 when the offer has none
  // The update gave up. `detail` is written before it is set and not after, so a reader that
  // saw it set reads a whole detail.
  std::atomic<bool> failed{false};
  std::string detail;  // "Step: " + step, with the system error when one is known
  // The splash's "Later", in the launcher's language; empty: none is offered.
  std::string laterText;
  // The player pressed it: the download stops and the launcher carries on as after a failure,
  // without showing one. Set on the UI thread, read by the update job.
  std::atomic<bool> skipped{false};
};

// Build 280 as "2.8.0", the form the page and the tray give the launcher's own version.
std::string versionText(std::int32_t build);

// The texts and bar of one repaint.
platform::SplashFrame splashFrame(const SplashState& state);

}  // namespace varnok::selfupdate
