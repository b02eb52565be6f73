#include "shell/module_registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace varnok::shell {
namespace {

[[noreturn]] void contractBroken(std::string_view name, const char* why) {
  std::fprintf(stderr, "varnok: the page command \"%.*s\" %s\n", static_cast<int>(name.size()), name.data(), why);
  std::abort();
}

}  // namespace

ModuleRegistry::ModuleRegistry(core::CommandTable& commands, Switchboard& switchboard, platform::EventLoop& loop,
                               std::span<const core::CommandSpec> contract)
    : commands_(commands), switchboard_(switchboard), loop_(loop), contract_(contract) {}

ModuleRegistry::~ModuleRegistry() { stopTimers(); }

void ModuleRegistry::command(std::string_view name, core::CommandTable::Handler handler) {
  if (std::none_of(contract_.begin(), contract_.end(), [name](const core::CommandSpec& c) { return c.name == name; }))
    contractBroken(name, "is not in the page's contract");
  if (commands_.has(name)) contractBroken(name, "has a handler already: one module owns each command");
  if (!commands_.add(name, std::move(handler))) contractBroken(name, "was registered without a handler");
}

void ModuleRegistry::timer(int id, int periodMs, std::function<void()> tick) {
  ticks_[id].push_back(std::move(tick));
  loop_.setTimer(id, periodMs);
}

void ModuleRegistry::killTimer(int id) {
  // erase() returns 0 for an id not registered here, so the loop is not asked to kill it.
  if (ticks_.erase(id)) loop_.killTimer(id);
}

void ModuleRegistry::stopTimers() {
  for (const auto& [id, tick] : ticks_) loop_.killTimer(id);
  ticks_.clear();
}

void ModuleRegistry::tick(int id) {
  auto it = ticks_.find(id);
  if (it == ticks_.end()) return;
  // A copy: a tick may kill or restart its own timer.
  std::vector<std::function<void()>> ticks = it->second;
  for (const auto& tick : ticks)
    if (tick) tick();
}

}  // namespace varnok::shell
