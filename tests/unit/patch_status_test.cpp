// The UI-thread side of the patcher: page status and progress, the version checks and the
// page's patch commands, against a fake session and a manual clock.
#include "core/switchboard.h"
#include "updates/patch_status.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "base/json_members.h"
#include "core/ui_events.h"
#include "fakes/fake_event_loop.h"
#include "host/page_calls.h"

namespace varnok::updates {
namespace {

using nlohmann::json;

// One thing PatchStatus did through its hooks. Page calls keep their own name; scripts, the
// tooltip, the launch and the like are entered under short names, so a single list shows the order
// across all of them.
struct PageCall {
  std::string name;
  json value;
};

class PatchStatusTest : public ::testing::Test {
 protected:
  SessionControl session() {
    SessionControl s;
    s.snapshot = [this] { return snap; };
    s.isRunning = [this] { return running; };
    s.start = [this](PatchMode mode) { starts.push_back(mode); };
    s.pause = [this] { ++pauses; };
    s.resume = [this] { ++resumes; };
    s.skipLauncherCheckOnce = [this] { ++skips; };
    s.lastErrno = [] { return 0; };
    return s;
  }

  PatchStatusHooks hooks() {
    PatchStatusHooks h;
    h.callPage = [this](const std::string& name, const json& value) { calls.push_back({name, value}); };
    h.runPageScript = [this](const std::string& script) {
      calls.push_back({"script", script});
    };
    h.post = [this](platform::Message m) { return loop.post(std::move(m)); };
    // Check jobs go to real worker threads, while their answers return through the fake loop and
    // are handled when a test pumps it.
    h.startJob = [this](base::Workers::Job job) { return workers.start(std::move(job)); };
    h.monotonicMs = [this] { return clock; };
    // Called on the check thread. published and fetchOk are plain fields, so tests set them before
    // they start a check; only the counter is atomic.
    h.fetchLatest = [this](VersionInfo& info, std::string&, const base::CancelToken&) {
      ++fetches;
      info = published;
      return fetchOk;
    };
    h.gameRunning = [this] { return gameRunning; };
    h.playPending = [this] { return playPending; };
    h.clearPlayPending = [this] { playPending = false; };
    h.pageBusy = [this] { return pageBusy; };
    h.setPageBusy = [this](bool busy) { pageBusy = busy; };
    h.selfUpdating = [this] { return selfUpdating; };
    h.publishRunningClients = [this] { calls.push_back({"runningClients", nullptr}); };
    h.refreshTooltip = [this] { calls.push_back({"tooltip", nullptr}); };
    // Reduces the launcher version to whether it is above 279, the launcher's own version in these
    // tests, and records it with the client flag as a pair.
    h.updateReadyWhilePlaying = [this](std::int32_t, std::int32_t launcher, bool client) {
      calls.push_back({"updateReady", {launcher > 279, client}});
    };
    h.clearResumePid = [this] { ++resumePidClears; };
    h.launchGame = [this] { calls.push_back({"launch", nullptr}); };
    return h;
  }

  // Names alone, in call order; comparing the whole list also catches calls that were not
  // expected.
  std::vector<std::string> callNames() const {
    std::vector<std::string> names;
    for (const auto& c : calls) names.push_back(c.name);
    return names;
  }
  // Searches from the back, so the latest call of that name wins; nullptr if there was none. The
  // pointer goes into calls and is invalid once calls is cleared or grows.
  const json* lastCall(const std::string& name) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->name == name) return &it->value;
    return nullptr;
  }
  // One progress tick at `now` with `bytes` of the pass done.
  json tick(std::int64_t now, std::int64_t bytes) {
    clock = now;
    snap.passBytes = bytes;
    // Cleared before each tick so that the check below means exactly one call from this tick.
    calls.clear();
    status.onProgressTick();
    // EXPECT rather than ASSERT, since a gtest fatal assertion cannot be used in a function that
    // returns a value. The return line copes with an empty list for the same reason.
    EXPECT_EQ(callNames(), std::vector<std::string>{"setProgress"});
    return calls.empty() ? json() : calls.back().value;
  }

  PatchSnapshot snap;
  bool running = false;
  std::vector<PatchMode> starts;
  int pauses = 0, resumes = 0, skips = 0, resumePidClears = 0;
  std::atomic<int> fetches{0};  // counted on the check thread
  // Needs no atomic: it is counted in message handlers, which run while the test pumps the loop.
  int checkResults = 0;
  std::vector<PageCall> calls;
  test::FakeEventLoop loop;
  std::int64_t clock = 0;
  VersionInfo published;
  bool fetchOk = true;
  bool gameRunning = false, playPending = false, pageBusy = false, selfUpdating = false;
  base::Workers workers;  // after everything a check job touches, so that it is joined first
  // Last, because it is built from callbacks into the fields above.
  PatchStatus status{session(), hooks()};
};

TEST_F(PatchStatusTest, SetStatusCarriesTheSnapshotWithNumberTypesAndErrorTextsOnlyOnError) {
  struct Case {
    PatchState state;
    const char* title;
    const char* message;
    const char* pageState;
    const char* expectedMessage;
    const char* expectedDetail;
    patcher::PatchError code = patcher::PatchError::None;
    const char* expectedKey = "";  // the page's own words for the error
  };
  for (const Case& c : {Case{PatchState::Downloading, "", "", "downloading", "", ""},
                        Case{PatchState::Error, "UPDATE COULD NOT BE WRITTEN", "Some files could not be saved",
                             "error", "UPDATE COULD NOT BE WRITTEN", "Some files could not be saved",
                             patcher::PatchError::UpdateNotWritten},
                        Case{PatchState::Error, "DOWNLOAD REFUSED \u2014 INSECURE ADDRESS", "The update server sent",
                             "error", "DOWNLOAD REFUSED \u2014 INSECURE ADDRESS", "The update server sent",
                             patcher::PatchError::InsecureAddress, "insecure"},
                        Case{PatchState::Ready, "", "Update complete \u2014 you are ready to play.", "ready", "", ""}}) {
    SCOPED_TRACE(c.expectedMessage);
    snap = PatchSnapshot{};
    snap.state = c.state;
    snap.title = c.title;
    snap.message = c.message;
    snap.error.code = c.code;
    snap.currentFile = "data/\u00e9t\u00e9.pak";
    snap.passBytes = 5'000'000'000;  // beyond 32 bits
    snap.passTotal = 10'000'000'000;
    snap.fileIndex = 3;
    snap.fileCount = 12;
    snap.shownVersion = 142;
    snap.progress = 50;
    calls.clear();
    status.onPatchState();

    std::vector<std::string> expected = {"setStatus", "setVersions", "tooltip"};
    if (c.state == PatchState::Ready) expected.insert(expected.begin(), "script");  // before the status
    ASSERT_EQ(callNames(), expected);
    const json& s = *lastCall("setStatus");
    EXPECT_EQ(s.size(), 10u);
    EXPECT_EQ(s["state"], c.pageState);
    EXPECT_TRUE(s["progress"].is_number_float());
    EXPECT_DOUBLE_EQ(s["progress"].get<double>(), 50.0);
    EXPECT_TRUE(s["downloadedBytes"].is_number_integer());
    EXPECT_EQ(s["downloadedBytes"].get<std::int64_t>(), 5'000'000'000);
    EXPECT_TRUE(s["totalBytes"].is_number_integer());
    EXPECT_EQ(s["totalBytes"].get<std::int64_t>(), 10'000'000'000);
    EXPECT_EQ(s["file"], "data/\u00e9t\u00e9.pak");
    EXPECT_TRUE(s["fileIndex"].is_number_integer());
    EXPECT_EQ(s["fileIndex"], 3);
    EXPECT_EQ(s["fileCount"], 12);
    EXPECT_EQ(s["message"], c.expectedMessage);
    EXPECT_EQ(s["detail"], c.expectedDetail);
    EXPECT_EQ(s["errorKey"], c.expectedKey);
    EXPECT_EQ((*lastCall("setVersions"))["client"], "1.42");
    if (c.state == PatchState::Ready) {
      EXPECT_EQ(calls[0].value, host::resetVersionLabelScript());
    }
  }
}

TEST_F(PatchStatusTest, IdleSendsNothingAndAnOpenClientReplacesTheStatus) {
  snap.state = PatchState::Idle;
  status.onPatchState();
  EXPECT_TRUE(calls.empty());

  // Ready would normally send a script, the status, the versions and the tooltip. With a client
  // open, the list of running clients takes the place of them all.
  snap.state = PatchState::Ready;
  gameRunning = true;
  status.onPatchState();
  EXPECT_EQ(callNames(), std::vector<std::string>{"runningClients"});
}

TEST_F(PatchStatusTest, VersionsShowTheGameVersionInHundredthsOnlyAboveZero) {
  struct Case {
    std::int32_t shown;
    const char* client;  // nullptr: member left out
  };
  // The last two digits are the decimals: 12345 gives 123 and 45, and 7 is padded to 0.07. Zero
  // and negative numbers leave the member out instead of showing 0.00.
  for (Case c : {Case{142, "1.42"}, Case{100, "1.00"}, Case{12345, "123.45"}, Case{7, "0.07"}, Case{0, nullptr},
                 Case{-3, nullptr}}) {
    snap.shownVersion = c.shown;
    calls.clear();
    status.pushVersions();
    const json& v = *lastCall("setVersions");
    EXPECT_EQ(v["launcher"], "2.7.9");
    if (c.client)
      EXPECT_EQ(v.value("client", ""), c.client) << c.shown;
    else
      EXPECT_FALSE(v.contains("client")) << c.shown;
  }
}

TEST_F(PatchStatusTest, ProgressTickSmoothsTheSpeedAndANewPassPullsItDown) {
  running = true;
  snap.state = PatchState::Downloading;
  // Chosen so that 100,000 bytes remain after the first 1000; at 4000 B/s that makes 25 seconds.
  snap.passTotal = 101'000;
  snap.progress = 0;

  json p = tick(1000, 0);  // first tick: nothing to compare with
  EXPECT_TRUE(p["speedBps"].is_number_float());
  EXPECT_DOUBLE_EQ(p["speedBps"].get<double>(), 0.0);
  // While the speed is 0 there is nothing to divide by, so the member is left out rather than sent
  // as 0.
  EXPECT_FALSE(p.contains("etaSeconds"));

  p = tick(1250, 1000);  // 4000 B/s, taken as is while the speed is 0
  EXPECT_DOUBLE_EQ(p["speedBps"].get<double>(), 4000.0);
  ASSERT_TRUE(p.contains("etaSeconds"));
  EXPECT_TRUE(p["etaSeconds"].is_number_float());
  EXPECT_DOUBLE_EQ(p["etaSeconds"].get<double>(), 100'000 / 4000.0);
  EXPECT_TRUE(p["downloadedBytes"].is_number_integer());
  EXPECT_EQ(p["downloadedBytes"], 1000);
  EXPECT_EQ(p["totalBytes"], 101'000);

  p = tick(1500, 1500);  // 2000 B/s: 0.3 * 2000 + 0.7 * 4000
  EXPECT_DOUBLE_EQ(p["speedBps"].get<double>(), 3400.0);

  // passBytes falls from 1500 to 0 here. Taken as it is, that would be -6000 B/s; counted as 0 it
  // gives 0.3 * 0 + 0.7 * 3400 = 2380.
  p = tick(1750, 0);  // a new pass: negative instant speed counts as 0
  EXPECT_DOUBLE_EQ(p["speedBps"].get<double>(), 0.7 * 3400.0);

  // 500 more bytes in 0 ms have no speed. The tick is still sent, with the 2380 from before.
  p = tick(1750, 500);  // the clock did not move: the speed stays
  EXPECT_DOUBLE_EQ(p["speedBps"].get<double>(), 0.7 * 3400.0);
}

TEST_F(PatchStatusTest, NoRemainingTimeAtEightHundredBytesPerSecond) {
  running = true;
  snap.state = PatchState::Downloading;
  snap.passTotal = 1'000'000;
  tick(1000, 0);
  // 800 bytes in 1000 ms. The 999,200 left would take 1249 seconds, but at this speed the estimate
  // is withheld, while the test above gets one at 4000 B/s.
  json p = tick(2000, 800);
  EXPECT_DOUBLE_EQ(p["speedBps"].get<double>(), 800.0);
  EXPECT_FALSE(p.contains("etaSeconds"));
}

TEST_F(PatchStatusTest, ProgressTickOnlyWhileARunVerifiesOrDownloadsWithNoClientOpen) {
  struct Case {
    bool running, gameRunning;
    PatchState state;
    bool sends;
  };
  // Compared with the first row, the others lack a run, have a client open, or are in a state that
  // neither verifies nor downloads; each of these is enough to send nothing.
  for (Case c : {Case{true, false, PatchState::Verifying, true}, Case{false, false, PatchState::Downloading, false},
                 Case{true, true, PatchState::Downloading, false}, Case{true, false, PatchState::Checking, false},
                 Case{true, false, PatchState::Paused, false}, Case{true, false, PatchState::Ready, false}}) {
    running = c.running;
    gameRunning = c.gameRunning;
    snap.state = c.state;
    calls.clear();
    status.onProgressTick();
    EXPECT_EQ(calls.size(), c.sends ? 1u : 0u) << static_cast<int>(c.state);
  }
  // Verifying sends the file counters but no byte counts or speed.
  running = true;
  gameRunning = false;
  snap.state = PatchState::Verifying;
  snap.fileIndex = 3;
  snap.fileCount = 12;
  snap.progress = 25;
  json p = tick(1000, 0);
  // Compares the whole object, so a byte count, speed or remaining time sent during Verifying
  // would fail here.
  EXPECT_EQ(p, (json{{"progress", 25.0}, {"file", ""}, {"fileIndex", 3}, {"fileCount", 12}}));
}

// The check's answer carries both versions whole: a version past 65,535 is compared as it is.
TEST_F(PatchStatusTest, BackgroundCheckPostsBothVersionsWhole) {
  core::Switchboard board;
  board.on<core::events::UpdateChecked>([this](core::events::UpdateChecked& e) {
    ++checkResults;
    status.onUpdateChecked(e);
  });
  loop.setMessageHandler([&](platform::Message& m) { board.deliver(m); });
  published.gameVersion = 70'000;
  published.launcherVersion = 279;
  snap.shownVersion = 70'000;
  status.startUpdateCheck();
  ASSERT_TRUE(loop.pumpUntil([this] { return checkResults == 1; }, std::chrono::seconds(10)));
  EXPECT_TRUE(starts.empty());
  EXPECT_TRUE(calls.empty());

  snap.shownVersion = 69'999;
  status.startUpdateCheck();
  ASSERT_TRUE(loop.pumpUntil([this] { return checkResults == 2; }, std::chrono::seconds(10)));
  EXPECT_EQ(starts, std::vector<PatchMode>{PatchMode::Update});
}

TEST_F(PatchStatusTest, UpdateCheckResultDecidesBetweenRunOfferLaunchAndClientPath) {
  struct Case {
    const char* name;
    bool success;
    std::int32_t game, launcher;
    bool playPending, gameRunning, running;
    std::vector<std::string> calls;
    std::size_t starts;
    int resumePidClears;
  };
  // Measured against game version 100 and launcher 279. After the flags come the expected page
  // calls, the number of runs started and how often the resume pid was cleared. That clearing
  // happens when something is newer and no client is open, even if a run under way prevents a new
  // start. A failed check ignores its version numbers, and a waiting PLAY launches the game.
  const std::vector<Case> cases = {
      {"nothing newer", true, 100, 279, false, false, false, {}, 0, 0},
      {"nothing newer, PLAY waits", true, 100, 279, true, false, false, {"launch"}, 0, 0},
      {"check failed, PLAY waits", false, 500, 300, true, false, false, {"launch"}, 0, 0},
      {"client newer", true, 101, 279, false, false, false, {}, 1, 1},
      {"client newer, run under way", true, 101, 279, false, false, true, {}, 0, 1},
      {"launcher newer", true, 100, 280, false, false, false, {"updateAvailable"}, 0, 1},
      {"launcher newer, PLAY waits", true, 100, 280, true, false, false, {}, 1, 1},
      {"client open", true, 101, 280, true, true, false, {"updateReady"}, 0, 0},
      {"client open, nothing newer", true, 100, 279, true, true, false, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each row: an offered launcher is remembered, so a shared one would keep the
    // later launcher rows from making their offer.
    PatchStatus fresh(session(), hooks());
    snap.shownVersion = 100;
    playPending = c.playPending;
    gameRunning = c.gameRunning;
    running = c.running;
    calls.clear();
    starts.clear();
    resumePidClears = 0;
    fresh.onUpdateCheckResult(c.success, c.game, c.launcher);
    EXPECT_EQ(callNames(), c.calls);
    EXPECT_EQ(starts.size(), c.starts);
    EXPECT_EQ(resumePidClears, c.resumePidClears);
  }
}

TEST_F(PatchStatusTest, NewerLauncherIsOfferedOnceUntilApplyUpdate) {
  snap.shownVersion = 100;
  // The game is newer as well, but the launcher offer comes first: no run starts, and the client
  // flag tells the page about the other update.
  status.onUpdateCheckResult(true, 101, 280);
  ASSERT_EQ(callNames(), std::vector<std::string>{"updateAvailable"});
  EXPECT_EQ(calls[0].value, (json{{"launcher", true}, {"client", true}}));

  calls.clear();
  status.onUpdateCheckResult(true, 100, 280);
  // Even a launcher newer than the one offered does not bring a second offer.
  status.onUpdateCheckResult(true, 100, 281);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(starts.empty());

  // Starts the run and also lifts the block, so the next check that finds 280 makes an offer
  // again, this time with nothing new for the client.
  status.applyUpdate();
  EXPECT_EQ(starts, std::vector<PatchMode>{PatchMode::Update});
  status.onUpdateCheckResult(true, 100, 280);
  ASSERT_EQ(callNames(), std::vector<std::string>{"updateAvailable"});
  EXPECT_EQ(calls[0].value, (json{{"launcher", true}, {"client", false}}));
}

TEST_F(PatchStatusTest, PeriodicCheckOnlyWhenIdleNotBusyAndNotSelfUpdating) {
  loop.setMessageHandler([this](platform::Message&) { ++checkResults; });
  struct Case {
    bool running, pageBusy, selfUpdating;
    int fetches;
  };
  // Each of the first three rows sets one obstacle alone, which shows that any single one prevents
  // the check.
  for (Case c : {Case{true, false, false, 0}, Case{false, true, false, 0}, Case{false, false, true, 0},
                 Case{false, false, false, 1}}) {
    running = c.running;
    pageBusy = c.pageBusy;
    selfUpdating = c.selfUpdating;
    playPending = true;
    fetches = 0;
    checkResults = 0;
    status.onPeriodicCheck();
    // Waits for the answer before the next row changes the fields the job reads and resets the
    // counters.
    if (c.fetches) {
      ASSERT_TRUE(loop.pumpUntil([this] { return checkResults == 1; }, std::chrono::seconds(10)));
    }
    EXPECT_EQ(fetches.load(), c.fetches);
    EXPECT_EQ(playPending, c.fetches == 0);  // cleared only when the check starts
  }
}

TEST_F(PatchStatusTest, StartingCommandsDoNothingDuringARun) {
  running = true;
  status.retry();
  status.repair();
  status.applyUpdate();
  // Records the one-time skip even though no run can start now, hence the 1 below.
  status.onSelfUpdateFailed();
  status.checkLauncherUpdate();
  EXPECT_TRUE(starts.empty());
  // The launcher check only changes the label.
  ASSERT_EQ(callNames(), std::vector<std::string>{"script"});
  EXPECT_EQ(calls[0].value, host::checkingLauncherUpdateScript());
  EXPECT_EQ(skips, 1);

  running = false;
  status.retry();
  status.repair();
  status.checkLauncherUpdate();
  status.onSelfUpdateFailed();
  // In call order: retry, repair, launcher check, failed self-update. Only repair asks for the
  // Repair mode; the launcher check is an ordinary update run.
  EXPECT_EQ(starts, (std::vector<PatchMode>{PatchMode::Update, PatchMode::Repair, PatchMode::Update,
                                            PatchMode::Update}));
  EXPECT_EQ(skips, 2);
}

TEST_F(PatchStatusTest, PauseResumeAndPageBusyReachTheirOwners) {
  status.pause();
  status.resume();
  EXPECT_EQ(pauses, 1);
  EXPECT_EQ(resumes, 1);

  status.uiBusy({{"busy", true}});
  EXPECT_TRUE(pageBusy);
  status.uiBusy({{"busy", "yes"}});  // not a bool
  EXPECT_FALSE(pageBusy);
  // Set to true again first; otherwise the false expected after the empty object could be left
  // over from the call before. A missing member and one of the wrong type both count as not busy.
  status.uiBusy({{"busy", true}});
  status.uiBusy(json::object());
  EXPECT_FALSE(pageBusy);
}

}  // namespace
}  // namespace varnok::updates
