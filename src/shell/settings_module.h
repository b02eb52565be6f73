// The page's settings dialog ("applySettings") and its answer to the usage-data question
// ("usageConsent"): the record changed and saved, then what the change means applied (the
// autostart entry, the download speed limit). UI thread only.
#pragma once

#include <functional>

#include "base/paths.h"
#include "core/module_registry.h"
#include "core/settings_service.h"
#include "host/page_calls.h"

namespace varnok::shell {

class SettingsModule {
 public:
  SettingsModule(core::ModuleRegistry& registry, core::SettingsService& settings, host::PageCalls& page, const base::paths::Paths& paths);

  // After a change of the page's language (the feeds are fetched again in it).
  void onLanguageChanged(std::function<void()> handler) { languageChanged_ = std::move(handler); }
  // After either command left usage data allowed (the late "boot" usage event).
  void onUsageConsent(std::function<void()> handler) { usageConsent_ = std::move(handler); }

  void applyFromPage(const nlohmann::json& payload);
  void answerUsageConsent(const nlohmann::json& payload);

 private:
  core::SettingsService& settings_;
  host::PageCalls& page_;
  const base::paths::Paths& paths_;
  std::function<void()> languageChanged_;
  std::function<void()> usageConsent_;
};

}  // namespace varnok::shell
