// The launcher page as the native side reaches it: LauncherUI calls by the page function's name,
// and the few page scripts the launcher runs, which are the only native code that knows the
// page's element ids (its settings dialog). The modules reach the page through here; only the
// page's boot (page/page_boot) and the simple launcher's route hold the bridge itself.
// UI thread only.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/settings.h"
#include "host/ui_bridge.h"

namespace varnok::host {

// While the settings dialog's version label still says "Checking…", the page shows its versions
// again (run before a "ready" status). Errors in the page are swallowed.
std::string resetVersionLabelScript();
// "checkLauncherUpdate" runs it before its update session: the settings dialog's version label
// says that the launcher looks for an update.
std::string checkingLauncherUpdateScript();
// Puts the record into the page's settings dialog. Only known words reach the script.
std::string settingsMirrorScript(const core::Settings& settings);

// "setVersions": {"client": version / 100 with two decimals, only above 0; "launcher": "2.7.9"}.
nlohmann::json versionsValue(int installedGameVersion);

class PageCalls {
 public:
  explicit PageCalls(UiBridge& bridge) : bridge_(bridge) {}

  // LauncherUI.<name>(value).
  void call(const std::string& name, const nlohmann::json& value) { bridge_.callPage(name, value); }
  // `jsonText` goes into the call exactly as given (a feed or reply body).
  void callRaw(const std::string& name, const std::string& jsonText) { bridge_.callPageRaw(name, jsonText); }

  // One of the scripts above.
  void runScript(const std::string& script) { bridge_.runPageScript(script); }
  void mirrorSettings(const core::Settings& settings) { runScript(settingsMirrorScript(settings)); }

 private:
  UiBridge& bridge_;
};

}  // namespace varnok::host
