// The game clients against a fake process table and fake windows: PLAY and its version check,
// the launch itself (arguments, runner, errors, debounce), the running-client list and what the
// page and the desktop get from it, the update offer while playing, closing clients, and the
// crash question with its answer.
#include "clients/clients_module.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/product.h"
#include "clients/crash_rules.h"
#include "clients/launch_arguments.h"
#include "fakes/fake_client_windows.h"
#include "fakes/fake_processes.h"
#include "fakes/module_harness.h"
#include "support/temp_dir.h"

namespace varnok::clients {
namespace {

using nlohmann::json;
using test::FakeProcesses;

using PageCall = test::PageCallSeen;

// The game folder, made before the harness, whose settings take it as the launcher's folder.
struct GameFolder {
  test::TempDir game;
};

class ClientsTest : public ::testing::Test, protected GameFolder, protected test::ModuleHarness {
 protected:
  ClientsTest() : test::ModuleHarness(game.path()) {
    settings.change([&](core::Settings& s) { s.gamePath = game.path(); });
    game.write(base::product::kClientExe, "\x7f" "ELF stand-in");
  }

  ClientsModule& module() {
    if (module_) return *module_;
    core::PatchControl patch;
    patch.idle = [this] { return !patchRunning; };
    patch.ready = [this] { return patchReady; };
    patch.startUpdate = [this] { events.push_back("startUpdate"); };
    patch.startUpdateCheck = [this] { events.push_back("updateCheck"); };
    patch.resendState = [this] { events.push_back("resendState"); };
    ClientsServices services{registry, settings, page, flags, patch, processes};
    services.windows = &windows;
    services.desktop.stepAside = [this] { events.push_back("stepAside"); };
    services.desktop.comeBack = [this] { events.push_back("comeBack"); };
    services.desktop.restoreIfMinimized = [this] { events.push_back("restore"); };
    services.desktop.windowSeen = [this] { return windowSeen; };
    services.desktop.balloon = [this](const std::string& title, const std::string&) {
      events.push_back("balloon:" + title);
    };
    services.desktop.showClientCount = [this](int n) { events.push_back("tooltip:" + std::to_string(n)); };
    services.desktop.exitLauncher = [this] { events.push_back("exit"); };
    services.nativeText = [](const std::string& key) { return "<" + key + ">"; };
    services.defaultWinePrefix = data.at("wine");
    services.simpleMode = simpleMode;
    services.recordClientExit = [this](std::uint32_t code, std::int64_t) { exitReports.push_back(code); };
    services.usageEvent = [this](const std::string& name) { events.push_back("usage:" + name); };
    services.monotonicMs = [this] { return tick; };
    services.nowMs = [this] { return now; };
    module_ = std::make_unique<ClientsModule>(std::move(services));
    hooks = module_->patchHooks();
    return *module_;
  }

  void send(const std::string& command, const json& payload = json::object()) {
    // Built before the dispatch, so that the module is there to take the command from the bridge.
    module();
    bridge.dispatch(json{{"cmd", command}, {"payload", payload}}.dump());
  }
  void scan() { module().tracker().scanClients(); }

  std::vector<std::string> callNames() {
    std::vector<std::string> names;
    for (const PageCall& c : takeCalls()) names.push_back(c.name);
    return names;
  }
  // Hands over the events and leaves the list empty, so each check sees only what happened since
  // the previous one.
  std::vector<std::string> takeEvents() { return std::exchange(events, {}); }

  // A client of this game folder, already running.
  void running(std::uint32_t pid, std::int64_t startMs, std::uint64_t window = 0) {
    processes.add(pid, game.at(base::product::kClientExe), startMs);
    if (window) windows.windows.push_back({window, pid, false});
  }

  core::LauncherFlags flags;
  FakeProcesses processes;
  test::FakeClientWindows windows;
  bool patchRunning = false;
  bool patchReady = true;
  bool windowSeen = true;
  bool simpleMode = false;
  std::int64_t tick = 1'000'000;
  std::int64_t now = 1'700'000'000'000;
  std::vector<std::string> events;
  std::vector<std::uint32_t> exitReports;
  core::ClientHooks hooks;
  // Declared last and so destroyed first, while the fields that its callbacks and references point
  // to are still alive.
  std::unique_ptr<ClientsModule> module_;
};

TEST_F(ClientsTest, PlayChecksForUpdatesFirstThenStartsTheClientAndStepsAside) {
  processes.startedAtMs = now;
  send("play");
  EXPECT_EQ(takeCalls().at(0).value, (json{{"state", "checking"}}));
  // The press is only remembered while the check runs; no process starts until the patcher calls
  // launchGame.
  EXPECT_TRUE(flags.playPending);
  EXPECT_EQ(takeEvents(), std::vector<std::string>{"updateCheck"});
  ASSERT_TRUE(processes.starts.empty());

  hooks.launchGame();  // the check found nothing newer
  ASSERT_EQ(processes.starts.size(), 1u);
  const platform::StartRequest& start = processes.starts[0];
  EXPECT_EQ(start.program, game.at(base::product::kClientExe));
  EXPECT_EQ(start.workingFolder, game.path());
  EXPECT_TRUE(start.args.empty());
  EXPECT_TRUE(flags.gameRunning);
  // The order is part of the check: the play event is counted and the client published before the
  // launcher steps aside, and the balloon comes last.
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"resendState", "usage:play", "tooltip:1", "stepAside",
                                                   "balloon:Varnok is running"}));
  auto calls = takeCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].value, (json{{"state", "running"}, {"clients", 1}, {"message", ""}}));
  // 5000 is the first pid the fake hands out, and the start time is the startedAtMs set at the
  // top.
  EXPECT_EQ(calls[1].value, (json::array({{{"pid", 5000}, {"since", now}, {"hung", false}, {"outdated", false}}})));
  EXPECT_EQ(calls[2].name, "updateReady");
  EXPECT_TRUE(calls[2].value.is_null());
}

TEST_F(ClientsTest, AClientStillStartingUnderAnotherNameStaysListedUntilItEnds) {
  // Wine runs under its own name until the Windows program is loaded, seconds on a new prefix.
  processes.startUnlisted = true;
  module();
  hooks.launchGame();
  const std::uint32_t pid = 5000;
  // The table does not show the client under its own name yet. Two scans in a row must not take
  // that for an exit and bring the launcher back.
  scan();
  scan();
  EXPECT_TRUE(flags.gameRunning);
  EXPECT_EQ(module().tracker().knownClientCount(), 1);
  auto events = takeEvents();
  EXPECT_EQ(std::count(events.begin(), events.end(), "comeBack"), 0);
  EXPECT_EQ(module().tracker().clients().at(0).pid, pid);

  // From here on the scan finds the same pid by its image path; the count must stay at 1 and not
  // list it twice.
  processes.entries[pid].listed = true;  // loaded: found as itself
  processes.entries[pid].info.imagePath = game.at(base::product::kClientExe);
  scan();
  takeCalls();
  EXPECT_EQ(module().tracker().knownClientCount(), 1);

  processes.exit(pid, 7);
  scan();
  EXPECT_EQ(takeEvents().at(0), "comeBack");
  EXPECT_EQ(exitReports, std::vector<std::uint32_t>{7});

  // One that ends before it was ever found is reported too.
  tick += 10'000;
  hooks.launchGame();
  // The second start gets the fake's next pid. It ends before any scan has listed it, so its exit
  // code can be reported only because the launch itself was remembered.
  processes.exit(5001, 3);
  scan();
  EXPECT_FALSE(flags.gameRunning);
  EXPECT_EQ(exitReports, (std::vector<std::uint32_t>{7, 3}));
}

TEST_F(ClientsTest, PlayWhileThePatcherIsBusyDoesNothing) {
  patchReady = false;
  send("play");
  EXPECT_TRUE(takeCalls().empty());
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_FALSE(flags.playPending);
}

TEST_F(ClientsTest, WithAClientOpenPlayStartsAtOnceDebouncedForOneAndAHalfSeconds) {
  running(100, now - 60'000);
  scan();
  takeCalls();
  takeEvents();
  send("play");
  send("play");  // within 1.5 s: swallowed
  tick += 1499;
  send("play");
  // Measured from the first press, those at 0 and 1499 ms are swallowed and the one at 1500 ms
  // starts a client. The swallowed press at 1499 does not begin a new interval, or the next would
  // fail too.
  EXPECT_EQ(processes.starts.size(), 1u);
  tick += 1;
  send("play");
  EXPECT_EQ(processes.starts.size(), 2u);
  // With a client already open the launcher skips the version check, stays where it is and shows
  // no balloon.
  for (const std::string& e : takeEvents()) {
    EXPECT_NE(e, "stepAside");
    EXPECT_NE(e, "updateCheck");
    EXPECT_EQ(e.rfind("balloon", 0), std::string::npos);
  }
  for (const PageCall& c : takeCalls()) EXPECT_NE(c.value, (json{{"state", "checking"}}));
}

TEST_F(ClientsTest, LaunchErrorsAreAStatusOrWhilePlayingAToast) {
  ::unlink(game.at(base::product::kClientExe).c_str());
  hooks = module().patchHooks();
  hooks.launchGame();
  auto calls = takeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].value, (json{{"state", "error"},
                                  {"message", "GAME EXECUTABLE NOT FOUND"},
                                  {"detail", "Varnok.exe is missing from " + game.path() +
                                                 ". Use Repair client to restore it."}}));

  running(100, now - 60'000);
  scan();
  takeCalls();
  // Well past the 1.5 s debounce, so the second launch is really tried.
  tick += 10'000;
  hooks.launchGame();
  calls = takeCalls();
  // The toast leaves the status alone; publishing then sends setStatus, setClients and
  // updateReady, so the page goes on showing the running client.
  ASSERT_EQ(calls.size(), 4u);  // the toast, then the running view again
  EXPECT_EQ(calls[0].name, "toast");
  EXPECT_EQ(calls[0].value, "GAME EXECUTABLE NOT FOUND: Varnok.exe is missing from " + game.path() +
                                ". Use Repair client to restore it.");
  EXPECT_EQ(calls[1].value.value("state", ""), "running");
}

TEST_F(ClientsTest, AWindowsClientRunsThroughWineAndAMissingWineSaysWhatToInstall) {
  game.write(base::product::kClientExe, "MZ\x90\x00 windows client");
  settings.change([](core::Settings& s) {
    s.heroName = "Arden";
    s.heroJob = 2;
    s.heroGender = 1;
    s.heroOwner = "";
    s.heroExpires = 1'700'000'100;
  });
  module();
  hooks.launchGame();
  ASSERT_EQ(processes.starts.size(), 1u);
  const platform::StartRequest& start = processes.starts[0];
  EXPECT_EQ(start.program, "wine");
  EXPECT_EQ(start.args, (std::vector<std::string>{game.at(base::product::kClientExe), "--hero=2,1,Arden,-"}));
  EXPECT_EQ(start.workingFolder, game.path());
  EXPECT_NE(std::find(start.environment.begin(), start.environment.end(),
                      std::pair<std::string, std::string>{"WINEPREFIX", data.at("wine")}),
            start.environment.end());

  // A prefix and command of the settings; the command is missing.
  for (auto* p : {&flags.gameRunning}) *p = false;
  processes.entries.clear();
  scan();
  takeCalls();
  processes.startError = ENOENT;
  settings.change([](core::Settings& s) { s.winePrefix = "/opt/prefix"; });
  tick += 10'000;
  hooks.launchGame();
  auto calls = takeCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().value.value("message", ""), "GAME COULD NOT BE STARTED");
  EXPECT_NE(calls.back().value.value("detail", "").find("install Wine"), std::string::npos);

  // An ELF client that cannot start gets the general text.
  game.write(base::product::kClientExe, "\x7f" "ELF");
  processes.startError = EACCES;
  tick += 10'000;
  hooks.launchGame();
  calls = takeCalls();
  EXPECT_EQ(calls.back().value.value("detail", ""), kStartFailedText);
}

TEST(LaunchArguments, HeroArgumentOnlyForAValidUnexpiredReservation) {
  const std::int64_t now = 1000;
  struct Case {
    HeldHero hero;
    std::string expected;
  };
  // A reservation must end after now: 1001 passes against 1000, while 1000 is already over. A bad
  // owner is only replaced by a dash, but a bad or empty name drops the whole argument.
  const std::vector<Case> cases = {
      {{3, 0, "Mira7", "acc-1.x_y", 1001}, "--hero=3,0,Mira7,acc-1.x_y"},
      {{-1, -2, "Mira", "", 2000}, "--hero=-1,-2,Mira,-"},
      {{1, 1, "Mira", "has space", 2000}, "--hero=1,1,Mira,-"},
      {{1, 1, "Mira", "owner", 1000}, ""},     // expired this second
      {{1, 1, "Mi ra", "owner", 2000}, ""},    // a space
      {{1, 1, "Mír", "owner", 2000}, ""},      // not ASCII
      {{1, 1, "", "owner", 2000}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(heroArgument(c.hero, now), c.expected) << c.hero.name;
  // The resume argument comes before the hero; a pid of 0 and an empty hero add nothing.
  EXPECT_EQ(launchArguments(77, "--hero=1,1,A,-"), (std::vector<std::string>{"--crash-resume=77", "--hero=1,1,A,-"}));
  EXPECT_TRUE(launchArguments(0, "").empty());
}

TEST_F(ClientsTest, TheListHoldsThisFoldersClientsSortedWithTheirMarksAndWindows) {
  running(30, 2000, 0x300);
  running(20, 1000);
  running(10, 2000, 0x100);
  windows.windows.push_back({0x101, 10, true});  // a second window of 10: the first counts
  processes.add(40, "/elsewhere/Varnok.exe", 500);
  // A renamed executable inside the folder still counts as one of its clients, but as an outdated
  // one, like the client whose image was replaced.
  processes.add(50, game.at("varnok.exe.old"), 3000);
  processes.add(60, game.at(base::product::kClientExe), 4000);
  processes.entries[60].info.imageReplaced = true;
  processes.add(70, "", 0);  // its image cannot be read: listed as it is
  windows.windows.push_back({0x400, 40, false});

  // The doubled slash at the end must not keep the clients' paths from matching the folder.
  auto list = enumerateClients(processes, &windows, game.path() + "//");
  ASSERT_TRUE(list);
  std::vector<std::uint32_t> pids;
  for (const ClientRecord& c : *list) pids.push_back(c.pid);
  // Sorted by start time, then by pid: 70 has start 0 and 20 has 1000, 10 and 30 share 2000, and
  // 50 and 60 follow. 40 runs from another folder and is left out.
  EXPECT_EQ(pids, (std::vector<std::uint32_t>{70, 20, 10, 30, 50, 60}));
  EXPECT_EQ((*list)[2].window, 0x100u);
  EXPECT_FALSE((*list)[2].hung);
  // Each client adds its pid and a comma, with an o before the comma when it is outdated, as in
  // 50o.
  EXPECT_EQ(clientSignature(*list), "70,20,10,30,50o,60o,");

  // An unreadable table gives no list at all, which callers can tell apart from an empty one that
  // means no clients.
  processes.tableReadable = false;
  EXPECT_FALSE(enumerateClients(processes, &windows, game.path()));
}

TEST_F(ClientsTest, AFreshCountSeesClientsStillStartingAndLeavesThePageAlone) {
  processes.startUnlisted = true;
  module();
  hooks.launchGame();
  takeCalls();
  running(30, now);  // started elsewhere since the last scan
  // One client still starting and one found in the table make 2. The result is only returned: the
  // tracker's own count stays at 1 and the page hears nothing.
  EXPECT_EQ(module().tracker().countClientsNow(), 2);
  EXPECT_EQ(module().tracker().knownClientCount(), 1);
  EXPECT_TRUE(takeCalls().empty());
  processes.tableReadable = false;
  EXPECT_EQ(module().tracker().countClientsNow(), std::nullopt);
}

TEST_F(ClientsTest, AHungWindowRepublishesAndTheLastCloseBringsTheLauncherBack) {
  running(10, now - 60'000, 0x100);
  scan();
  EXPECT_EQ(callNames(), (std::vector<std::string>{"setStatus", "setClients", "updateReady"}));
  scan();
  EXPECT_TRUE(takeCalls().empty());  // nothing changed: nothing sent

  windows.windows[0].hung = true;
  scan();
  auto calls = takeCalls();
  // The hung mark alone is enough to send all three calls again, though the set of pids is
  // unchanged.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_TRUE(calls[1].value[0]["hung"]);

  takeEvents();
  processes.exit(10, 0);
  scan();
  EXPECT_FALSE(flags.gameRunning);
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"comeBack", "resendState", "tooltip:0"}));
  calls = takeCalls();
  // No status of its own goes out when the last client closes; the patcher resends its state
  // instead, seen above as resendState.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].value, json::array());
  EXPECT_TRUE(calls[1].value.is_null());
  EXPECT_EQ(exitReports, std::vector<std::uint32_t>{0});
}

TEST_F(ClientsTest, NoScanWhileThePatcherRunsOrTheTableCannotBeRead) {
  running(10, now - 60'000);
  patchRunning = true;
  scan();
  // The table is not even looked at while the patcher runs.
  EXPECT_EQ(processes.finds, 0);
  patchRunning = false;
  processes.tableReadable = false;
  scan();
  EXPECT_TRUE(takeCalls().empty());
  EXPECT_FALSE(flags.gameRunning);
}

TEST_F(ClientsTest, AnUpdateWhilePlayingIsOfferedSnoozedForAnHourAndAnnouncedOncePerLabel) {
  running(10, now - 60'000);
  scan();
  takeCalls();
  takeEvents();
  // With true the label comes from the first number, 193 as 1.93; with false, as further down,
  // from the second, 281 as 2.8.1.
  hooks.updateReadyWhilePlaying(193, 279, true);
  EXPECT_EQ(takeCalls().at(0).value, (json{{"version", "1.93"}}));
  EXPECT_EQ(takeEvents(), std::vector<std::string>{"balloon:Varnok update 1.93 is ready"});

  send("updateLater");
  hooks.updateReadyWhilePlaying(193, 279, true);
  EXPECT_TRUE(takeCalls().at(0).value.is_null());
  module().tracker().publish();
  // The third call of a publish is updateReady, and the snooze keeps it null there too.
  EXPECT_TRUE(takeCalls().at(2).value.is_null());
  // Exactly the snooze time is enough for the offer to come back; it needs no further millisecond.
  tick += kUpdateSnoozeMs;
  module().tracker().publish();
  EXPECT_EQ(takeCalls().at(2).value, (json{{"version", "1.93"}}));
  hooks.updateReadyWhilePlaying(193, 279, true);
  EXPECT_TRUE(takeEvents().empty());  // the same label: no second balloon
  takeCalls();

  hooks.updateReadyWhilePlaying(100, 281, false);
  EXPECT_EQ(takeCalls().at(0).value, (json{{"version", "2.8.1"}}));
  EXPECT_EQ(takeEvents(), std::vector<std::string>{"balloon:Varnok update 2.8.1 is ready"});

  // Holding UPDATE closes every client, then the update runs.
  send("updateCloseAll");
  // The clients are closed before startUpdate is called, so the update does not begin while one is
  // still running.
  EXPECT_EQ(processes.terminated, std::vector<std::uint32_t>{10});
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"comeBack", "startUpdate", "tooltip:0"}));
  auto calls = takeCalls();
  EXPECT_EQ(calls.back().value, (json{{"state", "checking"}}));
}

TEST_F(ClientsTest, ClosingClientsThatCannotBeClosedSaysSoAndRescans) {
  running(10, now - 60'000);
  running(11, now - 50'000);
  processes.unkillable.insert(11);
  scan();
  takeCalls();
  send("closeClient", {{"pid", 999}});
  EXPECT_EQ(takeCalls().at(0).value, kCloseFailedToast);
  // One scan from the setup and one after the failed close, which brings the list up to date
  // again.
  EXPECT_EQ(processes.finds, 2);

  send("closeAllClients");
  // One client that refuses does not stop the others from being tried; the fake notes the attempt
  // on 11 as well, and 11 is the one still counted below.
  EXPECT_EQ(processes.terminated, (std::vector<std::uint32_t>{10, 11}));
  auto calls = takeCalls();
  EXPECT_EQ(calls.at(0).value, kCloseSomeFailedToast);
  EXPECT_EQ(module().tracker().knownClientCount(), 1);
}

TEST_F(ClientsTest, FocusBringsTheClientsWindowToTheFront) {
  running(10, now - 60'000, 0x100);
  running(11, now - 50'000);
  send("focusClient", {{"pid", 10}});
  send("focusClient", {{"pid", 11}});  // no window: nothing to bring
  // A pid sent as text is ignored and not converted, so the window is brought forward only once.
  send("focusClient", {{"pid", "10"}});
  EXPECT_EQ(windows.activated, std::vector<std::uint64_t>{0x100});
}

TEST(CrashRules, WhichEndsOfferARestart) {
  const std::int64_t now = 10'000'000;
  struct Case {
    std::uint32_t code;
    std::int64_t uptimeMs;
    bool resumed, others, multi, marker;
    bool offered;
  };
  // The least uptime lies between 29 and 31 s, and for a resumed client between 120 and 240 s.
  // Exit code 3 offers a restart although the exit report does not call it a crash; 0xC000013A and
  // 0xCFFFFFFF are reported as crashes but offer none.
  const std::vector<Case> cases = {
      {0, 60'000, false, false, false, true, false},
      {1, 60'000, false, false, false, true, false},
      {3, 60'000, false, false, false, true, true},
      {0xC0000005, 31'000, false, false, false, true, true},
      {0xC0000005, 29'000, false, false, false, true, false},
      {0xC000013A, 60'000, false, false, false, true, false},
      {0xCFFFFFFF, 60'000, false, false, false, true, false},
      {0x80000003, 60'000, false, false, false, true, true},
      {0xC0000005, 31'000, false, false, false, false, false},  // no game session under way
      {0xC0000005, 31'000, false, true, false, false, true},    // others open: no marker needed
      {0xC0000005, 31'000, false, false, true, false, true},    // after several clients
      {0xC0000005, 120'000, true, false, false, true, false},   // a resume that crashed again
      {0xC0000005, 240'000, true, false, false, true, true},
  };
  for (const Case& c : cases) {
    CrashContext context;
    context.nowMs = now;
    // The client that ended has pid 7, so 7 here marks it as the resumed one and 8 leaves it an
    // ordinary client.
    context.resumedPid = c.resumed ? 7 : 8;
    context.othersRunning = c.others;
    context.multiClientSeen = c.multi;
    context.sessionMarkerExists = [&c] { return c.marker; };
    EXPECT_EQ(offersCrashResume({7, c.code, now - c.uptimeMs}, context), c.offered)
        << std::hex << c.code << std::dec << " after " << c.uptimeMs;
  }
  CrashContext context{now, 0, true, true, nullptr};
  // A start of 0 must not be taken for a time: it would give an uptime of 10'000 s and pass the
  // minimum.
  EXPECT_FALSE(offersCrashResume({7, 0xC0000005, 0}, context));    // start unknown
  EXPECT_FALSE(offersCrashResume({7, 0xC0000005, now}, context));  // no uptime
}

TEST_F(ClientsTest, ACrashAsksToResumeAndYesStartsTheGameWithTheCrashedPid) {
  // The session marker: a crashed client that ran alone is offered a restart only if this file
  // exists in the game folder.
  game.write("client_session.dat", "");
  processes.startedAtMs = now;
  send("play");
  hooks.launchGame();
  ASSERT_EQ(processes.starts.size(), 1u);
  const std::uint32_t first = 5000;  // the fake's first pid
  scan();
  takeCalls();
  takeEvents();

  now += 31'000;
  processes.exit(first, 0xC0000005);
  scan();
  auto names = callNames();
  EXPECT_EQ(names.at(0), "askCrashResume");
  // The launcher window counts as seen, so it is restored for the question; when hidden, a balloon
  // is shown instead.
  EXPECT_EQ(takeEvents().at(0), "restore");
  EXPECT_TRUE(module().crashResumePending());

  tick += 500;  // inside the debounce of the first launch: the answer still starts the game
  send("crashResume", {{"restart", true}});
  EXPECT_FALSE(module().crashResumePending());
  // The answer goes through the version check like an ordinary PLAY, and the game starts only at
  // the next launchGame, now with the crashed pid.
  EXPECT_EQ(takeCalls().at(0).value, (json{{"state", "checking"}}));
  hooks.launchGame();
  ASSERT_EQ(processes.starts.size(), 2u);
  EXPECT_EQ(processes.starts[1].args, std::vector<std::string>{"--crash-resume=5000"});
  EXPECT_EQ(module().play().resumedPid, 5001u);

  // The resumed client crashes within three minutes: no second question.
  scan();
  takeCalls();
  // Counted from startedAtMs, which has not moved, the resumed client has run 31 + 120 = 151 s,
  // still under three minutes.
  now += 120'000;
  processes.exit(5001, 0xC0000005);
  scan();
  for (const std::string& name : callNames()) EXPECT_NE(name, "askCrashResume");
  EXPECT_EQ(exitReports, (std::vector<std::uint32_t>{0xC0000005, 0xC0000005}));
}

TEST_F(ClientsTest, ACrashBesideOtherClientsAsksWithABalloonWhenTheLauncherIsHidden) {
  running(10, now - 60'000);
  running(11, now - 60'000);
  scan();
  takeEvents();
  takeCalls();
  windowSeen = false;
  // The game folder has no session marker here; the other client still running makes the question
  // possible without it.
  processes.exit(10, 0xC0000005);
  scan();
  EXPECT_EQ(callNames().at(0), "askCrashResume");
  EXPECT_EQ(takeEvents().at(0), "balloon:<crash_balloon_title>");

  send("crashResume", {{"restart", false}});
  send("crashResume", {{"restart", true}});  // nothing waits any more
  EXPECT_TRUE(processes.starts.empty());
  EXPECT_TRUE(takeCalls().empty());
}

// Two clients, one closed cleanly, the other crashing as the last: the session had several
// clients, so no marker file is needed. A lone client after that session needs one again.
TEST_F(ClientsTest, TheLastClientOfAMultiClientSessionCrashingAsksWithoutAMarker) {
  running(10, now - 60'000);
  running(11, now - 60'000);
  scan();
  processes.exit(10, 0);
  scan();
  takeCalls();
  takeEvents();
  processes.exit(11, 0xC0000005);
  scan();
  auto names = callNames();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.at(0), "askCrashResume");
  EXPECT_EQ(takeEvents().at(0), "restore");
  send("crashResume", {{"restart", false}});

  running(12, now - 60'000);
  scan();
  takeCalls();
  processes.exit(12, 0xC0000005);
  scan();
  for (const std::string& name : callNames()) EXPECT_NE(name, "askCrashResume");
}

TEST_F(ClientsTest, CloseOnLaunchEndsTheLauncherWithoutAPlayEvent) {
  settings.change([](core::Settings& s) { s.closeOnLaunch = true; });
  module();
  hooks.launchGame();
  EXPECT_EQ(processes.starts.size(), 1u);
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"resendState", "exit"}));
}

TEST_F(ClientsTest, SimpleModeMinimisesWithoutABalloon) {
  // Set before module(), which copies the value when it builds the services.
  simpleMode = true;
  module();
  hooks.launchGame();
  auto events = takeEvents();
  EXPECT_NE(std::find(events.begin(), events.end(), "stepAside"), events.end());
  for (const std::string& e : events) EXPECT_EQ(e.rfind("balloon", 0), std::string::npos);
}

}  // namespace
}  // namespace varnok::clients
