// The page's commands as the launcher answers them: each command name with the one handler a
// module registered for it (through ModuleRegistry, which holds the names to the page's contract).
// The bridge looks a message's command up here, and so does the simple launcher for its buttons.
// UI thread only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace varnok::core {

// A command the launcher takes, and the module that handles it.
struct CommandSpec {
  std::string_view name;
  std::string_view owner;
};

class CommandTable {
 public:
  // Gets the command's payload: always an object (an empty one when the sender gave none).
  using Handler = std::function<void(const nlohmann::json& payload)>;

  // False, and the table unchanged, when `name` has a handler already or `handler` is empty.
  bool add(std::string_view name, Handler handler);
  // The handler of `name` (compared exactly), or null.
  const Handler* find(std::string_view name) const;
  bool has(std::string_view name) const { return find(name) != nullptr; }
  // Every name with a handler, in byte order.
  std::vector<std::string> names() const;
  // Runs the handler of `name`. A handler that throws is abandoned: the exception does not leave
  // run(). False when there is no handler or it threw.
  bool run(std::string_view name, const nlohmann::json& payload = nlohmann::json::object()) const;

 private:
  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace varnok::core
