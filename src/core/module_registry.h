// What a feature module plugs into: the page's commands, the UI thread's events and the main
// window's timers. App owns one and hands it to each module, which registers what it handles in
// its constructor; nothing else routes page commands, messages or timer ticks. UI thread only.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_table.h"
#include "core/switchboard.h"
#include "platform/event_loop.h"

namespace varnok::core {

// A module's timer, as the registry made it. An empty handle (id 0) stands for no timer.
struct TimerHandle {
  int id = 0;
};

class ModuleRegistry {
 public:
  // `contract`: every command name a handler may be registered for, with its owner.
  ModuleRegistry(core::CommandTable& commands, Switchboard& switchboard, platform::EventLoop& loop,
                 std::span<const core::CommandSpec> contract);
  // Kills every timer that was started through it.
  ~ModuleRegistry();
  ModuleRegistry(const ModuleRegistry&) = delete;
  ModuleRegistry& operator=(const ModuleRegistry&) = delete;

  // The handler of a page command, by the name the page sends. One module owns each command. A
  // name the contract does not list, or one that has a handler already, is a fault of the
  // launcher itself: it ends at once (std::abort) with a line on standard error that names the
  // command, so that no test run can miss it.
  void command(std::string_view name, core::CommandTable::Handler handler);
  const core::CommandTable& commands() const { return commands_; }

  // The handler of one kind of worker event (core/ui_events.h).
  template <class Event>
  void on(std::function<void(Event&)> handler) {
    switchboard_.on<Event>(std::move(handler));
  }

  // A timer of the module that asks, started now: `tick` runs every `periodMs` on the UI thread
  // until the timer is stopped. The registry gives each timer an id of its own; the module keeps
  // the handle. `name` (one per timer, e.g. "clients.scan") finds it in tests and diagnostics; a
  // name taken already is a fault of the launcher and ends it, as a command registered twice does.
  TimerHandle timer(std::string_view name, int periodMs, std::function<void()> tick);
  void stopTimer(TimerHandle timer);
  // The id of the timer made under `name`, or 0 when there is none.
  int timerId(std::string_view name) const;
  // Kills every timer: at exit, before the modules go.
  void stopTimers();
  // What the loop's timer handler calls: the tick of `id`, if it still runs.
  void tick(int id);

 private:
  core::CommandTable& commands_;
  Switchboard& switchboard_;
  platform::EventLoop& loop_;
  std::span<const core::CommandSpec> contract_;
  std::map<int, std::function<void()>> ticks_;
  std::map<std::string, int, std::less<>> timerNames_;
  int lastTimerId_ = 0;
};

}  // namespace varnok::core
