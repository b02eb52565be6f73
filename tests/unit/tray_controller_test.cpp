// The tray icon's logic: hover text, menu, balloon limits and the balloon clicks.
#include "shell/tray_controller.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_main_window.h"
#include "fakes/fake_notifier.h"
#include "fakes/fake_tray.h"

namespace varnok::shell {
namespace {

using platform::Notifier;
using platform::Tray;

TEST(TrayTooltip, ShowsTheVersionsAndTheOpenClients) {
  struct Case {
    int gameVersion, clients;
    const char* expected;
  };
  // The version is a whole number of hundredths: 12345 reads 123.45 and 7 reads 0.07, with two
  // digits after the point. A version or client count of zero or below drops its part of the text,
  // and one client takes the singular.
  for (Case c : {Case{0, 0, "Varnok Launcher v2.7.9"}, Case{-5, -1, "Varnok Launcher v2.7.9"},
                 Case{12345, 0, "Varnok Launcher v2.7.9 · Client 123.45"},
                 Case{105, 1, "Varnok Launcher v2.7.9 · Client 1.05 · 1 client open"},
                 Case{7, 3, "Varnok Launcher v2.7.9 · Client 0.07 · 3 clients open"},
                 Case{0, 2, "Varnok Launcher v2.7.9 · 2 clients open"}})
    EXPECT_EQ(trayTooltip(c.gameVersion, c.clients), c.expected);
}

TEST(CutToCharacters, CountsCharactersAndNeverSplitsOne) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string expected;
  };
  std::string e = "\xC3\xA9";        // é, two bytes
  std::string dash = "\xE2\x80\x94";  // —, three bytes
  std::string dragon = "\xF0\x9F\x90\x89";  // four bytes
  // The limit counts code points, not bytes: "a" plus the dash is 2 characters but 4 bytes, and
  // both are kept whole.
  for (const Case& c : {Case{"abc", 3, "abc"}, Case{"abcd", 3, "abc"}, Case{e + e + e, 2, e + e},
                        Case{"a" + dash + "b", 2, "a" + dash}, Case{dragon + "x", 1, dragon}, Case{"", 0, ""},
                        Case{"x", 0, ""}})
    EXPECT_EQ(base::cutToCharacters(c.text, c.max), c.expected) << c.text;
}

class TrayControllerTest : public ::testing::Test {
 protected:
  MainWindowHooks hooks() {
    MainWindowHooks h;
    h.patchIdle = [] { return true; };
    h.startUpdateCheck = [this] { ++updateChecks; };
    // This hook uses tray, which is declared after window and does not exist yet when the hooks
    // are built. That works because the hook runs only on exit, long after both are constructed.
    h.beforeExit = [this] { tray.removeIcon(); };
    h.afterExit = [this] { ++loopsEnded; };
    return h;
  }

  int updateChecks = 0;
  int loopsEnded = 0;
  test::FakeMainWindow fakeWindow;
  test::FakeTray fakeTray;
  test::FakeNotifier notifier;
  MainWindowController window{fakeWindow, hooks()};
  TrayController tray{fakeTray, notifier, window};
};

TEST_F(TrayControllerTest, TheIconComesOnceAndTheTooltipFollowsOnlyWhileItExists) {
  tray.refreshTooltip(100, 1);
  EXPECT_TRUE(fakeTray.tooltips.empty());
  ASSERT_TRUE(tray.addIcon());
  // A second call succeeds without adding another icon, as the single add below shows.
  ASSERT_TRUE(tray.addIcon());
  EXPECT_EQ(fakeTray.adds, 1);
  tray.refreshTooltip(100, 1);
  // The plain product name is set by addIcon() itself. The refresh made before the icon existed
  // was dropped and not kept for later.
  EXPECT_EQ(fakeTray.tooltips, (std::vector<std::string>{"Varnok Launcher",
                                                          "Varnok Launcher v2.7.9 · Client 1.00 · 1 client open"}));
}

TEST_F(TrayControllerTest, MenuItemsOpenTheLauncherWithTheUpdateCheckAndExit) {
  tray.addIcon();
  fakeTray.fire(Tray::Event::OpenLauncher);
  EXPECT_TRUE(fakeWindow.visible);
  EXPECT_EQ(updateChecks, 1);

  // Exit passes from the tray to the window controller, which destroys the window and runs both
  // exit hooks: beforeExit removes the icon and afterExit counts the ended loop.
  fakeTray.fire(Tray::Event::Exit);
  EXPECT_EQ(fakeWindow.destroys, 1);
  EXPECT_EQ(loopsEnded, 1);
  EXPECT_FALSE(fakeTray.present);
  EXPECT_FALSE(tray.iconAdded());
}

TEST_F(TrayControllerTest, BalloonsPutTheIconUpAndAreCutToTheirLimits) {
  std::string longTitle(70, 'T');
  // The text limit is 255 characters. The dash is number 255 and stays whole, though the result
  // has 257 bytes; "tail" is cut. The title stops at 63 characters.
  std::string longText = std::string(254, 'x') + "\xE2\x80\x94" + "tail";
  tray.showBalloon(longTitle, longText);
  EXPECT_TRUE(fakeTray.present);
  ASSERT_EQ(notifier.shown.size(), 1u);
  EXPECT_EQ(notifier.shown[0].title, std::string(63, 'T'));
  EXPECT_EQ(notifier.shown[0].text, std::string(254, 'x') + "\xE2\x80\x94");

  // Without a tray host the balloon is still tried.
  test::FakeTray noHost;
  // Makes adding the icon fail.
  noHost.addResult = false;
  test::FakeNotifier n;
  TrayController orphan(noHost, n, window);
  orphan.showBalloon("a", "b");
  EXPECT_EQ(n.shown.size(), 1u);
}

TEST_F(TrayControllerTest, ClickingTheReminderBalloonRestoresAMinimisedWindowOnce) {
  window.show(false);
  fakeWindow.minimize();
  tray.showReminderBalloon("Your daily gift is ready", "Log in");
  // The flag ties the next click to the reminder. A click uses it up, so the second click below
  // finds nothing to open.
  EXPECT_TRUE(tray.reminderBalloonPending());

  notifier.fire(Notifier::Event::Clicked);
  EXPECT_EQ(fakeWindow.restores, 1);
  EXPECT_FALSE(fakeWindow.minimized);
  EXPECT_TRUE(fakeWindow.visible);
  // One check in total for show(false) and the click together.
  EXPECT_EQ(updateChecks, 1);
  EXPECT_FALSE(tray.reminderBalloonPending());

  // A second click on the same balloon leads nowhere.
  fakeWindow.hide();
  notifier.fire(Notifier::Event::Clicked);
  EXPECT_FALSE(fakeWindow.visible);
}

TEST_F(TrayControllerTest, OtherBalloonsOpenNothingUnlessACrashResumeWaits) {
  tray.showReminderBalloon("reminder", "text");
  tray.showBalloon("Varnok Launcher", "Minimized to the tray — right-click the icon to exit.");
  // A newer balloon takes the reminder's place and clears its flag, so a click on it cannot open
  // the launcher by mistake.
  EXPECT_FALSE(tray.reminderBalloonPending());
  notifier.fire(Notifier::Event::Clicked);
  EXPECT_FALSE(fakeWindow.visible);

  bool crashPending = true;
  // The pending state comes through a callback. While it answers true, a click opens the window
  // even though no reminder is waiting.
  tray.setCrashResumePending([&] { return crashPending; });
  notifier.fire(Notifier::Event::Clicked);
  EXPECT_TRUE(fakeWindow.visible);
}

TEST_F(TrayControllerTest, OnlyBalloonsWhoseClickOpensTheLauncherOfferIt) {
  bool crashPending = false;
  tray.setCrashResumePending([&] { return crashPending; });
  tray.showBalloon("Maintenance started", "The servers are being updated.");
  tray.showReminderBalloon("Your daily gift is ready", "Log in");
  crashPending = true;
  tray.showBalloon("A Varnok window crashed", "Open the launcher to restart it and log back in.");
  ASSERT_EQ(notifier.shown.size(), 3u);
  EXPECT_FALSE(notifier.shown[0].opensLauncher) << "news: a click leads nowhere";
  EXPECT_TRUE(notifier.shown[1].opensLauncher) << "the play reminder";
  EXPECT_TRUE(notifier.shown[2].opensLauncher) << "shown while a crash resume waits";
}

TEST_F(TrayControllerTest, TheReminderBalloonTimingOutClearsTheFlag) {
  tray.showReminderBalloon("reminder", "text");
  notifier.fire(Notifier::Event::Expired);
  EXPECT_FALSE(tray.reminderBalloonPending());
  // A click that arrives after the expiry must neither show the window nor start an update check.
  notifier.fire(Notifier::Event::Clicked);
  EXPECT_FALSE(fakeWindow.visible);
  EXPECT_EQ(updateChecks, 0);
}

}  // namespace
}  // namespace varnok::shell
