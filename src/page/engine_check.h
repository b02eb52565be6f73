// The web engine check at start-up: when the engine is missing, the player is asked whether to
// install it from the distribution's packages, a small progress window shows the install, and
// the engine is looked for again. When it still cannot be used, the explanation box offers the
// help page and the launcher does not start.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/splash.h"
#include "platform/web_engine.h"

namespace varnok::page {

// Each phase of the install (download, then install) is waited for at most this long.
inline constexpr std::int64_t kEngineInstallLimitMs = 300000;
// The package service's answer whether the engine's package is installed, at most this long.
inline constexpr std::int64_t kEnginePackageQueryLimitMs = 20000;
// The progress window repaints from its frame; the waiting loop runs the UI thread's events in
// slices of this length.
inline constexpr int kEngineInstallPumpMs = 50;

struct EngineCheckServices {
  platform::WebEngine& engine;
  platform::Dialogs& dialogs;
  platform::Desktop& desktop;
  platform::EngineInstaller* installer = nullptr;  // null: nothing on this system can install it
  platform::Splash* window = nullptr;              // the progress window; null without a display
  // Runs the UI thread's events for about `ms` (the window repaints, the installer reports).
  std::function<void(int ms)> pump{};
  std::function<std::int64_t()> nowMs{};  // a monotonic clock
  std::string language{};                 // of the boxes' texts
  // Set when the engine's package is installed but the engine cannot be used: what is wrong
  // with it (nothing is asked or installed then). May be null.
  std::string* unusable = nullptr;
};

// The engine loads, resolves and is new enough.
bool webEngineAvailable(platform::WebEngine& engine);
// True when the engine is (now) available: at once when it is present; else after the
// question "wv2_ask" (Yes) and an install that ended, or that was abandoned at the limit, with
// the engine found on the second look. When the package service says the engine's package is
// installed already, false at once with `unusable` set: an install would change nothing.
bool ensureWebEngine(EngineCheckServices& services);
// The explanation "wv2_missing" (warning, Yes/No); Yes opens the help page in the browser. With
// a `problem`, the engine is installed but unusable: "wv2_unusable", the problem, then
// "wv2_unusable_help".
void showWebEngineMissing(platform::Dialogs& dialogs, platform::Desktop& desktop, const std::string& language,
                         const std::string& problem = "");

// What the progress window shows `nowMs` into a phase that began at `phaseStartMs`: while the
// packages download, the bar filled to `percent` (nothing while it is not known); while they
// install, a segment a third of the track wide that slides along it.
platform::SplashFrame engineSetupFrame(bool installing, int percent, std::int64_t phaseStartMs, std::int64_t nowMs);

}  // namespace varnok::page
