#include "account/hero_state.h"

namespace varnok::account {

void forgetHero(core::Settings& settings) {
  settings.heroName.clear();
  settings.heroJob = 0;
  settings.heroGender = 0;
  settings.heroExpires = 0;
  settings.heroOwner.clear();
  settings.heroClaim.clear();
}

bool heroOfferOpen(const core::Settings& settings, std::int64_t nowSeconds) {
  return nowSeconds < settings.heroOfferUntil;
}

nlohmann::json heroHold(const core::Settings& settings) {
  return {{"name", settings.heroName},
          {"job", settings.heroJob},
          {"gender", settings.heroGender},
          {"expires", settings.heroExpires},
          {"bound", !settings.heroOwner.empty()}};
}

}  // namespace varnok::account
