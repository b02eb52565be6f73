#include "host/bridge_commands.h"

#include <cmath>
#include <limits>
#include <utility>

namespace varnok::host {
namespace {

using Slot = BridgeCommands::Handler BridgeCommands::*;

constexpr std::pair<std::string_view, Slot> kCommands[] = {
    {"uiReady", &BridgeCommands::uiReady},
    {"play", &BridgeCommands::play},
    {"crashResume", &BridgeCommands::crashResume},
    {"hero", &BridgeCommands::hero},
    {"focusClient", &BridgeCommands::focusClient},
    {"closeClient", &BridgeCommands::closeClient},
    {"closeAllClients", &BridgeCommands::closeAllClients},
    {"updateCloseAll", &BridgeCommands::updateCloseAll},
    {"updateLater", &BridgeCommands::updateLater},
    {"pause", &BridgeCommands::pause},
    {"resume", &BridgeCommands::resume},
    {"retry", &BridgeCommands::retry},
    {"repair", &BridgeCommands::repair},
    {"applyUpdate", &BridgeCommands::applyUpdate},
    {"checkLauncherUpdate", &BridgeCommands::checkLauncherUpdate},
    {"clearCache", &BridgeCommands::clearCache},
    {"login", &BridgeCommands::login},
    {"logout", &BridgeCommands::logout},
    {"refreshAccount", &BridgeCommands::refreshAccount},
    {"applySettings", &BridgeCommands::applySettings},
    {"usageConsent", &BridgeCommands::usageConsent},
    {"chooseGamePath", &BridgeCommands::chooseGamePath},
    {"chooseInstallPath", &BridgeCommands::chooseInstallPath},
    {"installConfirm", &BridgeCommands::installConfirm},
    {"gameConfigLoad", &BridgeCommands::gameConfigLoad},
    {"gameConfigSave", &BridgeCommands::gameConfigSave},
    {"gameConfigClassic", &BridgeCommands::gameConfigClassic},
    {"uiBusy", &BridgeCommands::uiBusy},
    {"openPage", &BridgeCommands::openPage},
    {"openPageExternal", &BridgeCommands::openPageExternal},
    {"embedBounds", &BridgeCommands::embedBounds},
    {"closePage", &BridgeCommands::closePage},
    {"paneSuppress", &BridgeCommands::paneSuppress},
    {"openExternal", &BridgeCommands::openExternal},
    {"minimize", &BridgeCommands::minimize},
    {"close", &BridgeCommands::close},
};

}  // namespace

BridgeCommands::Handler BridgeCommands::*commandSlot(std::string_view name) {
  for (const auto& [command, slot] : kCommands)
    if (command == name) return slot;
  return nullptr;
}

std::string checkingLauncherUpdateScript() {
  return "(function(){var e=document.getElementById('setVer');if(e)e.textContent='Checking for launcher "
         "updates\u2026';})();";
}

bool boolMember(const nlohmann::json& payload, const char* name, bool fallback) {
  auto it = payload.find(name);
  return it != payload.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::string stringMember(const nlohmann::json& payload, const char* name, const std::string& fallback) {
  auto it = payload.find(name);
  return it != payload.end() && it->is_string() ? it->get<std::string>() : fallback;
}

std::int64_t intMember(const nlohmann::json& payload, const char* name, std::int64_t fallback) {
  auto it = payload.find(name);
  if (it == payload.end() || !it->is_number()) return fallback;
  if (it->is_number_integer()) {
    if (it->is_number_unsigned()) {
      auto value = it->get<std::uint64_t>();
      return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? std::numeric_limits<std::int64_t>::max()
                 : static_cast<std::int64_t>(value);
    }
    return it->get<std::int64_t>();
  }
  double value = std::trunc(it->get<double>());
  if (std::isnan(value)) return fallback;
  if (value >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace varnok::host
