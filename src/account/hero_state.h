// The hero reservation as the settings keep it: what forgetting it clears, whether the offer
// window is open, and the "hold" the page is shown.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/settings.h"

namespace varnok::account {

// How long the offer window stays open from the first start without an installed game.
inline constexpr std::int64_t kHeroOfferSeconds = 14 * 24 * 3600;

// Clears the name, class, gender, expiry, owner and claim; the offer end stays.
void forgetHero(core::Settings& settings);

// The offer window is open: now is before its end (an end of 0 was never set).
bool heroOfferOpen(const core::Settings& settings, std::int64_t nowSeconds);

// The held reservation: {"name", "job", "gender", "expires", "bound"} ("bound" when an owner is
// stored). Only meaningful while a name is held.
nlohmann::json heroHold(const core::Settings& settings);

}  // namespace varnok::account
