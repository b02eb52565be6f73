// A main loop for logic tests: a manual clock instead of real time, and posted messages that wait
// until the test delivers them. post() is thread-safe; everything else belongs to the test thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/event_loop.h"

namespace varnok::test {

class FakeEventLoop : public platform::EventLoop {
 public:
  void setMessageHandler(MessageHandler handler) override;
  void setTimerHandler(TimerHandler handler) override;
  bool post(platform::Message message) override;
  void setTimer(int timerId, int periodMs) override;
  void killTimer(int timerId) override;
  // Delivers what is posted and returns: never blocks. The code of quit(), or -1 before it.
  int run() override;
  // Like the real loop: from now on posts are refused and queued messages dropped.
  void quit(int exitCode) override;

  // Posts are refused from now on; queued messages are dropped.
  void shutdown();

  // Delivers queued messages, including those posted meanwhile, until none is left. Returns
  // how many it delivered.
  int pump();
  // Pumps, waiting for posts from other threads, until `done` holds or `timeout` passes.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  std::size_t queued() const;

  // Moves the clock forward, firing every timer that falls due, in time order (periodic ones
  // as often as they fall due; at equal times, the one whose due time was set first). Messages
  // are not delivered meanwhile: call pump().
  void advance(std::int64_t ms);
  std::int64_t now() const { return nowMs_; }

  bool timerActive(int timerId) const { return timers_.count(timerId) != 0; }
  int timerPeriod(int timerId) const;  // -1 when not set
  int timerFired(int timerId) const;   // ticks so far
  struct TimerCall {
    int id;
    int periodMs;  // -1 for a kill
  };
  const std::vector<TimerCall>& timerCalls() const { return timerCalls_; }

  bool quitCalled() const { return quitCalled_; }
  int exitCode() const { return exitCode_; }

 private:
  struct Timer {
    int periodMs;
    std::int64_t dueMs;
    std::uint64_t order;  // breaks ties between timers due at the same moment
  };
  void deliver(platform::Message& message);

  MessageHandler messageHandler_;
  TimerHandler timerHandler_;
  std::map<int, Timer> timers_;
  std::map<int, int> fired_;
  std::vector<TimerCall> timerCalls_;
  std::int64_t nowMs_ = 0;
  std::uint64_t nextOrder_ = 0;
  bool quitCalled_ = false;
  int exitCode_ = -1;

  mutable std::mutex mutex_;  // guards queue_ and accepting_
  std::condition_variable posted_;
  std::deque<platform::Message> queue_;
  bool accepting_ = true;
};

}  // namespace varnok::test
