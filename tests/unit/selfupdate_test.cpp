// The launcher's self-update against a real HTTPS server and a temporary install folder: the
// splash's texts, the download and checksum checks, the swap and its way back after a failed
// start or a new launcher that never shows itself, the hand-over to the new launcher, and the
// leftovers of earlier swaps.
#include "selfupdate/selfupdate_module.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/product.h"
#include "core/ui_events.h"
#include "fakes/fake_event_loop.h"
#include "fakes/fake_instance_lock.h"
#include "fakes/fake_processes.h"
#include "fakes/fake_splash.h"
#include "fakes/module_harness.h"
#include "net/transfer.h"
#include "selfupdate/leftover_cleanup.h"
#include "selfupdate/splash_state.h"
#include "support/temp_dir.h"
#include "support/test_https_server.h"

namespace varnok::selfupdate {
namespace {

// The two texts differ, so reading a file back tells which build lies under a name.
constexpr char kOldLauncher[] = "old launcher build 279";
constexpr char kNewLauncher[] = "new launcher build 280, a little longer";

// Lists folders and links as well as files. Comparing the whole set with an expected one also
// catches a stray download or backup that a test would not think to name.
std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

TEST(SplashFrame, TextsAndBarFollowTheState) {
  // The splash names the new build in the form the page and the tray give this one.
  EXPECT_EQ(versionText(280), "2.8.0");
  EXPECT_EQ(versionText(1000), "10.0.0");
  EXPECT_EQ(versionText(base::product::kLauncherBuild), base::product::kLauncherVersion);
  struct Case {
    std::int64_t downloaded, total;
    bool failed;
    std::string detail;
    double fraction;
    std::string status, shownDetail;
  };
  const std::string updating = "Updating launcher to v2.8.0\u2026";
  const std::string gaveUp = "Update failed \u2014 continuing with the current version\u2026";
  const Case cases[] = {
      {0, 3 * 1048576, false, "", 0, updating, "0%  \u00b7  0.0 / 3.0 MB"},
      {1572864, 3 * 1048576, false, "", 0.5, updating, "50%  \u00b7  1.5 / 3.0 MB"},
      // An offer without a size counts as 1 byte: the first byte fills the bar.
      {1, 1, false, "", 1, updating, "100%  \u00b7  0.0 / 0.0 MB"},
      {5000, 1, false, "", 1, updating, "100%  \u00b7  0.0 / 0.0 MB"},
      {10, 0, false, "", 0, updating, "0%  \u00b7  0.0 / 0.0 MB"},
      {1048576, 2 * 1048576, true, "Step: start  \u00b7  system error 13", 0.5, gaveUp,
       "Step: start  \u00b7  system error 13"},
      // A failure without a detail keeps the numbers.
      {1048576, 2 * 1048576, true, "", 0.5, gaveUp, "50%  \u00b7  1.0 / 2.0 MB"},
  };
  for (const Case& c : cases) {
    SplashState state;
    state.versionText = "2.8.0";
    state.laterText = "Later";
    state.downloaded = c.downloaded;
    state.total = c.total;
    state.detail = c.detail;
    state.failed = c.failed;
    platform::SplashFrame frame = splashFrame(state);
    EXPECT_DOUBLE_EQ(frame.fraction, c.fraction) << c.downloaded << "/" << c.total;
    EXPECT_EQ(frame.status, c.status);
    EXPECT_EQ(frame.detail, c.shownDetail);
    // "Later" is offered while the update runs, not once it failed.
    EXPECT_EQ(frame.skipLabel, c.failed ? "" : "Later");
    state.skipped = true;
    EXPECT_EQ(splashFrame(state).skipLabel, "");
  }
}

class SelfUpdateTest : public ::testing::Test, protected test::ModuleHarness {
 protected:
  // Each path is built from the member before it, so dir, exeDir and exePath must stay declared in
  // that order.
  SelfUpdateTest() : exeDir(dir.at("Varnok")), exePath(exeDir + "/VarnokAutopatcher.exe") {
    dir.write("Varnok/VarnokAutopatcher.exe", kOldLauncher);
    ::chmod(exePath.c_str(), 0755);
    test::trustTestCa();
    // Loop timers reach the module through the registry; the leftovers test depends on this when
    // it advances the clock.
    loop.setTimerHandler([this](int id) { registry.tick(id); });
  }
  // Jobs call back into this fixture, and made is destroyed before workers because it is declared
  // last. The workers therefore have to stop here, while everything a job may touch still exists.
  ~SelfUpdateTest() override { workers.stopAll(); }

  void SetUp() override { ASSERT_TRUE(server.start()); }

  // The site serves `bytes` as the launcher; the offer names them with their checksum and size.
  void publish(const std::string& bytes, std::int32_t version = 280) {
    site.write("autopatcher/latest_kaldor.exe", bytes);
    offer.version = version;
    offer.size = static_cast<std::int64_t>(bytes.size());
    // Size and checksum describe the bytes as served, so a fresh offer is valid until a test
    // spoils it. The root is not touched here and keeps whatever an earlier step put into it.
    offer.checksum = net::sha256FileHex(site.at("autopatcher/latest_kaldor.exe"));
  }

  SelfUpdateModule& module() {
    if (made) return *made;
    core::PatchControl patch;
    patch.launcherOffer = [this] { return offer; };
    patch.patchWithoutLauncher = [this] { ++gamePatchRuns; };
    SelfUpdateServices services{registry, loop, workers, flags, patch, &splash, processes, exePath, exeDir};
    services.exitNow = [this](int code) { exitCode = code; };
    services.hideMainWindow = [this] { ++hides; };
    services.showMainWindow = [this] { ++shows; };
    services.defaultRoot = server.url("/autopatcher");
    services.failureWait = [this](int ms, const base::CancelToken&) { failureShownMs = ms; };
    services.simpleMode = simpleMode;
    services.nativeText = [](const std::string& key) { return key == "splash_later" ? "Sp\u00e4ter" : ""; };
    services.downloadDeadline = deadline;
    services.firstShowLimitMs = 300;
    services.instance = &instance;
    made = std::make_unique<SelfUpdateModule>(std::move(services));
    return *made;
  }

  // What the launcher the update starts does: shows its page (its cleanup then takes the
  // set-aside launcher), ends at once, or shows nothing and runs on.
  enum class Successor { Shows, Ends, Hangs };

  // Offers the launcher and runs until the process would end or the failure came back.
  void offerAndRun(Successor successor = Successor::Shows) {
    module();
    core::events::post(loop, core::events::SelfUpdateOffered{});
    bool started = false;
    ASSERT_TRUE(pumpUntil([&] {
      if (!started && !processes.starts.empty() && processes.startError == 0) {
        started = true;
        for (const std::string& name : namesIn(exeDir))
          filesAtStart[name] = base::files::readFile(exeDir + "/" + name).value_or("<folder>");
        if (successor == Successor::Shows) cleanupOldLauncherFiles(exeDir, SetAside::Remove);
        if (successor == Successor::Ends) processes.exit(processes.nextPid - 1, 0xC0000005);
      }
      return exitCode.load() >= 0 || shows > 0;
    }));
    ASSERT_TRUE(pumpUntil([this] { return workers.active() == 0; }));
  }

  // The job's last steps post nothing to wake the loop: look again every few milliseconds.
  bool pumpUntil(const std::function<bool()>& done) {
    // A job that hangs turns into a failed assertion after 30 seconds instead of blocking the test
    // run.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      loop.pumpUntil(done, std::chrono::milliseconds(10));
    }
    return true;
  }

  std::string launcherBytes() const { return base::files::readFile(exePath).value_or("<none>"); }

  test::TempDir dir;
  test::TempDir site;
  test::TestHttpsServer server{site.path()};
  std::string exeDir, exePath;
  base::Workers workers;
  core::LauncherFlags flags;
  test::FakeSplash splash;
  test::FakeProcesses processes;
  test::FakeInstanceLock instance;
  std::map<std::string, std::string> filesAtStart;  // exeDir as the new launcher started
  patcher::LauncherOffer offer;
  std::atomic<int> exitCode{-1};
  int hides = 0, shows = 0, gamePatchRuns = 0, failureShownMs = 0;
  bool simpleMode = false;
  DownloadDeadline deadline{};
  std::unique_ptr<SelfUpdateModule> made;
};

// "-simple" is the only way into simple mode: the updated launcher keeps it.
TEST_F(SelfUpdateTest, SimpleModeLauncherStartsItsSuccessorInSimpleMode) {
  // Has to come before offerAndRun(), which builds the module with this value.
  simpleMode = true;
  publish(kNewLauncher);
  offerAndRun();
  ASSERT_EQ(processes.starts.size(), 1u);
  EXPECT_EQ(processes.starts[0].args, (std::vector<std::string>{"-ignoreinstances", "-simple"}));
}

TEST_F(SelfUpdateTest, NewLauncherIsSwappedInStartedAndThisOneEnds) {
  publish(kNewLauncher);
  offerAndRun();

  EXPECT_EQ(exitCode.load(), 0);
  ASSERT_EQ(processes.starts.size(), 1u);
  EXPECT_EQ(processes.starts[0].program, exePath);
  EXPECT_EQ(processes.starts[0].args, std::vector<std::string>{"-ignoreinstances"});
  EXPECT_EQ(processes.starts[0].workingFolder, exeDir);
  EXPECT_EQ(launcherBytes(), kNewLauncher);
  struct stat st {};
  ASSERT_EQ(::stat(exePath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // The old build stood beside it until the new launcher showed itself and cleaned it up.
  EXPECT_EQ(filesAtStart, (std::map<std::string, std::string>{{"VarnokAutopatcher.exe", kNewLauncher},
                                                               {"old_launcher.bak", kOldLauncher}}));
  EXPECT_EQ(namesIn(exeDir), std::set<std::string>{"VarnokAutopatcher.exe"});
  // The install's name went to the new launcher as it started.
  EXPECT_EQ(instance.releases, 1);
  EXPECT_TRUE(instance.claimed.empty());

  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/autopatcher/latest_kaldor.exe?v=280");
  EXPECT_TRUE(flags.selfUpdating);
  EXPECT_EQ(hides, 1);
  EXPECT_EQ(shows, 0);
  EXPECT_EQ(gamePatchRuns, 0);
  EXPECT_TRUE(splash.shown);
  EXPECT_EQ(splash.logoFile, exeDir + "/ui/assets/logo.png");
  platform::SplashFrame frame = splash.frame();
  EXPECT_EQ(frame.status, "Updating launcher to v2.8.0\u2026");
  EXPECT_DOUBLE_EQ(frame.fraction, 1.0);
}

TEST_F(SelfUpdateTest, OfferWithoutSizeFillsTheBarAndComesFromItsOwnRoot) {
  publish(kNewLauncher, 281);
  site.write("mirror/latest_kaldor.exe", kNewLauncher);
  // Written after publish(), which computed the checksum from the real bytes. A download from the
  // default root would now fail the checksum, so success proves that the offer's own root was
  // used.
  site.write("autopatcher/latest_kaldor.exe", "not this one");
  // Without a size there is no length limit to enforce, so the checksum alone decides.
  offer.size = 0;
  offer.root = server.url("/mirror");
  offerAndRun();

  EXPECT_EQ(exitCode.load(), 0);
  EXPECT_EQ(launcherBytes(), kNewLauncher);
  EXPECT_EQ(server.requests().at(0).target, "/mirror/latest_kaldor.exe?v=281");
  EXPECT_DOUBLE_EQ(splash.frame().fraction, 1.0);
}

// Each failure leaves the running launcher where it was, and nothing of the new one.
TEST_F(SelfUpdateTest, FailedDownloadOrChecksumKeepsTheLauncherAndPatchesTheGame) {
  struct Case {
    const char* name;
    std::function<void(patcher::LauncherOffer&)> spoil;
    std::string step;
  };
  // The checksum comparison is case-sensitive, so upper-case digits fail although the bytes are
  // right. A size one too small means 39 bytes arrive where 38 are allowed, which stops the
  // download itself. The unreachable root comes last because publish() does not reset the root for
  // a following case.
  const Case cases[] = {
      {"upper-case checksum",
       [](patcher::LauncherOffer& o) {
         for (char& c : o.checksum) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       "checksum"},
      // The server sends one byte more than was signed: the file never grows past the size.
      {"longer than signed", [](patcher::LauncherOffer& o) { o.size -= 1; }, "download"},
      {"server unreachable", [](patcher::LauncherOffer& o) { o.root = "https://127.0.0.1:1"; }, "download"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same module serves all the cases, so a failed update must leave it ready for the next
    // offer. The counters go back to their start values so that each case is judged on its own.
    exitCode = -1;
    shows = hides = gamePatchRuns = failureShownMs = 0;
    // The module holds the address of splash, so the fake is overwritten in place rather than
    // replaced by another object.
    splash = test::FakeSplash{};
    publish(kNewLauncher);
    c.spoil(offer);
    offerAndRun();

    EXPECT_EQ(exitCode.load(), -1);
    EXPECT_TRUE(processes.starts.empty());
    EXPECT_EQ(launcherBytes(), kOldLauncher);
    EXPECT_EQ(namesIn(exeDir), std::set<std::string>{"VarnokAutopatcher.exe"});
    EXPECT_EQ(splash.frame().status, "Update failed \u2014 continuing with the current version\u2026");
    EXPECT_EQ(splash.frame().detail, "Step: " + c.step);
    EXPECT_EQ(failureShownMs, 2500);
    // Then the window is back and the game is patched without the offer.
    EXPECT_FALSE(splash.shown);
    EXPECT_EQ(splash.closes, 1);
    EXPECT_FALSE(flags.selfUpdating);
    EXPECT_EQ(hides, 1);
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(gamePatchRuns, 1);
  }
}

// A launcher of 200 KB trickled at 4 KB/s, above the low-speed floor, would keep the splash up for
// fifty seconds; its deadline (here a second plus the size at 1 MiB/s) ends it as a failed download.
TEST_F(SelfUpdateTest, ADownloadPastItsDeadlineFailsAndTheLauncherCarriesOn) {
  publish(std::string(200 * 1024, 'L'));
  server.setFault("/autopatcher/latest_kaldor.exe", test::Fault::trickle(4096));
  deadline = {1000, 1 << 20, 1000};
  const auto start = std::chrono::steady_clock::now();
  offerAndRun();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));

  EXPECT_EQ(exitCode.load(), -1);
  EXPECT_EQ(launcherBytes(), kOldLauncher);
  EXPECT_EQ(namesIn(exeDir), std::set<std::string>{"VarnokAutopatcher.exe"});
  EXPECT_EQ(splash.frame().detail, "Step: download");
  EXPECT_EQ(failureShownMs, 2500);
  EXPECT_EQ(shows, 1);
  EXPECT_EQ(gamePatchRuns, 1);
}

// "Later" on the splash: the download stops, no failure is shown, the window comes back and the
// game is patched with this launcher.
TEST_F(SelfUpdateTest, LaterOnTheSplashStopsTheDownloadAndCarriesOn) {
  publish(std::string(200 * 1024, 'L'));
  server.setFault("/autopatcher/latest_kaldor.exe", test::Fault::trickle(4096));
  module();
  core::events::post(loop, core::events::SelfUpdateOffered{});
  ASSERT_TRUE(pumpUntil([this] { return !server.requests().empty(); }));
  EXPECT_EQ(splash.frame().skipLabel, "Sp\u00e4ter");  // in the launcher's language
  splash.pressSkip();
  EXPECT_EQ(splash.frame().skipLabel, "");
  ASSERT_TRUE(pumpUntil([this] { return shows > 0 && workers.active() == 0; }));

  EXPECT_EQ(exitCode.load(), -1);
  EXPECT_TRUE(processes.starts.empty());
  EXPECT_EQ(launcherBytes(), kOldLauncher);
  EXPECT_EQ(namesIn(exeDir), std::set<std::string>{"VarnokAutopatcher.exe"});
  EXPECT_FALSE(splash.frame().status.starts_with("Update failed"));
  EXPECT_EQ(failureShownMs, 0);
  EXPECT_FALSE(splash.shown);
  EXPECT_FALSE(flags.selfUpdating);
  EXPECT_EQ(gamePatchRuns, 1);
}

TEST_F(SelfUpdateTest, FailedStartPutsTheOldLauncherBackUnderItsName) {
  publish(kNewLauncher);
  // The swap is already done when the start fails, so the new file has to go and the backup has to
  // return to the launcher's name.
  processes.startError = EACCES;
  offerAndRun();

  ASSERT_EQ(processes.starts.size(), 1u);
  EXPECT_EQ(exitCode.load(), -1);
  EXPECT_EQ(launcherBytes(), kOldLauncher);
  EXPECT_EQ(namesIn(exeDir), std::set<std::string>{"VarnokAutopatcher.exe"});
  // Unlike the download and checksum failures, a failed start adds the system error to the step,
  // and it stays on screen longer: 4000 ms instead of 2500.
  EXPECT_EQ(splash.frame().detail, "Step: start  \u00b7  system error " + std::to_string(EACCES));
  EXPECT_EQ(failureShownMs, 4000);
  EXPECT_FALSE(flags.selfUpdating);
  EXPECT_EQ(shows, 1);
  EXPECT_EQ(gamePatchRuns, 1);
}

TEST_F(SelfUpdateTest, BackupNameThatCannotBeFreedGivesWayToTheTickName) {
  dir.write("Varnok/old_launcher.bak/kept", "a folder cannot be removed as a file");
  publish(kNewLauncher);
  offerAndRun();

  EXPECT_EQ(exitCode.load(), 0);
  EXPECT_EQ(launcherBytes(), kNewLauncher);
  std::vector<std::string> ticked;
  for (const auto& [name, bytes] : filesAtStart)
    if (std::regex_match(name, std::regex(R"(old_launcher\.[0-9]+\.bak)"))) ticked.push_back(name);
  ASSERT_EQ(ticked.size(), 1u);
  EXPECT_EQ(filesAtStart[ticked[0]], kOldLauncher);
  EXPECT_TRUE(base::files::fileExists(exeDir + "/old_launcher.bak/kept"));
}

// A new build that ends before it showed its page, or never shows it: the player is left with
// this launcher, under its own name, holding the install's name again.
TEST_F(SelfUpdateTest, ANewLauncherThatNeverShowsItselfIsReplacedByThisOne) {
  for (const Successor successor : {Successor::Ends, Successor::Hangs}) {
    SCOPED_TRACE(successor == Successor::Ends ? "ends at once" : "shows nothing");
    exitCode = -1;
    shows = gamePatchRuns = 0;
    instance = test::FakeInstanceLock{};
    processes.terminated.clear();
    publish(kNewLauncher);
    offerAndRun(successor);

    EXPECT_EQ(exitCode.load(), -1);
    EXPECT_EQ(launcherBytes(), kOldLauncher);
    EXPECT_EQ(namesIn(exeDir), std::set<std::string>{"VarnokAutopatcher.exe"});
    EXPECT_EQ(splash.frame().detail, "Step: start");
    EXPECT_EQ(instance.releases, 1);
    EXPECT_EQ(instance.claimed, std::vector<std::string>{base::product::kInstanceName});
    EXPECT_EQ(processes.terminated,
              successor == Successor::Hangs ? std::vector<std::uint32_t>{processes.nextPid - 1}
                                            : std::vector<std::uint32_t>{});
    EXPECT_FALSE(flags.selfUpdating);
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(gamePatchRuns, 1);
  }
}

TEST_F(SelfUpdateTest, OfferNotAboveThisBuildIsNeverApplied) {
  for (std::int32_t version : {base::product::kLauncherBuild, base::product::kLauncherBuild - 1, 0}) {
    SCOPED_TRACE(version);
    publish(kNewLauncher, version);
    gamePatchRuns = 0;
    module();
    core::events::post(loop, core::events::SelfUpdateOffered{});
    loop.pump();
    EXPECT_EQ(gamePatchRuns, 1);  // the game run goes on without it
  }
  EXPECT_EQ(workers.active(), 0u);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(flags.selfUpdating);
  EXPECT_EQ(hides, 0);
  EXPECT_EQ(splash.shows, 0);
  EXPECT_EQ(launcherBytes(), kOldLauncher);
}

TEST_F(SelfUpdateTest, LeftoversGoAtStartAndOnceMoreLaterButNotDuringASwap) {
  const std::vector<std::string> leftovers = {"old_kaldor.bak", "latest_launcher.download", "old_launcher.bak",
                                              "old_launcher.1234.bak", "old_launcherX.bak"};
  auto writeLeftovers = [&] {
    for (const std::string& name : leftovers) dir.write("Varnok/" + name, "left over");
  };
  const std::set<std::string> kept = {"VarnokAutopatcher.exe", "old_launcher.txt", "old_launcher.7.bak",
                                      "kaldor.ini"};
  dir.write("Varnok/old_launcher.txt", "not a backup");
  dir.write("Varnok/kaldor.ini", "102");
  dir.write("Varnok/old_launcher.7.bak/inside", "a folder stays");
  std::filesystem::create_symlink(dir.at("outside"), exeDir + "/old_launcher.link.bak");
  writeLeftovers();

  module();  // at start-up: the set-aside launchers wait until this one has shown itself
  std::set<std::string> keptWithLink = kept;
  for (const char* name : {"old_launcher.link.bak", "old_launcher.bak", "old_launcher.1234.bak", "old_launcherX.bak"})
    keptWithLink.insert(name);
  EXPECT_EQ(namesIn(exeDir), keptWithLink);
  loop.advance(kLeftoverPassMs);
  EXPECT_EQ(namesIn(exeDir), keptWithLink) << "not shown yet";
  made->launcherShown();
  keptWithLink = kept;
  keptWithLink.insert("old_launcher.link.bak");  // a link is not a regular file
  EXPECT_EQ(namesIn(exeDir), keptWithLink);
  ::unlink((exeDir + "/old_launcher.link.bak").c_str());

  writeLeftovers();
  flags.selfUpdating = true;
  loop.advance(kLeftoverPassMs);
  EXPECT_EQ(namesIn(exeDir).size(), kept.size() + leftovers.size());  // the swap's files are its own
  flags.selfUpdating = false;
  loop.advance(kLeftoverPassMs);
  EXPECT_EQ(namesIn(exeDir), kept);
  EXPECT_FALSE(loop.timerActive(registry.timerId("selfupdate.leftovers")));  // one pass, then done
}

}  // namespace
}  // namespace varnok::selfupdate
