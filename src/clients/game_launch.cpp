#include "clients/game_launch.h"

#include <cerrno>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/product.h"
#include "clients/game_runner.h"
#include "clients/launch_arguments.h"

namespace varnok::clients {

GameLauncher::GameLauncher(ClientsServices& services, PlayState& play, ClientTracker& tracker)
    : services_(services), play_(play), tracker_(tracker) {}

void GameLauncher::requestPlay() {
  if (services_.flags.gameRunning) {
    launchGame();
    return;
  }
  if (services_.patch.ready && services_.patch.ready()) {
    services_.page.call("setStatus", {{"state", "checking"}});
    // Set before the check starts, so that a check finishing at once already finds the pending
    // PLAY.
    services_.flags.playPending = true;
    if (services_.patch.startUpdateCheck) services_.patch.startUpdateCheck();
    return;
  }
  // Nothing will be launched, so a waiting resume pid is dropped instead of leaking into a later,
  // unrelated PLAY.
  play_.resumePid = 0;
}

void GameLauncher::launchGame() {
  const std::int64_t now = services_.monotonicMs();
  if (play_.lastLaunchMs != 0 && now - play_.lastLaunchMs < kLaunchDebounceMs) return;
  if (services_.patch.resendState) services_.patch.resendState();

  const core::Settings& settings = services_.settings.get();
  const std::uint32_t resume = play_.resumePid;
  play_.resumePid = 0;
  const HeldHero hero{settings.heroJob, settings.heroGender, settings.heroName, settings.heroOwner,
                      settings.heroExpires};
  const std::int64_t nowSeconds = services_.nowMs() / 1000;
  const std::vector<std::string> args = launchArguments(resume, heroArgument(hero, nowSeconds));

  const std::string clientPath = settings.gamePath + "/" + base::product::kClientExe;
  if (!base::files::fileExists(clientPath)) {
    reportLaunchError(kNotFoundTitle,
                      std::string(base::product::kClientExe) + " is missing from " + settings.gamePath +
                          ". Use Repair client to restore it.");
    return;
  }

  WineSettings wine{settings.wineCommand, settings.winePrefix.empty() ? services_.defaultWinePrefix : settings.winePrefix};
  const ClientStart start = clientStart(clientPath, settings.gamePath, args, wine);
  // Wine makes the prefix itself on first use, inside a folder that must exist.
  if (start.throughWine && !wine.prefix.empty()) base::files::ensureFolders(wine.prefix + "/");
  const platform::StartResult started = services_.processes.start(start.request);
  if (started.pid == 0) {
    const bool wineMissing = start.throughWine && started.error == ENOENT;
    reportLaunchError(kStartFailedTitle, wineMissing ? kWineMissingText : kStartFailedText);
    return;
  }
  if (resume != 0) play_.resumedPid = started.pid;
  play_.lastLaunchMs = now;

  if (settings.closeOnLaunch) {
    if (services_.desktop.exitLauncher) services_.desktop.exitLauncher();
    return;
  }
  if (services_.usageEvent) services_.usageEvent("play");
  const bool wasRunning = services_.flags.gameRunning;
  tracker_.afterLaunch(started.pid);
  if (wasRunning) return;
  if (services_.desktop.stepAside) services_.desktop.stepAside();
  if (!services_.simpleMode && services_.desktop.balloon)
    services_.desktop.balloon(kRunningBalloonTitle, kRunningBalloonText);
}

void GameLauncher::reportLaunchError(const std::string& title, const std::string& text) {
  if (services_.flags.gameRunning) {
    services_.page.call("toast", title + ": " + text);
    tracker_.publish();
    return;
  }
  services_.page.call("setStatus", {{"state", "error"}, {"message", title}, {"detail", text}});
}

}  // namespace varnok::clients
