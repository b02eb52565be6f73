// The UI thread's table of message handlers: one handler per message id.
#pragma once

#include <functional>
#include <unordered_map>

#include "platform/event_loop.h"

namespace varnok {

class Switchboard {
 public:
  using Handler = std::function<void(platform::Message&)>;

  void on(unsigned messageId, Handler handler);
  // Runs the handler of the message's id. A handler that throws does not stop the loop: the
  // exception is swallowed and the message (with its string) is destroyed by the caller as usual.
  // Returns false when no handler is registered or the handler threw.
  bool deliver(platform::Message& message) noexcept;

 private:
  std::unordered_map<unsigned, Handler> handlers_;
};

}  // namespace varnok
