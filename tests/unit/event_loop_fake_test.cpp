/*
 * Checks the fake event loop's own rules. Timers run on a virtual clock that advance() moves,
 * posted messages wait in a queue until pump() delivers them, and pumpUntil() waits in real time
 * for posts from another thread.
 */
#include "fakes/fake_event_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

using varnok::platform::Message;
using varnok::test::FakeEventLoop;

TEST(FakeEventLoop, TimersFireInTimeOrderAndMayKillOrRestartThemselves) {
  FakeEventLoop loop;
  std::vector<std::pair<std::int64_t, int>> ticks;
  loop.setTimerHandler([&](int id) {
    ticks.emplace_back(loop.now(), id);
    if (id == 3) loop.killTimer(3);       // one-shot
    if (id == 4) loop.setTimer(4, 100);   // restarted with a longer period
  });
  loop.setTimer(1, 30);
  loop.setTimer(2, 45);
  loop.setTimer(3, 60);
  loop.setTimer(4, 20);
  // Timer 4 fires at 20 and is restarted for 120, so it is not seen again in this step. At 60
  // timer 3 precedes timer 1, because its due time was set at 0 and that of timer 1 at 30.
  loop.advance(100);
  // Ties go to the timer whose due time was set first.
  const std::vector<std::pair<std::int64_t, int>> expected = {
      {20, 4}, {30, 1}, {45, 2}, {60, 3}, {60, 1}, {90, 2}, {90, 1}};
  EXPECT_EQ(ticks, expected);
  EXPECT_EQ(loop.now(), 100);
  EXPECT_FALSE(loop.timerActive(3));
  EXPECT_EQ(loop.timerPeriod(4), 100);
  loop.advance(20);  // 4 falls due again at 120
  EXPECT_EQ(loop.timerFired(4), 2);
}

TEST(FakeEventLoop, PostedMessagesWaitForPumpAndAreRefusedAfterShutdown) {
  FakeEventLoop loop;
  std::vector<unsigned> delivered;
  loop.setMessageHandler([&](Message& m) {
    delivered.push_back(m.id);
    if (m.id == 1) loop.post(Message{3, {}});  // posted while delivering
  });
  EXPECT_TRUE(loop.post(Message{1, std::string("a")}));
  EXPECT_TRUE(loop.post(Message{2, {}}));
  EXPECT_TRUE(delivered.empty());
  // Three, not two: message 3 is posted by the handler of message 1 and still goes out in the same
  // pump.
  EXPECT_EQ(loop.pump(), 3);
  EXPECT_EQ(delivered, (std::vector<unsigned>{1, 2, 3}));

  EXPECT_TRUE(loop.post(Message{4, std::string("queued, then dropped")}));
  loop.shutdown();
  EXPECT_FALSE(loop.post(Message{5, std::string("refused")}));
  EXPECT_EQ(loop.pump(), 0);
  EXPECT_EQ(loop.queued(), 0u);
}

TEST(FakeEventLoop, PumpUntilWaitsForWorkerPosts) {
  FakeEventLoop loop;
  // A plain int, so the handler has to run on the thread that calls pumpUntil and not on the
  // worker.
  int received = 0;
  loop.setMessageHandler([&](Message&) { ++received; });
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) loop.post(Message{7, i});
  });
  EXPECT_TRUE(loop.pumpUntil([&] { return received == 50; }, std::chrono::seconds(10)));
  worker.join();
  EXPECT_FALSE(loop.pumpUntil([&] { return received == 51; }, std::chrono::milliseconds(20)));
}
