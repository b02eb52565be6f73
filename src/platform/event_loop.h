// The UI thread's main loop: posted messages from workers, periodic timers and quit.
#pragma once

#include <any>
#include <functional>

namespace varnok::platform {

// One message posted to the UI thread: its kind and what it carries (a typed event of
// core/ui_events.h, or nothing). The payload is owned by the message and destroyed with it
// whatever happens to it (handled, failed, dropped after shutdown).
struct Message {
  unsigned id = 0;
  std::any payload;
};

class EventLoop {
 public:
  using MessageHandler = std::function<void(Message&)>;
  using TimerHandler = std::function<void(int timerId)>;

  virtual ~EventLoop() = default;

  // UI thread, before run(): where messages and timer ticks go.
  virtual void setMessageHandler(MessageHandler handler) = 0;
  virtual void setTimerHandler(TimerHandler handler) = 0;

  // Any thread. False when the loop no longer takes messages (shut down); the message is dropped.
  virtual bool post(Message message) = 0;

  // UI thread. Setting an existing id restarts it with the new period.
  virtual void setTimer(int timerId, int periodMs) = 0;
  virtual void killTimer(int timerId) = 0;

  // UI thread: runs until quit() and returns its code.
  virtual int run() = 0;
  virtual void quit(int exitCode) = 0;
};

}  // namespace varnok::platform
