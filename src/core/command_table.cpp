#include "core/command_table.h"

#include <exception>

namespace varnok::core {

bool CommandTable::add(std::string_view name, Handler handler) {
  if (!handler) return false;
  return handlers_.emplace(std::string(name), std::move(handler)).second;
}

const CommandTable::Handler* CommandTable::find(std::string_view name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> all;
  all.reserve(handlers_.size());
  for (const auto& [name, handler] : handlers_) all.push_back(name);
  return all;
}

bool CommandTable::run(std::string_view name, const nlohmann::json& payload) const {
  const Handler* handler = find(name);
  if (!handler) return false;
  try {
    (*handler)(payload);
    return true;
  } catch (const std::exception&) {
    // A payload member of an unexpected type in an owner's code: the command is dropped and
    // the page and the launcher carry on.
    return false;
  }
}

}  // namespace varnok::core
