#include "base/workers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>

namespace varnok::base {
namespace {

using namespace std::chrono_literals;

// A job that runs until it is cancelled: stopAll cancels it and returns only once it has ended,
// so nothing it touches may go away while it runs.
TEST(Workers, StopAllCancelsAndJoinsEveryJobThenRefusesNewOnes) {
  std::atomic<int> ended{0};
  {
    Workers workers;
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(workers.start([&](const CancelToken& cancel) {
        while (!cancel.cancelled()) std::this_thread::sleep_for(1ms);
        ended.fetch_add(1);
      }));
    }
    EXPECT_EQ(workers.active(), 3u);
    workers.stopAll();
    EXPECT_EQ(ended.load(), 3);
    EXPECT_EQ(workers.active(), 0u);
    bool ran = false;
    EXPECT_FALSE(workers.start([&](const CancelToken&) { ran = true; }));
    EXPECT_FALSE(ran);
  }
  EXPECT_EQ(ended.load(), 3);
}

// Each job has a token of its own: cancelling one leaves the others running.
TEST(Workers, JobsAreCancelledOnTheirOwn) {
  Workers workers;
  std::mutex mutex;
  std::condition_variable changed;
  const CancelToken* first = nullptr;
  bool secondCancelled = false;
  ASSERT_TRUE(workers.start([&](const CancelToken& cancel) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      first = &cancel;
    }
    changed.notify_all();
    while (!cancel.cancelled()) std::this_thread::sleep_for(1ms);
  }));
  ASSERT_TRUE(workers.start([&](const CancelToken& cancel) {
    std::this_thread::sleep_for(20ms);
    std::lock_guard<std::mutex> lock(mutex);
    secondCancelled = cancel.cancelled();
  }));
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return first != nullptr; }));
  }
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (workers.active() > 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(workers.active(), 1u);
  EXPECT_FALSE(secondCancelled);
  first->cancel();
  deadline = std::chrono::steady_clock::now() + 10s;
  while (workers.active() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(workers.active(), 0u);
}

}  // namespace
}  // namespace varnok::base
