// Every command the launcher page sends, each with the slot of the action that runs it.
// App fills the slots of the subsystems that exist; a command whose slot is empty is still
// recognised and does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_members.h"

namespace varnok::host {

struct BridgeCommands {
  // Gets the command's payload: always an object (an empty one when the page sent none).
  using Handler = std::function<void(const nlohmann::json& payload)>;

  Handler uiReady;
  Handler play;
  Handler crashResume;
  Handler hero;
  Handler focusClient;
  Handler closeClient;
  Handler closeAllClients;
  Handler updateCloseAll;
  Handler updateLater;
  Handler pause;
  Handler resume;
  Handler retry;
  Handler repair;
  Handler applyUpdate;
  Handler checkLauncherUpdate;
  Handler clearCache;
  Handler login;
  Handler logout;
  Handler refreshAccount;
  Handler applySettings;
  Handler usageConsent;
  Handler chooseGamePath;
  Handler chooseInstallPath;
  Handler installConfirm;
  Handler gameConfigLoad;
  Handler gameConfigSave;
  Handler gameConfigClassic;
  Handler uiBusy;
  Handler openPage;
  Handler openPageExternal;
  Handler embedBounds;
  Handler closePage;
  Handler paneSuppress;
  Handler openExternal;
  Handler minimize;
  Handler close;
};

// The slot of a command name, compared exactly; nullptr for a name the page has no command for.
BridgeCommands::Handler BridgeCommands::*commandSlot(std::string_view name);

// Payload members with their defaults (base/json_members.h).
using ::varnok::base::boolMember;
using ::varnok::base::intMember;
using ::varnok::base::stringMember;

}  // namespace varnok::host
