#include "shell/settings_module.h"

#include <nlohmann/json.hpp>

#include "base/process_values.h"
#include "core/autostart.h"
#include "host/settings_page.h"

namespace varnok::shell {

SettingsModule::SettingsModule(core::ModuleRegistry& registry, core::SettingsService& settings, host::PageCalls& page,
                               const base::paths::Paths& paths)
    : settings_(settings), page_(page), paths_(paths) {
  registry.command("applySettings", [this](const nlohmann::json& p) { applyFromPage(p); });
  registry.command("usageConsent", [this](const nlohmann::json& p) { answerUsageConsent(p); });
}

void SettingsModule::applyFromPage(const nlohmann::json& payload) {
  core::Settings edited = settings_.get();
  const host::PageSettingsResult result = host::applyPageSettings(edited, payload);
  if (!result.applied) return;
  settings_.change([&](core::Settings& s) { s = std::move(edited); });
  core::applyAutostart(paths_, settings_.get().startAtLogin);
  base::setDownloadLimitMBps(settings_.get().downloadLimitMBps);
  if (result.languageChanged && languageChanged_) languageChanged_();
  if (result.sendBootEventIfBooted && usageConsent_) usageConsent_();
}

void SettingsModule::answerUsageConsent(const nlohmann::json& payload) {
  host::PageSettingsResult result;
  settings_.change([&](core::Settings& s) { result = host::applyUsageConsent(s, payload); });
  page_.mirrorSettings(settings_.get());
  if (result.sendBootEventIfBooted && usageConsent_) usageConsent_();
}

}  // namespace varnok::shell
