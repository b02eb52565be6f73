// What the launcher page and the native side say to each other, in one place: every command the
// page sends with the module that handles it, and every LauncherUI function the native side
// calls. A command is added here, in the page, and in its module's constructor; the registry
// refuses a handler for a name that is not listed here, and a second one for a name that is.
// tests/unit/page_contract_test.cpp holds this table against ui/*.js, the sources and a whole App.
#pragma once

#include <span>
#include <string_view>

#include "core/command_table.h"

namespace varnok::host {

// The page's commands ({"cmd": name, "payload": {...}}), each with its one owner.
std::span<const core::CommandSpec> pageCommands();
bool isPageCommand(std::string_view name);

// The LauncherUI functions the launcher calls (LauncherUI.<name>(value)).
std::span<const std::string_view> pageCalls();
bool isPageCall(std::string_view name);

}  // namespace varnok::host
