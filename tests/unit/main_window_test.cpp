// The main window's logic: show with the update check, close to the tray with its one-time
// hint, the exit path and toasts.
#include "shell/window_controller.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fakes/fake_main_window.h"

namespace varnok::shell {
namespace {

using test::FakeMainWindow;

// Stands in for the rest of the launcher: two flags answer the controller's questions, and the
// other members log what it asks for. The defaults, idle with no client open, are the state in
// which an update check may start.
struct Recorder {
  bool idle = true;
  bool clientOpen = false;
  int updateChecks = 0;
  std::vector<bool> pageVisibility;
  std::vector<std::pair<std::string, std::string>> balloons;
  std::vector<std::pair<std::string, nlohmann::json>> pageCalls;
  std::vector<std::string> exitSteps;

  // The lambdas hold pointers to this recorder and the window, so both must outlive the
  // controller. Each test therefore declares the controller last. The flags are read when a hook
  // runs, not when it is built.
  MainWindowHooks hooks(FakeMainWindow& window) {
    MainWindowHooks h;
    h.patchIdle = [this] { return idle; };
    h.anyClientRunning = [this] { return clientOpen; };
    h.startUpdateCheck = [this] { ++updateChecks; };
    h.pageVisible = [this](bool visible) { pageVisibility.push_back(visible); };
    h.showBalloon = [this](const std::string& t, const std::string& x) { balloons.emplace_back(t, x); };
    h.callPage = [this](const std::string& name, const nlohmann::json& v) { pageCalls.emplace_back(name, v); };
    // The number of destroys so far tells at which point of the exit the hook ran, so the log
    // shows the order relative to the window and not just between the two hooks.
    h.beforeExit = [this, &window] {
      exitSteps.push_back(window.destroys ? "before, after the window" : "before the window");
    };
    h.afterExit = [this, &window] { exitSteps.push_back(window.destroys ? "after the window" : "too early"); };
    return h;
  }
};

TEST(MainWindow, ClosingHidesToTheTrayWithTheHintOnlyTheFirstTime) {
  FakeMainWindow window;
  Recorder rec;
  MainWindowController controller(window, rec.hooks(window));
  controller.show(false);

  window.requestClose();  // the session's close goes through the same path
  EXPECT_FALSE(window.visible);
  EXPECT_EQ(window.destroys, 0);
  // Stops the test here if no balloon came, since indexing an empty vector below would be
  // undefined.
  ASSERT_EQ(rec.balloons.size(), 1u);
  EXPECT_EQ(rec.balloons[0].first, "Varnok Launcher");
  EXPECT_EQ(rec.balloons[0].second, "Minimized to the tray — right-click the icon to exit.");

  controller.show(false);
  controller.close();
  EXPECT_FALSE(window.visible);
  EXPECT_EQ(rec.balloons.size(), 1u);
  // Each show reports true and each close false, so the second close still hid the page although
  // it gave no hint.
  EXPECT_EQ(rec.pageVisibility, (std::vector<bool>{true, false, true, false}));
}

TEST(MainWindow, TheHintWhilePlayingSaysTheLauncherComesBack) {
  FakeMainWindow window;
  Recorder rec;
  rec.clientOpen = true;
  // A new controller gives its own first hint, even when closed without having been shown.
  MainWindowController controller(window, rec.hooks(window));
  controller.close();
  ASSERT_EQ(rec.balloons.size(), 1u);
  EXPECT_EQ(rec.balloons[0].second, "Still here — the launcher comes back when the game closes.");
}

TEST(MainWindow, ShowChecksForUpdatesOnlyWhenAskedIdleAndNotPlaying) {
  struct Case {
    bool check, idle, clientOpen;
    int expectedChecks;
  };
  // The first row meets all three conditions and expects one check; each other row breaks exactly
  // one of them and expects none. The window must become visible in every row.
  for (Case c : {Case{true, true, false, 1}, Case{false, true, false, 0}, Case{true, false, false, 0},
                 Case{true, true, true, 0}}) {
    FakeMainWindow window;
    Recorder rec;
    rec.idle = c.idle;
    rec.clientOpen = c.clientOpen;
    MainWindowController controller(window, rec.hooks(window));
    controller.show(c.check);
    EXPECT_TRUE(window.visible);
    EXPECT_EQ(rec.updateChecks, c.expectedChecks) << c.check << c.idle << c.clientOpen;
  }
}

TEST(MainWindow, MinimisingHidesThePageAndRestoringAHiddenWindowKeepsItHidden) {
  FakeMainWindow window;
  Recorder rec;
  MainWindowController controller(window, rec.hooks(window));
  controller.show(false);
  controller.minimize();
  EXPECT_TRUE(window.minimized);
  controller.restoreIfMinimized();
  EXPECT_EQ(rec.pageVisibility, (std::vector<bool>{true, false, true}));

  controller.close();
  // Set by hand to get a window that is hidden and minimised at once.
  window.minimized = true;  // minimised before it was hidden
  controller.restoreIfMinimized();
  // The last report is still the false from closing: restoring a hidden window must not tell the
  // page that it is visible.
  EXPECT_EQ(rec.pageVisibility.back(), false);
  controller.restoreIfMinimized();  // not minimised any more: nothing to do
  // One restore came from the visible window and one from the hidden one; the third call added
  // none.
  EXPECT_EQ(window.restores, 2);
}

TEST(MainWindow, ExitCleansUpDestroysTheWindowThenEndsTheLoopOnce) {
  FakeMainWindow window;
  Recorder rec;
  MainWindowController controller(window, rec.hooks(window));
  controller.exit();
  controller.exit();
  // Two entries after two calls show that the second exit ran neither hook again.
  EXPECT_EQ(rec.exitSteps, (std::vector<std::string>{"before the window", "after the window"}));
  EXPECT_EQ(window.destroys, 1);

  // Nothing brings a destroyed window back.
  controller.show(true);
  window.requestClose();
  EXPECT_EQ(window.shows, 0);
  // The recorder's defaults would allow a check, so zero here means that show(true) stopped before
  // asking for one.
  EXPECT_EQ(rec.updateChecks, 0);
  EXPECT_TRUE(rec.balloons.empty());
}

TEST(MainWindow, InSimpleModeClosingExitsWithoutAHint) {
  FakeMainWindow window;
  Recorder rec;
  MainWindowController controller(window, rec.hooks(window), /*simpleMode=*/true);
  // Starts out minimised, so show has to restore the window as well, which the count of 1
  // confirms.
  window.minimized = true;
  controller.show(false);
  EXPECT_EQ(window.restores, 1);
  controller.close();
  EXPECT_TRUE(controller.exited());
  EXPECT_EQ(window.destroys, 1);
  EXPECT_TRUE(rec.balloons.empty());
}

TEST(MainWindow, ToastMessagesBecomePageCallsAndOnesWithoutTextAreIgnored) {
  FakeMainWindow window;
  Recorder rec;
  MainWindowController controller(window, rec.hooks(window));
  controller.onToast(core::events::Toast{});
  controller.onToast(core::events::Toast{"Opened in your browser - you are signed in there."});
  ASSERT_EQ(rec.pageCalls.size(), 1u);
  EXPECT_EQ(rec.pageCalls[0].first, "toast");
  EXPECT_EQ(rec.pageCalls[0].second, nlohmann::json("Opened in your browser - you are signed in there."));
}

}  // namespace
}  // namespace varnok::shell
