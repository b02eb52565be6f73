// The hero quiz and name reservation, host side: the page's "hero" commands carried to the hero
// API, its replies kept in the settings and answered as "heroResult", the sync that binds a
// guest reservation to the account, and the offer window opened at the first start without a
// game. UI thread only, except the requests, which run as background jobs and post their replies.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/workers.h"
#include "core/module_registry.h"
#include "core/settings_service.h"
#include "core/ui_events.h"
#include "host/page_calls.h"
#include "platform/event_loop.h"

namespace varnok::account {

struct HeroServices {
  core::ModuleRegistry& registry;
  core::SettingsService& settings;
  host::PageCalls& page;
  base::Workers& workers;
  platform::EventLoop& loop;
  std::string siteHost;  // may carry ":port"
  // The account's token of this run or the remembered one; empty (or unset) when signed out.
  std::function<std::string()> currentToken{};
  // Seconds since 1970 (the system's clock when left empty).
  std::function<std::int64_t()> nowSeconds{};
};

class HeroModule {
 public:
  explicit HeroModule(HeroServices services);
  HeroModule(const HeroModule&) = delete;
  HeroModule& operator=(const HeroModule&) = delete;

  // The page's "hero": false when nothing was sent (an unknown operation, a quiz answer that is
  // not ASCII letters and digits, or no job could be started). No reply comes then.
  bool heroRequest(const nlohmann::json& payload);
  void onHeroReply(const core::events::HeroReply& reply);

  // While the offer window is open or a name is held: "bind" when signed in with a claim, else
  // "state".
  void heroSync();
  // Drops the held reservation (not the offer end) and saves.
  void forgetHero();
  // The first boot of the page: opens the offer window when no game client is installed yet,
  // drops a reservation that has expired, then syncs.
  void startHeroOffer();

 private:
  std::string token() const;

  HeroServices services_;
};

}  // namespace varnok::account
