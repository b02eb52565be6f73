#include "app.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/ini_file.h"
#include "base/process_values.h"
#include "core/ui_events.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_dialogs.h"
#include "fakes/fake_event_loop.h"
#include "fakes/fake_machine.h"
#include "fakes/fake_main_window.h"
#include "fakes/fake_notifier.h"
#include "fakes/fake_page_view.h"
#include "fakes/fake_processes.h"
#include "fakes/fake_resources.h"
#include "fakes/fake_secret_store.h"
#include "fakes/fake_site_pane.h"
#include "fakes/fake_system.h"
#include "fakes/fake_tray.h"
#include "fakes/fake_web_engine.h"
#include "support/temp_dir.h"

using varnok::App;
using varnok::platform::Message;
using varnok::test::FakeEventLoop;
using varnok::test::FakeMainWindow;
using varnok::test::FakeNotifier;
using varnok::test::FakePageView;
using varnok::test::FakeTray;
using varnok::test::FakeResources;
using varnok::test::FakeSecretStore;
using varnok::test::FakeSystem;
using varnok::test::TempDir;

namespace {

// The machine without a client scan: a test that needs one gives it.
struct AppFixture : ::testing::Test, varnok::test::FakeMachine {
  AppFixture() { platform.processes = nullptr; }
  std::string dataDir() const { return system.folderValues.dataHome + "/VarnokLauncher"; }
};

}  // namespace

TEST_F(AppFixture, StartSetsEachModulesTimersAndTheCleanupTimerFiresOnce) {
  varnok::test::FakeProcesses processes;
  platform.processes = &processes;
  App app(platform, "");
  ASSERT_TRUE(app.start());
  page.post(R"({"cmd":"uiReady","payload":{}})");  // shown: the leftover pass may run
  const std::map<std::string, int> periods = {{"updates.progress", 250},    {"feeds.pass", 60'000},
                                              {"updates.check", 300'000},   {"clients.scan", 1'000},
                                              {"selfupdate.leftovers", 15'000}, {"telemetry.ping", 300'000},
                                              {"shell.playReminder", 60'000}};
  std::set<int> ids;
  for (const auto& [name, period] : periods) {
    EXPECT_EQ(loop.timerPeriod(app.timerId(name)), period) << "timer " << name;
    ids.insert(app.timerId(name));
  }
  EXPECT_EQ(ids.size(), periods.size()) << "each timer an id of its own";

  loop.advance(60'000);
  EXPECT_EQ(loop.timerFired(app.timerId("selfupdate.leftovers")), 1);
  EXPECT_FALSE(loop.timerActive(app.timerId("selfupdate.leftovers")));
  EXPECT_EQ(loop.timerFired(app.timerId("updates.progress")), 240);
  EXPECT_EQ(loop.timerFired(app.timerId("clients.scan")), 60);
  EXPECT_EQ(loop.timerFired(app.timerId("feeds.pass")), 1);
  EXPECT_EQ(loop.timerFired(app.timerId("shell.playReminder")), 1);
  EXPECT_TRUE(loop.timerActive(app.timerId("telemetry.ping")));
}

TEST_F(AppFixture, TrayExitRemovesTheIconDestroysTheWindowAndEndsTheRunWithZero) {
  App app(platform, "-tray");
  // The tray menu's "Exit", chosen once the loop runs.
  bool sawIcon = false, sawWindow = true;
  app.switchboard().on(varnok::core::events::SimpleRefresh::kId, [&](Message&) {
    sawIcon = tray.present;
    sawWindow = window.visible;
    tray.fire(varnok::platform::Tray::Event::Exit);
  });
  ASSERT_TRUE(loop.post(Message{varnok::core::events::SimpleRefresh::kId, {}}));
  EXPECT_EQ(app.run(), 0);
  EXPECT_TRUE(sawIcon);
  EXPECT_FALSE(sawWindow);  // "-tray": only the icon shows
  EXPECT_TRUE(loop.quitCalled());
  EXPECT_FALSE(tray.present);
  EXPECT_EQ(window.destroys, 1);
  for (const char* name : {"updates.progress", "feeds.pass", "updates.check", "shell.playReminder"}) {
    ASSERT_NE(app.timerId(name), 0) << name;
    EXPECT_FALSE(loop.timerActive(app.timerId(name))) << "timer " << name;
  }
  EXPECT_FALSE(loop.post(varnok::core::events::message(varnok::core::events::Toast{"too late"})));
}

// The page is told it is not seen whenever the window is not: closed to the tray, minimised.
TEST_F(AppFixture, ThePageIsHiddenWithItsWindow) {
  App app(platform, "");
  ASSERT_TRUE(app.start());
  // Drops what start() reported, so that only the four steps below are counted.
  page.visibility.clear();
  // Closing hides the window (false), showing brings it back (true), then minimise and restore
  // give false and true.
  window.requestClose();
  app.window()->show(false);
  window.minimize();
  window.restore();
  EXPECT_EQ(page.visibility, (std::vector<bool>{false, true, false, true}));
}

// The tray's menu and the balloon's click action speak the launcher's language.
TEST_F(AppFixture, TrayLabelsComeInTheLaunchersLanguage) {
  // Set before start(), which hands the labels to the tray and the notifier.
  system.localeValue = "de_DE.UTF-8";
  App app(platform, "");
  ASSERT_TRUE(app.start());
  EXPECT_EQ(tray.labels, (std::pair<std::string, std::string>{"Launcher öffnen", "Beenden"}));
  EXPECT_EQ(notifier.actionLabel, "Launcher öffnen");
}

TEST_F(AppFixture, WithoutAWindowTheLauncherCannotStart) {
  platform.window = nullptr;
  App app(platform, "");
  EXPECT_EQ(app.run(), 1);
}

// The web engine is looked for before any window shows; a page host that cannot be made, or a
// page whose web process keeps dying before it is ready, is explained and ends the run with 1.
struct EngineAppFixture : AppFixture {
  varnok::test::FakeWebEngine engine;
  varnok::test::FakeDialogs dialogs;
  varnok::test::FakeDesktop desktop;
  EngineAppFixture() {
    // Without a ready page view the App has to get one from the engine, which hands out the same
    // page fake, so tests can still inspect it.
    platform.pageView = nullptr;
    engine.view = &page;
    platform.webEngine = &engine;
    platform.dialogs = &dialogs;
    platform.desktop = &desktop;
    platform.pumpEvents = [](int) {};
  }
};

TEST_F(EngineAppFixture, MissingEngineAsksThenExplainsAndNoWindowShows) {
  engine.present = false;
  // The user declines the question, so the run ends with the explanation.
  dialogs.answerYes = false;
  App app(platform, "");
  EXPECT_EQ(app.run(), 1);
  ASSERT_EQ(dialogs.boxes.size(), 2u);  // the question, then the explanation
  EXPECT_EQ(dialogs.boxes[1].icon, varnok::platform::Dialogs::Icon::Warning);
  EXPECT_EQ(window.shows, 0);
  EXPECT_EQ(engine.hostCreations, 0);
}

TEST_F(EngineAppFixture, SimpleModeNeverLooksForTheEngine) {
  engine.present = false;
  App app(platform, "-simple");
  ASSERT_TRUE(app.start());
  // No check at all is allowed here, not just a check whose result is ignored; the engine is
  // marked missing and start() still succeeds.
  EXPECT_EQ(engine.checks, 0);
  EXPECT_EQ(engine.hostCreations, 0);
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(EngineAppFixture, PageHostThatCannotBeMadeIsExplainedOverTheWindow) {
  // The engine is found but its host fails, so there is one explanation and no question before it.
  engine.hostResult = false;
  App app(platform, "");
  EXPECT_EQ(app.run(), 1);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].icon, varnok::platform::Dialogs::Icon::Warning);
  EXPECT_EQ(window.shows, 1) << "the explanation comes with the window shown";
}

TEST_F(EngineAppFixture, WebProcessDyingThreeTimesBeforeTheFirstReadyEndsTheRun) {
  App app(platform, "");
  ASSERT_TRUE(app.start());
  // The App must have set this callback; calling an empty one would throw.
  ASSERT_TRUE(page.processEnded);
  // The page may load by navigation or from a served folder, so both are counted together.
  const std::size_t loads = page.navigations.size() + page.servedFolders.size();
  page.processEnded();
  page.processEnded();
  loop.pump();
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_GT(page.navigations.size() + page.servedFolders.size(), loads) << "the page loads again";
  // Two deaths only reload the page. The third one before uiReady shows the box and quits with 1.
  page.processEnded();
  loop.pump();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_TRUE(loop.quitCalled());
  EXPECT_EQ(loop.exitCode(), 1);
}

// A page loaded afresh knows nothing of the site pane: the pane over the old page goes, and one
// the old page had stood down is not kept down for the new one.
TEST_F(AppFixture, APageLoadedAfreshStartsWithoutThePane) {
  varnok::test::FakeSitePane pane;
  platform.sitePane = &pane;
  App app(platform, "");
  ASSERT_TRUE(app.start());
  page.post(R"({"cmd":"uiReady","payload":{}})");
  auto openPage = [&] {
    const varnok::core::events::OpenEmbedded message{"https://varnok.example/launcher/session/n?to=vote", "vote", false};
    ASSERT_TRUE(loop.post(varnok::core::events::message(message)));
    loop.pump();
  };
  openPage();
  ASSERT_EQ(pane.visible, true);

  page.processEnded();  // the page loads again
  EXPECT_EQ(pane.visible, false);
  EXPECT_EQ(pane.navigated.back(), "about:blank");

  page.post(R"({"cmd":"uiReady","payload":{}})");
  openPage();
  page.post(R"({"cmd":"paneSuppress","payload":{"suppressed":true}})");
  EXPECT_EQ(pane.visible, false);
  page.post(R"({"cmd":"uiReady","payload":{}})");  // reloaded with its dialog open
  openPage();
  EXPECT_EQ(pane.visible, true);
}

// The launcher set aside by the self-update that started this one waits until this one's page
// is up: its removal is what tells the old launcher it may end.
TEST_F(AppFixture, TheSetAsideLauncherGoesOnceThePageIsUp) {
  varnok::test::FakeProcesses processes;
  platform.processes = &processes;
  const std::string backup = root.path() + "/launcher/old_launcher.bak";
  ASSERT_TRUE(varnok::base::files::writeFileAtomic(backup, "build 279"));
  App app(platform, "-ignoreinstances");
  ASSERT_TRUE(app.start());
  loop.advance(20'000);
  EXPECT_TRUE(varnok::base::files::fileExists(backup));
  page.post(R"({"cmd":"uiReady","payload":{}})");
  EXPECT_FALSE(varnok::base::files::fileExists(backup));
}

TEST_F(EngineAppFixture, AfterTheFirstReadyADeadWebProcessOnlyReloads) {
  App app(platform, "");
  ASSERT_TRUE(app.start());
  page.post(R"({"cmd":"uiReady","payload":{}})");
  // Five deaths are more than the three that end a run before the first uiReady.
  for (int i = 0; i < 5; ++i) page.processEnded();
  loop.pump();
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_FALSE(loop.quitCalled());
}

TEST_F(AppFixture, PageBootPushesTheStateAndAnOutsideLauncherShowsTheInstallScreen) {
  resources.files["ui/launcher.html"] = "<!doctype html>";
  App app(platform, "");
  ASSERT_TRUE(app.start());
  EXPECT_TRUE(window.visible);
  ASSERT_FALSE(page.navigations.empty());
  EXPECT_EQ(page.navigations.back(), "varnok://launcher.varnok/launcher.html");

  page.post(R"({"cmd":"uiReady"})");
  // Joined into one text, so the checks depend neither on the order of the scripts nor on how many
  // there are.
  std::string all;
  for (const auto& s : page.scripts) all += s + "\n";
  EXPECT_NE(all.find("LauncherUI.setEmbedding(true)"), std::string::npos) << all;
  EXPECT_NE(all.find("LauncherUI.setLanguage(\"en\")"), std::string::npos) << all;
  EXPECT_NE(all.find("LauncherUI.askUsage({})"), std::string::npos) << all;
  // The launcher does not run from an install and the game folder holds none.
  EXPECT_NE(all.find(R"("state":"install")"), std::string::npos) << all;
  // Showing the install screen must not start the installation by itself.
  EXPECT_FALSE(app.patchSession()->isRunning());
}

TEST_F(AppFixture, DestroyedAppLeavesNoTimerOrHandlerBehind) {
  {
    App app(platform, "");
    ASSERT_TRUE(app.start());
  }
  for (const auto& call : loop.timerCalls()) EXPECT_FALSE(loop.timerActive(call.id)) << "timer " << call.id;
  loop.advance(600'000);  // would call into the destroyed App
  EXPECT_TRUE(loop.post(Message{varnok::core::events::PatchState::kId, {}}));
  EXPECT_EQ(loop.pump(), 1);
}

TEST_F(AppFixture, SimpleModeFollowsTheSwitch) {
  // Both command lines carry "-tray", so the difference can only come from "-simple".
  App plain(platform, "-tray");
  plain.start();
  EXPECT_FALSE(plain.simpleMode());
  App simple(platform, "-tray -simple");
  simple.start();
  EXPECT_TRUE(simple.simpleMode());
}

TEST_F(AppFixture, StartLoadsTheSettingsAndWritesThePageFiles) {
  // This is dataDir() seen from the root folder. The file has to exist before start() and has no
  // installId, so one must be generated.
  root.write("home/.local/share/VarnokLauncher/settings.ini",
             "[launcher]\nchannel=beta\ndownloadLimitMBps=5\n");
  resources.files["ui/launcher.html"] = "<!doctype html>";
  App app(platform, "");
  ASSERT_TRUE(app.start());

  EXPECT_EQ(app.settings().channel, "beta");
  EXPECT_EQ(varnok::base::channelPath(), "/channels/beta");
  // The setting is in units of 2^20 bytes: 5 << 20 is 5242880.
  EXPECT_EQ(varnok::base::downloadLimitBytes(), 5 << 20);
  EXPECT_EQ(app.settings().installId.size(), 36u);  // generated on first load and written at once
  auto ini = varnok::base::IniFile::load(dataDir() + "/settings.ini");
  EXPECT_EQ(ini.get("telemetry", "installId"), app.settings().installId);
  EXPECT_EQ(varnok::base::files::readFile(dataDir() + "/app/ui/launcher.html").value_or(""), "<!doctype html>");
  // Channel and limit belong to the process, not to the App, and would otherwise carry over into
  // later tests.
  varnok::base::setChannelPath("stable");
  varnok::base::setDownloadLimitMBps(0);
}

TEST_F(AppFixture, PageSettingsAreSavedAppliedAndTurnAutostartOnAndOff) {
  App app(platform, "");
  ASSERT_TRUE(app.start());
  const std::string autostart = system.folderValues.configHome + "/autostart/VarnokLauncher.desktop";

  page.post(R"({"cmd":"applySettings","payload":{"downloadLimitMBps":20,"startWithWindows":true}})");
  // 20 << 20 is 20971520 bytes, in force at once without a restart.
  EXPECT_EQ(varnok::base::downloadLimitBytes(), 20 << 20);
  EXPECT_TRUE(varnok::base::files::fileExists(autostart));
  EXPECT_EQ(varnok::base::IniFile::load(dataDir() + "/settings.ini").get("launcher", "downloadLimitMBps"), "20");

  page.post(R"({"cmd":"applySettings","payload":{"startWithWindows":false}})");
  EXPECT_FALSE(varnok::base::files::fileExists(autostart));
  // The second payload does not mention the limit, and it goes back to 0: a missing member reads
  // as its default, not as the previous value.
  EXPECT_EQ(varnok::base::downloadLimitBytes(), 0);

  page.post(R"({"cmd":"applySettings","payload":"not an object"})");  // ignored, nothing reset
  page.post(R"({"cmd":"usageConsent","payload":{"allow":true}})");
  EXPECT_EQ(varnok::base::IniFile::load(dataDir() + "/settings.ini").get("privacy", "usageData"), "1");
}
