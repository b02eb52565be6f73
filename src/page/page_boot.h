// What the launcher does when the page reports "uiReady": the pushes that fill the page, in
// their order, and the work the first boot of a run starts. A reload of the page boots again;
// only the first boot starts an update session and sends the "boot" usage event.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/settings.h"
#include "host/ui_bridge.h"

namespace varnok::page {

// What the boot reads, as it stands when "uiReady" arrives.
struct PageBootFacts {
  bool embeddingAvailable = false;
  int installedGameVersion = 0;  // hundredths; 0 when no game version is installed
  std::string gamePath;
  nlohmann::json user;  // the "setUser" value; null when nobody is signed in
  bool hasSessionToken = false;
};

// What lives from one boot to the next for the whole run.
struct PageBootState {
  bool booted = false;  // the first "uiReady" of the run was handled
};

// What the boot starts. A hook left empty does nothing: its subsystem is not part of the
// launcher yet.
struct PageBootHooks {
  std::function<void()> refreshAccount;     // only called when a session token exists
  std::function<void()> startHeroOffer;     // first boot: the hero offer period, held-name expiry
  // The install's part of the boot (its argument: this is the first boot): true when it showed
  // the install screen, and the boot then starts no update run.
  std::function<bool(bool firstBoot)> enterInstallMode;
  std::function<void()> refreshShellIcon;
  std::function<void()> startUpdateSession;
  std::function<void()> sendBootEvent;  // the "boot" usage event; it checks the consent itself
  std::function<bool()> patchEngineIdle;
  std::function<void()> resendPatchState;  // a later boot while the patch engine is idle
  std::function<void()> fetchFeeds;
};

void bootPage(host::UiBridge& bridge, const core::Settings& settings, const PageBootFacts& facts, PageBootState& state,
              const PageBootHooks& hooks);

// "setLinks" at boot: the page links of the product.
nlohmann::json bootLinksValue();
// "setUser" from the stored account: {"name", "coins", "avatarUrl" when stored, "hasToken"},
// or null when no user name is stored.
nlohmann::json storedUserValue(const core::Settings& settings, bool hasSessionToken);

}  // namespace varnok::page
