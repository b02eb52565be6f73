/*
 * Connects feature modules to the bridge's command slots and to the event loop's timers. Ticks are
 * kept in a list per timer id, and tick() runs that list in order of registration.
 */
#include "shell/module_registry.h"

namespace varnok::shell {

ModuleRegistry::ModuleRegistry(host::BridgeCommands& commands, Switchboard& switchboard, platform::EventLoop& loop)
    : commands_(commands), switchboard_(switchboard), loop_(loop) {}

ModuleRegistry::~ModuleRegistry() { stopTimers(); }

bool ModuleRegistry::command(std::string_view name, host::BridgeCommands::Handler handler) {
  auto slot = host::commandSlot(name);
  // The slot is a pointer to a member of BridgeCommands; a handler already in it wins over a later
  // one.
  if (!slot || commands_.*slot) return false;
  commands_.*slot = std::move(handler);
  return true;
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
