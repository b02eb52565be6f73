// What a feature module plugs into: the page's commands, the UI thread's events and the main
// window's timers. App owns one and hands it to each module, which registers what it handles in
// its constructor; nothing else routes page commands, messages or timer ticks. UI thread only.
#pragma once

#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "host/bridge_commands.h"
#include "platform/event_loop.h"
#include "shell/switchboard.h"

namespace varnok::shell {

class ModuleRegistry {
 public:
  ModuleRegistry(host::BridgeCommands& commands, Switchboard& switchboard, platform::EventLoop& loop);
  // Kills every timer that was started through it.
  ~ModuleRegistry();
  ModuleRegistry(const ModuleRegistry&) = delete;
  ModuleRegistry& operator=(const ModuleRegistry&) = delete;

  // The handler of a page command, by the name the page sends. One module owns each command:
  // false, and the handler unused, for a name the page has no command for or one already taken.
  bool command(std::string_view name, host::BridgeCommands::Handler handler);

  // The handler of one kind of worker event (shell/ui_events.h).
  template <class Event>
  void on(std::function<void(Event&)> handler) {
    switchboard_.on<Event>(std::move(handler));
  }

  // A main-window timer, started now: `tick` runs every `periodMs` on the UI thread until the
  // timer is killed. Modules that share a timer (the 60-second one runs the feed pass, then the
  // play reminder) each add their tick, in the order the modules are made; the last period set
  // is the timer's.
  void timer(int id, int periodMs, std::function<void()> tick);
  void killTimer(int id);
  // Kills every timer: at exit, before the modules go.
  void stopTimers();
  // What the loop's timer handler calls: the tick of `id`, if it still runs.
  void tick(int id);

 private:
  host::BridgeCommands& commands_;
  Switchboard& switchboard_;
  platform::EventLoop& loop_;
  std::map<int, std::vector<std::function<void()>>> ticks_;
};

}  // namespace varnok::shell
