#include "app.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "fakes/fake_event_loop.h"
#include "fakes/fake_system.h"
#include "shell/messages.h"

using varnok::App;
using varnok::platform::Message;
using varnok::test::FakeEventLoop;
using varnok::test::FakeSystem;

namespace {

struct AppFixture : ::testing::Test {
  FakeEventLoop loop;
  FakeSystem system;
  varnok::platform::Platform platform;
  AppFixture() {
    platform.loop = &loop;
    platform.system = &system;
  }
};

}  // namespace

TEST_F(AppFixture, StartSetsTheSixTimersAndTheCleanupTimerFiresOnce) {
  App app(platform, "");
  ASSERT_TRUE(app.start());
  const std::map<int, int> periods = {{1, 250}, {2, 60'000}, {3, 300'000}, {4, 1'000}, {5, 15'000}, {6, 300'000}};
  for (auto [id, period] : periods) EXPECT_EQ(loop.timerPeriod(id), period) << "timer " << id;

  loop.advance(60'000);
  EXPECT_EQ(loop.timerFired(5), 1);
  EXPECT_FALSE(loop.timerActive(5));
  EXPECT_EQ(loop.timerFired(1), 240);
  EXPECT_EQ(loop.timerFired(4), 60);
  EXPECT_EQ(loop.timerFired(2), 1);
  EXPECT_TRUE(loop.timerActive(6));
}

TEST_F(AppFixture, ExitStopsThePeriodicTimersAndEndsTheRunWithZero) {
  App app(platform, "-tray");
  // A posted message stands in for the tray menu's "Exit".
  app.switchboard().on(varnok::WM_APP_TRAY, [&](Message&) { app.exit(); });
  ASSERT_TRUE(loop.post(Message{varnok::WM_APP_TRAY, 1, 0x205, std::nullopt}));
  EXPECT_EQ(app.run(), 0);
  EXPECT_TRUE(loop.quitCalled());
  for (int id : {1, 2, 3, 4}) EXPECT_FALSE(loop.timerActive(id)) << "timer " << id;
  EXPECT_FALSE(loop.post(Message{varnok::WM_APP_TOAST, 0, 0, std::string("too late")}));
}

TEST_F(AppFixture, DestroyedAppLeavesNoTimerOrHandlerBehind) {
  {
    App app(platform, "");
    ASSERT_TRUE(app.start());
  }
  for (int id = 1; id <= 6; ++id) EXPECT_FALSE(loop.timerActive(id)) << "timer " << id;
  loop.advance(600'000);  // would call into the destroyed App
  EXPECT_TRUE(loop.post(Message{varnok::WM_APP_PATCH_STATE, 0, 0, std::nullopt}));
  EXPECT_EQ(loop.pump(), 1);
}

TEST_F(AppFixture, SimpleModeFollowsTheSwitch) {
  App plain(platform, "-tray");
  plain.start();
  EXPECT_FALSE(plain.simpleMode);
  App simple(platform, "-tray -simple");
  simple.start();
  EXPECT_TRUE(simple.simpleMode);
  EXPECT_EQ(simple.windowWidth, 1280);
  EXPECT_EQ(simple.windowHeight, 800);
}
