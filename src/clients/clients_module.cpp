#include "clients/clients_module.h"

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/json_members.h"
#include "clients/game_runner.h"
#include "core/ui_events.h"

namespace varnok::clients {

namespace {

std::uint32_t pidMember(const nlohmann::json& payload) {
  const std::int64_t pid = base::intMember(payload, "pid", 0);
  return pid > 0 && pid <= 0xFFFFFFFF ? static_cast<std::uint32_t>(pid) : 0;
}

}  // namespace

namespace {

// Applied while services_ is initialised, since the tracker calls both clocks without testing
// them. Clocks the caller supplied are kept.
ClientsServices withSystemClocks(ClientsServices services) {
  if (!services.monotonicMs) services.monotonicMs = [] { return base::files::monotonicMs(); };
  if (!services.nowMs) services.nowMs = [] { return base::files::nowMs(); };
  return services;
}

}  // namespace

ClientsModule::ClientsModule(ClientsServices services) : services_(withSystemClocks(std::move(services))) {
  core::ModuleRegistry& registry = services_.registry;
  registry.command("play", [this](const nlohmann::json&) {
    play_.resumePid = 0;
    launcher_.requestPlay();
  });
  registry.command("crashResume",
                   [this](const nlohmann::json& p) { crashResume(base::boolMember(p, "restart")); });
  registry.command("focusClient", [this](const nlohmann::json& p) { tracker_.focusClient(pidMember(p)); });
  registry.command("closeClient", [this](const nlohmann::json& p) { tracker_.closeClient(pidMember(p)); });
  registry.command("closeAllClients", [this](const nlohmann::json&) { tracker_.closeAllClients(false); });
  registry.command("updateCloseAll", [this](const nlohmann::json&) { tracker_.closeAllClients(true); });
  registry.command("updateLater", [this](const nlohmann::json&) { tracker_.updateLater(); });
  registry.timer("clients.scan", kClientScanMs, [this] { tracker_.scanClients(); });
}

core::ClientHooks ClientsModule::patchHooks() {
  core::ClientHooks hooks;
  hooks.publishRunningClients = [this] { tracker_.publish(); };
  hooks.updateReadyWhilePlaying = [this](std::int32_t game, std::int32_t launcher, bool gamePending) {
    tracker_.onUpdateWhilePlaying(game, launcher, gamePending);
  };
  hooks.clearResumePid = [this] { play_.resumePid = 0; };
  hooks.launchGame = [this] { launcher_.launchGame(); };
  return hooks;
}

bool ClientsModule::startProgram(const std::string& program, const std::string& workingFolder) {
  const core::Settings& settings = services_.settings.get();
  const WineSettings wine{settings.wineCommand,
                          settings.winePrefix.empty() ? services_.defaultWinePrefix : settings.winePrefix};
  const ClientStart start = clientStart(program, workingFolder, {}, wine);
  if (start.throughWine && !wine.prefix.empty()) base::files::ensureFolders(wine.prefix + "/");
  return services_.processes.start(start.request).pid != 0;
}

void ClientsModule::crashResume(bool restart) {
  const std::uint32_t pid = play_.pendingResumePid;
  // Cleared whatever the answer, so that one crash is resumed at most once: a second answer finds
  // 0 and does nothing.
  play_.pendingResumePid = 0;
  if (pid == 0 || !restart) return;
  play_.resumePid = pid;
  play_.lastLaunchMs = 0;  // the debounce must not swallow the resume
  launcher_.requestPlay();
}

}  // namespace varnok::clients
