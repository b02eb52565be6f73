/*
 * Maps the name of a page command to the member of BridgeCommands that holds its handler. The
 * table stores pointers to members and not handlers, so one constant table serves any
 * BridgeCommands object, whatever its slots hold at the time.
 */
#include "host/bridge_commands.h"

#include <cmath>
#include <limits>
#include <utility>

namespace varnok::host {
namespace {

using Slot = BridgeCommands::Handler BridgeCommands::*;

// A new command needs both a Handler member in BridgeCommands and a row here; without the row its
// name is looked up in vain, even when the slot is filled.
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

// The caller applies the result to its own object with `.*`. Two things must be tested before the
// call: the pointer, null for an unknown name, and the handler itself, since calling an empty
// std::function throws std::bad_function_call.
BridgeCommands::Handler BridgeCommands::*commandSlot(std::string_view name) {
  for (const auto& [command, slot] : kCommands)
    if (command == name) return slot;
  return nullptr;
}

}  // namespace varnok::host
