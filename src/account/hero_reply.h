// A hero reply as the UI thread reads it: the records applied to the stored reservation, and the
// page's "heroResult". Transient failures ("net", "auth", "slow", "unavailable", "off", "cap")
// never drop a reservation; a "bind" refused with any other code drops it for good.
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/settings.h"

namespace varnok::account {

struct HeroReplyOutcome {
  // "op", "seq", "offer", "signedIn", "ok", and by the reply "code", "on", "days", "guestHours",
  // "guests", "name", "suggest", "hold".
  nlohmann::json result;
  bool save = false;  // the reservation in `settings` changed and is to be saved
  bool sync = false;  // a reserve made while signed in holds a claim: bind it to the account
};

// Applies the reply message {"op", "seq", "net", "body"} to the hero fields and the offer end of
// `settings`. A "check" or "quiz" reply keeps nothing: `settings` stays as it is. Nullopt for a
// message that is not an object.
std::optional<HeroReplyOutcome> applyHeroReply(const nlohmann::json& message, core::Settings& settings,
                                               bool signedIn, std::int64_t nowSeconds);

}  // namespace varnok::account
