// What reaches the page from a target: every script the host ran is one LauncherUI call whose
// argument is one whole JSON value, with no byte the page's script engine would stop at.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"

namespace varnok::fuzz {

struct PageCall {
  std::string name;
  nlohmann::json value;
};

inline std::vector<PageCall> checkedPageCalls(const std::vector<std::string>& scripts) {
  const std::string prefix = "LauncherUI.";
  std::vector<PageCall> calls;
  for (const std::string& script : scripts) {
    // Scripts of the page's own (the busy marker, the launcher check) are not calls.
    if (script.rfind(prefix, 0) != 0) continue;
    const std::size_t open = script.find('(');
    FUZZ_CHECK(open != std::string::npos && script.back() == ')');
    const std::string argument = script.substr(open + 1, script.size() - open - 2);
    FUZZ_CHECK(argument.find('\0') == std::string::npos);
    nlohmann::json value = nlohmann::json::parse(argument, nullptr, false);
    FUZZ_CHECK(!value.is_discarded());
    calls.push_back({script.substr(prefix.size(), open - prefix.size()), std::move(value)});
  }
  return calls;
}

}  // namespace varnok::fuzz
