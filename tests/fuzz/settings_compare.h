// The settings record as saved against the record the next start reads from the file.
#pragma once

#include <string>

#include "base/ini_file.h"
#include "core/settings.h"
#include "fuzz_check.h"

namespace varnok::fuzz {

// `next` is what a start reads after `saved` was saved. Texts come back in the form the file
// keeps (a line break or a NUL as a blank, no blanks at the ends); the hero's job, gender and
// expiry go with an empty name; the [wine] keys are never written and read as they stand.
inline void checkSameSettings(const core::Settings& saved, const core::Settings& next) {
  auto kept = [](const std::string& value) { return base::IniFile::keptValue(value); };
  const core::Settings& a = saved;
  const core::Settings& b = next;
  FUZZ_CHECK(kept(a.gamePath) == b.gamePath);
  FUZZ_CHECK(kept(a.language) == b.language);
  FUZZ_CHECK(a.languageExplicit == b.languageExplicit);
  FUZZ_CHECK(a.downloadLimitMBps == b.downloadLimitMBps);
  FUZZ_CHECK(a.closeOnLaunch == b.closeOnLaunch);
  FUZZ_CHECK(a.startAtLogin == b.startAtLogin);
  FUZZ_CHECK(a.notifyEvents == b.notifyEvents);
  FUZZ_CHECK(a.sendCrashReports == b.sendCrashReports);
  FUZZ_CHECK(kept(a.channel) == b.channel);
  FUZZ_CHECK(a.usageData == b.usageData);
  FUZZ_CHECK(kept(a.user) == b.user);
  FUZZ_CHECK(a.coins == b.coins);
  FUZZ_CHECK(kept(a.avatar) == b.avatar);
  FUZZ_CHECK(a.token == b.token);
  FUZZ_CHECK(kept(a.lastSeason) == b.lastSeason);
  FUZZ_CHECK(kept(a.lastNews) == b.lastNews);
  FUZZ_CHECK(kept(a.lastMaintenance) == b.lastMaintenance);
  FUZZ_CHECK(kept(a.lastTip) == b.lastTip);
  FUZZ_CHECK(kept(a.lastPlayReminder) == b.lastPlayReminder);
  FUZZ_CHECK(kept(a.heroName) == b.heroName);
  if (!b.heroName.empty()) {
    FUZZ_CHECK(a.heroJob == b.heroJob);
    FUZZ_CHECK(a.heroGender == b.heroGender);
    FUZZ_CHECK(a.heroExpires == b.heroExpires);
  }
  FUZZ_CHECK(kept(a.heroOwner) == b.heroOwner);
  FUZZ_CHECK(a.heroClaim == b.heroClaim);
  FUZZ_CHECK(a.heroOfferUntil == b.heroOfferUntil);
  FUZZ_CHECK(a.wineCommand == b.wineCommand);
  FUZZ_CHECK(a.winePrefix == b.winePrefix);
  // An id the file keeps as nothing (a hand edit left only blanks or NULs) is made anew.
  FUZZ_CHECK(kept(a.installId).empty() ? b.installId.size() == 36 : kept(a.installId) == b.installId);
}

}  // namespace varnok::fuzz
