/*
 * Drives the two handlers along separate paths: posted messages wait in queue_ until pump()
 * delivers them, and timers fire only inside advance(), which moves nowMs_ by hand. Exceptions
 * from either handler are swallowed. Once shutdown() has run, directly or through quit(), posts
 * stay refused, but timers still fire on advance().
 */
#include "fakes/fake_event_loop.h"

#include <utility>

namespace varnok::test {

void FakeEventLoop::setMessageHandler(MessageHandler handler) { messageHandler_ = std::move(handler); }

void FakeEventLoop::setTimerHandler(TimerHandler handler) { timerHandler_ = std::move(handler); }

bool FakeEventLoop::post(platform::Message message) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!accepting_) return false;
    queue_.push_back(std::move(message));
  }
  posted_.notify_all();
  return true;
}

void FakeEventLoop::shutdown() {
  // Declared before the lock so that it is destroyed after the unlock: whatever the dropped
  // messages release runs without mutex_ held and may call post() again.
  std::deque<platform::Message> dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  accepting_ = false;
  dropped.swap(queue_);
}

std::size_t FakeEventLoop::queued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

void FakeEventLoop::deliver(platform::Message& message) {
  if (!messageHandler_) return;
  try {
    messageHandler_(message);
  } catch (...) {
    // The real loop swallows handler exceptions too.
  }
}

int FakeEventLoop::pump() {
  int delivered = 0;
  for (;;) {
    platform::Message message;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) return delivered;
      // Taken out under the lock but delivered after it is released, since the handler may itself
      // post or quit.
      message = std::move(queue_.front());
      queue_.pop_front();
    }
    deliver(message);
    ++delivered;
  }
}

bool FakeEventLoop::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pump();
    if (done()) return true;
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate catches a post that arrived between pump() and the lock. On timeout done()
    // gets one last look, unlocked because it may call queued().
    if (!posted_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) {
      lock.unlock();
      return done();
    }
  }
}

void FakeEventLoop::setTimer(int timerId, int periodMs) {
  int period = periodMs > 0 ? periodMs : 1;  // a zero period would fire forever at one instant
  timers_[timerId] = Timer{period, nowMs_ + period, nextOrder_++};
  timerCalls_.push_back({timerId, periodMs});
}

void FakeEventLoop::killTimer(int timerId) {
  if (timers_.erase(timerId)) timerCalls_.push_back({timerId, -1});
}

int FakeEventLoop::timerPeriod(int timerId) const {
  auto it = timers_.find(timerId);
  return it == timers_.end() ? -1 : it->second.periodMs;
}

int FakeEventLoop::timerFired(int timerId) const {
  auto it = fired_.find(timerId);
  return it == fired_.end() ? 0 : it->second;
}

void FakeEventLoop::advance(std::int64_t ms) {
  // With a 100 ms timer set at 0, advance(250) ticks at 100 and 200, leaves it due at 300 and ends
  // with the clock at 250.
  const std::int64_t target = nowMs_ + ms;
  for (;;) {
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->second.dueMs > target) continue;
      if (next == timers_.end() || it->second.dueMs < next->second.dueMs ||
          (it->second.dueMs == next->second.dueMs && it->second.order < next->second.order))
        next = it;
    }
    if (next == timers_.end()) break;
    // Copied because the handler may kill this timer, which invalidates `next`.
    int id = next->first;
    nowMs_ = next->second.dueMs;
    // Rescheduled before the tick, so the handler may kill or restart it.
    next->second.dueMs += next->second.periodMs;
    next->second.order = nextOrder_++;
    ++fired_[id];
    if (timerHandler_) {
      try {
        timerHandler_(id);
      } catch (...) {
      }
    }
  }
  nowMs_ = target;
}

int FakeEventLoop::run() {
  pump();
  return quitCalled_ ? exitCode_ : -1;
}

void FakeEventLoop::quit(int exitCode) {
  quitCalled_ = true;
  exitCode_ = exitCode;
  shutdown();
}

}  // namespace varnok::test
