#include "host/page_calls.h"

#include "base/number_text.h"
#include "base/product.h"
#include "core/localizer.h"

namespace varnok::host {

nlohmann::json versionsValue(int installedGameVersion) {
  nlohmann::json versions = {{"launcher", base::product::kLauncherVersion}};
  if (installedGameVersion > 0) versions["client"] = base::fixedDecimal(installedGameVersion / 100.0, 2);
  return versions;
}
namespace {

const char* word(bool on) { return on ? "true" : "false"; }

}  // namespace

std::string resetVersionLabelScript() {
  return "(function(){try{var e=document.getElementById('setVer');"
         "if(e&&String(e.textContent).indexOf('Checking')===0)LauncherUI.setVersions({});}catch(x){}})();";
}

// The text has to go on beginning with "Checking", since resetVersionLabelScript recognises the
// label by that prefix.
std::string checkingLauncherUpdateScript() {
  return "(function(){var e=document.getElementById('setVer');if(e)e.textContent='Checking for launcher "
         "updates\u2026';})();";
}

std::string settingsMirrorScript(const core::Settings& s) {
  std::string language = core::Localizer::isLanguageCode(s.language) ? s.language : "en";
  int limit = s.downloadLimitMBps;
  if (limit != 0 && limit != 5 && limit != 20 && limit != 50) limit = 0;  // the page's list
  return "(function(){try{document.getElementById('setLang').value='" + language +
         "';document.getElementById('setLimit').value='" + std::to_string(limit) +
         "';var t=function(id,on){var e=document.getElementById(id);if(e)e.classList.toggle('on',!!on);};"
         "t('tglClose'," + word(s.closeOnLaunch) + ");t('tglStartup'," + word(s.startAtLogin) +
         ");t('tglNotify'," + word(s.notifyEvents) + ");t('tglCrash'," + word(s.sendCrashReports) +
         ");t('tglUsage'," + word(s.usageData == 1) +
         ");if(window.refreshCustomSelects)refreshCustomSelects();}catch(e){}})();";
}

}  // namespace varnok::host
