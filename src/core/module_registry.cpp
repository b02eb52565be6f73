#include "core/module_registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace varnok::core {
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

TimerHandle ModuleRegistry::timer(std::string_view name, int periodMs, std::function<void()> tick) {
  if (!timerNames_.emplace(std::string(name), lastTimerId_ + 1).second) {
    std::fprintf(stderr, "varnok: the timer \"%.*s\" was made twice\n", static_cast<int>(name.size()), name.data());
    std::abort();
  }
  const int id = ++lastTimerId_;
  ticks_[id] = std::move(tick);
  loop_.setTimer(id, periodMs);
  return TimerHandle{id};
}

void ModuleRegistry::stopTimer(TimerHandle timer) {
  if (ticks_.erase(timer.id)) loop_.killTimer(timer.id);
}

int ModuleRegistry::timerId(std::string_view name) const {
  auto it = timerNames_.find(name);
  return it == timerNames_.end() ? 0 : it->second;
}

void ModuleRegistry::stopTimers() {
  for (const auto& [id, tick] : ticks_) loop_.killTimer(id);
  ticks_.clear();
}

void ModuleRegistry::tick(int id) {
  auto it = ticks_.find(id);
  if (it == ticks_.end() || !it->second) return;
  // A copy: a tick may stop its own timer.
  std::function<void()> tick = it->second;
  tick();
}

}  // namespace varnok::core
