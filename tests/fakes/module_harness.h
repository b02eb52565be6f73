// What a feature module is made with in the logic tests: a settings service in a temporary data
// folder, the event loop, switchboard and registry, and the page bridge on a fake page view whose
// LauncherUI calls the test reads back as (name, value) pairs.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command_table.h"
#include "core/module_registry.h"
#include "core/settings_service.h"
#include "core/switchboard.h"
#include "fakes/fake_event_loop.h"
#include "fakes/fake_page_view.h"
#include "fakes/fake_secret_store.h"
#include "host/page_calls.h"
#include "host/page_contract.h"
#include "host/ui_bridge.h"
#include "support/temp_dir.h"

namespace varnok::test {

struct PageCallSeen {
  std::string name;
  nlohmann::json value;
};

struct ModuleHarness {
  explicit ModuleHarness(const std::string& exeDir = {})
      : settings(secrets, data.path(), exeDir.empty() ? data.path() : exeDir, "machine", 1000) {
    settings.load();
    bridge.setView(&view);
    loop.setMessageHandler([this](platform::Message& m) { switchboard.deliver(m); });
  }

  // Every LauncherUI call since the last take, in order.
  std::vector<PageCallSeen> takeCalls() {
    const std::string prefix = "LauncherUI.";
    std::vector<PageCallSeen> calls;
    for (const std::string& script : view.scripts) {
      if (script.rfind(prefix, 0) != 0) continue;
      const std::size_t open = script.find('(');
      calls.push_back({script.substr(prefix.size(), open - prefix.size()),
                       nlohmann::json::parse(script.substr(open + 1, script.size() - open - 2))});
    }
    view.scripts.clear();
    return calls;
  }

  TempDir data;
  FakeSecretStore secrets;
  core::SettingsService settings;
  FakeEventLoop loop;
  core::Switchboard switchboard;
  core::CommandTable commandTable;
  host::UiBridge bridge{commandTable};
  FakePageView view;
  host::PageCalls page{bridge};
  core::ModuleRegistry registry{commandTable, switchboard, loop, host::pageCommands()};
};

}  // namespace varnok::test
