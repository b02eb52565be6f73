/*
 * Runs the GLib event loop on a private GMainContext and checks posting from other threads,
 * throwing handlers, quitting and timers. Handlers are set before run(), which blocks until one of
 * them calls quit, and the code given to quit comes back from run(). The tests use distinct codes
 * to tell how a loop ended. Handlers write to plain local variables without locks, which holds
 * only because they run on the thread that called run().
 */
#include "platform/linux/glib_event_loop.h"

#include <gtest/gtest.h>

#include <any>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using varnok::platform::Message;
using varnok::platform::linux_layer::GlibEventLoop;

namespace {

// Each test runs its loop on a context of its own.
struct GlibLoopFixture : ::testing::Test {
  // The fixture outlives the test body, so each loop is destroyed before its context is released.
  GMainContext* context = g_main_context_new();
  ~GlibLoopFixture() override { g_main_context_unref(context); }
};

constexpr int kWatchdogTimer = 99;

// Ends a hung run with a code no test expects.
void armWatchdog(GlibEventLoop& loop, std::map<int, int>* ticks = nullptr) {
  // After 20 seconds run() returns 99, so a lost message shows as a failed check instead of a
  // stuck run.
  loop.setTimer(kWatchdogTimer, 20'000);
  loop.setTimerHandler([&loop, ticks](int id) {
    if (id == kWatchdogTimer) loop.quit(99);
    if (ticks) ++(*ticks)[id];
  });
}

}  // namespace

TEST_F(GlibLoopFixture, MessagesFromManyThreadsArriveOnceInOrderOnTheLoopThread) {
  GlibEventLoop loop(context);
  armWatchdog(loop);
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  const std::thread::id uiThread = std::this_thread::get_id();
  std::vector<std::vector<std::uintptr_t>> seen(kThreads);
  int total = 0;
  bool offThread = false;
  loop.setMessageHandler([&](Message& m) {
    offThread |= std::this_thread::get_id() != uiThread;
    // The pointer form of any_cast gives null for another type instead of throwing.
    auto* sent = std::any_cast<std::pair<std::string, std::uintptr_t>>(&m.payload);
    if (m.id < kThreads && sent && sent->first == "from " + std::to_string(m.id)) seen[m.id].push_back(sent->second);
    // Counts mismatched messages too, so the loop still ends after 4 × 500 = 2000 and the fault
    // shows as a short list in seen.
    if (++total == kThreads * kPerThread) loop.quit(0);
  });
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < kThreads; ++t)
    workers.emplace_back([&loop, t] {
      for (std::uintptr_t i = 0; i < kPerThread; ++i)
        EXPECT_TRUE(loop.post(Message{t, std::make_pair("from " + std::to_string(t), i)}));
    });
  // The workers post before and during the run; joining them first would test only a queue filled
  // in advance.
  EXPECT_EQ(loop.run(), 0);
  for (auto& w : workers) w.join();
  EXPECT_FALSE(offThread);
  EXPECT_EQ(total, kThreads * kPerThread);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPerThread)) << "thread " << t;
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], static_cast<std::uintptr_t>(i)) << "thread " << t;
  }
}

TEST_F(GlibLoopFixture, ThrowingHandlerDoesNotStopTheLoop) {
  GlibEventLoop loop(context);
  armWatchdog(loop);
  std::vector<unsigned> handled;
  loop.setMessageHandler([&](Message& m) {
    handled.push_back(m.id);
    if (m.id == 1) throw std::runtime_error("handler failed");
    if (m.id == 3) loop.quit(7);
  });
  ASSERT_TRUE(loop.post(Message{1, std::string("owned by the failed message")}));
  ASSERT_TRUE(loop.post(Message{2, {}}));
  ASSERT_TRUE(loop.post(Message{3, {}}));
  // 7 comes from message 3, so it proves that the loop outlived the exception from message 1.
  EXPECT_EQ(loop.run(), 7);
  EXPECT_EQ(handled, (std::vector<unsigned>{1, 2, 3}));
}

TEST_F(GlibLoopFixture, AfterQuitPostsAreRefusedAndQueuedMessagesDropped) {
  int handled = 0;
  {
    GlibEventLoop loop(context);
    loop.setMessageHandler([&](Message&) { ++handled; });
    ASSERT_TRUE(loop.post(Message{1, std::string("queued before quit")}));
    loop.quit(3);  // before run(): run returns at once
    EXPECT_EQ(loop.run(), 3);
    EXPECT_FALSE(loop.post(Message{2, std::string("refused after quit")}));
    // Turns the context once more, so that a source left behind by quit would deliver message 1
    // and be counted.
    g_main_context_iteration(context, FALSE);
  }
  EXPECT_EQ(handled, 0);
  {
    // Destroyed with messages still queued.
    GlibEventLoop loop(context);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(loop.post(Message{1, std::string(100, 'x')}));
  }
  // Runs whatever is still pending on the context now that the loop is gone; nothing may reach
  // back into it.
  while (g_main_context_iteration(context, FALSE)) {
  }
}

TEST_F(GlibLoopFixture, TimersTickWithTheirPeriodAndCanBeKilledOrRestarted) {
  GlibEventLoop loop(context);
  std::map<int, int> ticks;
  loop.setTimerHandler([&](int id) {
    ++ticks[id];
    if (id == 1) throw std::runtime_error("a failing tick");  // the timer keeps going
    // Kills the timer from inside its own tick; at 15 ms it could otherwise tick about 20 times
    // before the end.
    if (id == 5) loop.killTimer(5);
    if (id == 6) loop.quit(0);
  });
  loop.setTimer(1, 20);
  loop.setTimer(2, 60'000);
  loop.setTimer(2, 30);  // restarted with the short period
  loop.setTimer(5, 15);
  // Ends the run after 300 ms, which gives the limits below: 300 / 20 = 15 and 300 / 30 = 10. Had
  // timer 2 kept its first period, it would not tick at all.
  loop.setTimer(6, 300);
  EXPECT_EQ(loop.run(), 0);
  // Nominally 15 and 10 ticks; a busy machine may deliver fewer, never more.
  EXPECT_GE(ticks[1], 3);
  EXPECT_LE(ticks[1], 15);
  EXPECT_GE(ticks[2], 2);
  EXPECT_LE(ticks[2], 10);
  EXPECT_EQ(ticks[5], 1);
  EXPECT_EQ(ticks[6], 1);
}
