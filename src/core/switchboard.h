// The UI thread's table of event handlers: one handler per kind of message.
#pragma once

#include <any>
#include <functional>
#include <unordered_map>
#include <utility>

#include "core/ui_events.h"
#include "platform/event_loop.h"

namespace varnok::core {

class Switchboard {
 public:
  using Handler = std::function<void(platform::Message&)>;

  // The handler of one kind of event. A message of that kind without a payload (one posted by
  // id alone) is delivered as a default event.
  template <class Event>
  void on(std::function<void(Event&)> handler) {
    on(Event::kId, [handler = std::move(handler)](platform::Message& message) {
      if (Event* event = std::any_cast<Event>(&message.payload)) return handler(*event);
      Event event{};
      handler(event);
    });
  }
  void on(unsigned messageId, Handler handler);

  // Runs the handler of the message's kind; a closure (events::Closure) runs itself. A handler
  // that throws does not stop the loop: the exception is swallowed and the message (with its
  // payload) is destroyed by the caller as usual. False when no handler is registered or the
  // handler threw.
  bool deliver(platform::Message& message) noexcept;

 private:
  std::unordered_map<unsigned, Handler> handlers_;
};

}  // namespace varnok::core
