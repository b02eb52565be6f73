#include "host/settings_page.h"

#include <algorithm>
#include <cmath>

#include "base/json_members.h"

namespace varnok::host {
namespace {

int limitMember(const nlohmann::json& payload) {
  auto it = payload.find("downloadLimitMBps");
  if (it == payload.end() || !it->is_number()) return 0;
  double v = it->get<double>();
  if (!(v > 0)) return 0;
  return static_cast<int>(std::min(std::floor(v), static_cast<double>(kMaxPageDownloadLimitMBps)));
}

}  // namespace

PageSettingsResult applyPageSettings(core::Settings& s, const nlohmann::json& payload) {
  PageSettingsResult result;
  if (!payload.is_object()) return result;
  result.applied = true;

  auto language = payload.find("language");
  std::string lang = language != payload.end() && language->is_string() ? language->get<std::string>() : "en";
  if (lang != s.language) {
    s.languageExplicit = true;
    result.languageChanged = true;
  }
  s.language = lang;

  s.downloadLimitMBps = limitMember(payload);
  s.closeOnLaunch = base::boolMember(payload, "closeOnLaunch", false);
  s.startAtLogin = base::boolMember(payload, "startWithWindows", false);
  s.notifyEvents = base::boolMember(payload, "notifyEvents", true);
  s.sendCrashReports = base::boolMember(payload, "sendCrashReports", false);

  // Switching the toggle off is not an answer to the consent question.
  auto usage = payload.find("usageData");
  if (usage != payload.end() && usage->is_boolean()) {
    bool allow = usage->get<bool>();
    if (allow || s.usageData == 0 || s.usageData == 1) s.usageData = allow ? 1 : 0;
  }
  result.sendBootEventIfBooted = s.usageData == 1;
  return result;
}

PageSettingsResult applyUsageConsent(core::Settings& s, const nlohmann::json& payload) {
  // The answer is stored whatever the payload holds: anything but "allow": true refuses.
  PageSettingsResult result;
  result.applied = true;
  s.usageData = payload.is_object() && base::boolMember(payload, "allow", false) ? 1 : 0;
  result.sendBootEventIfBooted = s.usageData == 1;
  return result;
}

}  // namespace varnok::host
