// The settings dialog of the launcher page: its "applySettings" and "usageConsent" commands,
// and the script that shows the record in the dialog.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "core/settings.h"

namespace varnok::host {

struct PageSettingsResult {
  bool applied = false;          // the payload was an object and the record was updated: save it
  bool languageChanged = false;  // fetch the feeds again in the new language
  // Consent is now given: send the "boot" usage event if the page has booted and it was not
  // sent yet.
  bool sendBootEventIfBooted = false;
};

// The largest download limit taken from the page, in MB per second.
inline constexpr int kMaxPageDownloadLimitMBps = 1000;

// Stores the dialog's values. A member of another JSON type than expected counts as absent;
// a payload that is not an object changes nothing.
PageSettingsResult applyPageSettings(core::Settings& settings, const nlohmann::json& payload);
// The answer to the usage-data question: "allow" true gives 1, anything else 0.
PageSettingsResult applyUsageConsent(core::Settings& settings, const nlohmann::json& payload);

}  // namespace varnok::host
