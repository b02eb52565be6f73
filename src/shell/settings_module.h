// The page's settings dialog ("applySettings") and its answer to the usage-data question
// ("usageConsent"): the record changed and saved, then what the change means applied (the
// autostart entry, the download speed limit). UI thread only.
#pragma once

#include "base/paths.h"
#include "host/page_calls.h"
#include "shell/module_registry.h"
#include "shell/settings_service.h"

namespace varnok::shell {

class SettingsModule {
 public:
  SettingsModule(ModuleRegistry& registry, SettingsService& settings, host::PageCalls& page, const base::paths::Paths& paths);

  void applyFromPage(const nlohmann::json& payload);
  void answerUsageConsent(const nlohmann::json& payload);

 private:
  SettingsService& settings_;
  host::PageCalls& page_;
  const base::paths::Paths& paths_;
};

}  // namespace varnok::shell
