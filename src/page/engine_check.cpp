#include "page/engine_check.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "base/product.h"
#include "core/localizer.h"

namespace varnok::page {
namespace {

constexpr char kDownloadingLine[] = "Preparing first launch \u2014 downloading WebKitGTK\u2026";
constexpr char kInstallingLine[] = "Installing WebKitGTK (one-time)\u2026";
constexpr char kFooterLine[] = "This happens only once \u2014 the launcher opens right after.";
// The window is 480 wide and its track leaves 40 on each side.
constexpr std::int64_t kTrackWidth = 400;
// The sliding segment moves one pixel every 12 ms.
constexpr std::int64_t kSlideMsPerPixel = 12;

// What the install reported so far; shared with the window's frame source and the installer's
// callbacks, which may outlive the wait when the install is abandoned.
struct InstallState {
  bool installing = false;
  int percent = -1;
  std::int64_t phaseStartMs = 0;
  bool finished = false;
  bool installed = false;
};

}  // namespace

bool webEngineAvailable(platform::WebEngine& engine) { return engine.available(); }

platform::SplashFrame engineSetupFrame(bool installing, int percent, std::int64_t phaseStartMs, std::int64_t nowMs) {
  platform::SplashFrame frame;
  frame.status = installing ? kInstallingLine : kDownloadingLine;
  frame.detail = kFooterLine;
  if (!installing) {
    frame.fraction = percent < 0 ? 0.0 : std::min(100, percent) / 100.0;
    return frame;
  }
  const std::int64_t segment = kTrackWidth / 3;
  const std::int64_t t = std::max<std::int64_t>(0, nowMs - phaseStartMs) / kSlideMsPerPixel;
  const std::int64_t p = t % (segment + kTrackWidth);
  const std::int64_t start = std::max<std::int64_t>(0, p - segment);
  const std::int64_t end = std::min(kTrackWidth, start + (p < segment ? p : segment));
  frame.fillFrom = static_cast<double>(start) / kTrackWidth;
  frame.fraction = static_cast<double>(end) / kTrackWidth;
  return frame;
}

namespace {

// The package service's answer, or Unknown when none came within the limit.
platform::EngineInstaller::PackageState enginePackageState(EngineCheckServices& services) {
  using State = platform::EngineInstaller::PackageState;
  auto answer = std::make_shared<std::optional<State>>();
  services.installer->findInstalled([answer](State state) { *answer = state; });
  const std::int64_t start = services.nowMs();
  while (!*answer && services.nowMs() - start < kEnginePackageQueryLimitMs) services.pump(kEngineInstallPumpMs);
  if (*answer) return **answer;
  services.installer->abandon();
  return State::Unknown;
}

}  // namespace

bool ensureWebEngine(EngineCheckServices& services) {
  if (webEngineAvailable(services.engine)) return true;
  // A package that is there already but cannot be used is not offered again.
  if (services.installer &&
      enginePackageState(services) == platform::EngineInstaller::PackageState::Installed) {
    if (services.unusable) *services.unusable = services.engine.problem();
    return false;
  }
  const std::string question = core::Localizer::lookup("wv2_ask", services.language, "");
  if (!services.dialogs.askYesNo(question, platform::Dialogs::Icon::Information)) return false;
  if (!services.installer) return false;

  auto state = std::make_shared<InstallState>();
  state->phaseStartMs = services.nowMs();
  auto now = services.nowMs;
  if (services.window)
    services.window->show([state, now] {
      return engineSetupFrame(state->installing, state->percent, state->phaseStartMs, now());
    }, "", nullptr);
  services.installer->start(
      [state, now](const platform::EngineInstaller::Progress& progress) {
        if (progress.installing && !state->installing) {
          state->installing = true;
          state->phaseStartMs = now();
        }
        state->percent = progress.percent;
      },
      [state](bool installed) {
        state->finished = true;
        state->installed = installed;
      });
  while (!state->finished && services.nowMs() - state->phaseStartMs < kEngineInstallLimitMs)
    services.pump(kEngineInstallPumpMs);

  bool available = false;
  if (!state->finished) {
    // An install that never ends is left to itself; the engine may be there by now.
    services.installer->abandon();
    available = webEngineAvailable(services.engine);
  } else if (state->installed) {
    available = webEngineAvailable(services.engine);
  }
  if (services.window) services.window->close();
  return available;
}

void showWebEngineMissing(platform::Dialogs& dialogs, platform::Desktop& desktop, const std::string& language,
                         const std::string& problem) {
  const std::string text = problem.empty() ? core::Localizer::lookup("wv2_missing", language, "")
                                           : core::Localizer::lookup("wv2_unusable", language, "") + "\n" + problem +
                                                 "\n\n" + core::Localizer::lookup("wv2_unusable_help", language, "");
  if (dialogs.askYesNo(text, platform::Dialogs::Icon::Warning)) desktop.openUri(base::product::kWebEngineHelpUrl);
}

}  // namespace varnok::page
