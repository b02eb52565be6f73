#include "patcher/patch_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "core/ui_events.h"
#include "net/transfer.h"
#include "support/patch_fixture.h"
#include "support/publish_fixture.h"

namespace varnok::patcher {
namespace {

using test::Fault;
using test::FileSet;
using S = PatchState;

// A file that cannot be read yields a marker text, so a comparison with expected content fails
// visibly instead of dereferencing an empty result.
std::string bytesOf(const std::string& path) { return base::files::readFile(path).value_or("<missing>"); }

// Holds the scan at its first file until released, so that a test can act while it verifies.
class ScanGate {
 public:
  // The returned operations point back to this gate, so the gate must outlive the session that
  // uses them; the tests declare it before the run for that reason. Everything but opening for
  // reading stays real.
  FileOps ops() {
    FileOps ops = realFileOps();
    ops.openForReading = [this, real = ops.openForReading](const std::string& path) {
      std::unique_lock<std::mutex> lock(mutex_);
      reached_ = true;
      changed_.notify_all();
      // The scanning thread sleeps here without holding the mutex, which lets release() take it.
      // Once open_ is set the predicate is true at once, so later files pass without a stop.
      changed_.wait(lock, [this] { return open_; });
      return real(path);
    };
    return ops;
  }
  void waitUntilReached() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate also covers a scan that got to the gate before this call: the flag is already
    // set and the wait returns immediately.
    changed_.wait(lock, [this] { return reached_; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Both flags go from false to true and never back, so a gate holds one scan only; a second held
  // run needs a new gate.
  bool reached_ = false;
  bool open_ = false;
};

// The full-install set 100 and the versions 101 (same files) and 102 (two files changed).
class PatchSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed assertion in SetUp also keeps the test body from running, so the tests
    // may take a started site with all three sets published for granted.
    if (!test::haveTestKey()) GTEST_SKIP() << "the build carries a release key";
    ASSERT_TRUE(site.start());
    ASSERT_TRUE(site.publishBase(100, base100));
    ASSERT_TRUE(site.publishVersion(101, v101()));
    ASSERT_TRUE(site.publishVersion(102, v102()));
  }

  // The two erased files exist in the full-install set alone. They let tests tell what a run does
  // with files that the current version's list does not mention.
  FileSet v101() const {
    FileSet files = base100;
    files.erase("base_only.dat");
    files.erase("UserData/macros.txt");
    return files;
  }
  FileSet v102() const {
    FileSet files = v101();
    // Same 30000 bytes as in the full-install set but different content, so a comparison by size
    // alone would miss this change; data/b.pak below grows from 5000 to 6000.
    files["Varnok.exe"] = test::randomBytes(30000, 11);
    files["data/b.pak"] = test::randomBytes(6000, 13);
    return files;
  }
  // A completed install of `files` (and of the full-install files no version lists) at
  // `version`, written directly.
  void installed(const FileSet& files, int version) {
    // Writes over what is there and removes nothing, so a second call on the same folder leaves
    // files from the first that `files` does not name.
    for (const char* path : {"base_only.dat", "UserData/macros.txt"}) game.write(path, base100.at(path));
    for (const auto& [path, content] : files) game.write(path, content);
    // The installed version is plain decimal text. It need not agree with the files written above:
    // a test can claim an older version to make the run scan files that are already right.
    game.write("kaldor.ini", std::to_string(version));
  }
  // Makes a new session on the same folder with each call, so what carries over from one run to
  // the next is what lies on disk.
  std::unique_ptr<test::SessionRun> session(FileOps ops = realFileOps()) {
    return std::make_unique<test::SessionRun>(site, game.path(), std::move(ops));
  }
  std::string installedVersion() { return bytesOf(game.at("kaldor.ini")); }

  const FileSet base100 = {{"Varnok.exe", test::randomBytes(30000, 1)},
                           {"data/a.pak", test::randomBytes(60000, 2)},
                           {"data/b.pak", test::randomBytes(5000, 3)},
                           {"UserData/kaldor.cfg", "VIDEO\t1\n"},
                           {"base_only.dat", test::randomBytes(2000, 4)},
                           {"UserData/macros.txt", "base only, the player's own"}};
  test::PatchSite site;
  test::TempDir game;
};

TEST_F(PatchSessionTest, FullInstallThenUpdateToTheCurrentVersion) {
  // The first Verifying and Downloading pair installs set 100, the second Verifying checks the
  // result against the current version's list. For 102 two files differ, hence another
  // Downloading; 101 has the same content, so its run goes straight to Ready.
  struct Case {
    int current;
    std::vector<S> states;
    const char* message;
  } cases[] = {
      {102, {S::Checking, S::Verifying, S::Downloading, S::Verifying, S::Downloading, S::Ready},
       "Update complete — you are ready to play."},
      {101, {S::Checking, S::Verifying, S::Downloading, S::Verifying, S::Ready},
       "All files up to date — you are ready to play."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    // Removes the game folder itself, not just its content, so the run also has to create it.
    std::filesystem::remove_all(game.path());
    ASSERT_TRUE(site.latest(c.current, 100));
    auto run = session();
    PatchSnapshot end = run->runToEnd(PatchMode::Update);
    EXPECT_EQ(run->states(), c.states);
    EXPECT_EQ(end.message, c.message);
    EXPECT_EQ(end.title, "");
    EXPECT_EQ(end.shownVersion, c.current);
    EXPECT_EQ(end.progress, 100);
    EXPECT_TRUE(test::folderHolds(game.path(), c.current == 102 ? v102() : v101()));
    // No current list names this file; the step from the full-install set to the current version
    // must leave it in place.
    EXPECT_EQ(bytesOf(game.at("base_only.dat")), base100.at("base_only.dat"));
    EXPECT_EQ(installedVersion(), std::to_string(c.current));
    // The marker of an unfinished install must be gone by the time the run reports Ready.
    EXPECT_FALSE(base::files::fileExists(game.at(".varnok_install_incomplete")));
    for (const char* folder : {"screenshot", "syserr", "upload", "lib/log"})
      EXPECT_TRUE(base::files::folderExists(game.at(folder))) << folder;
    // Every path once, whatever the number of lists it was in.
    EXPECT_EQ(bytesOf(game.at("unins.ini")), "UserData/kaldor.cfg\nUserData/macros.txt\nVarnok.exe\nbase_only.dat\ndata/a.pak\ndata/b.pak\n");
  }
}

TEST_F(PatchSessionTest, QuickCheckOfACurrentInstall) {
  // A missing file shows in the message as well as on disk: a run that had to restore one ends
  // with "All files verified", one that restored nothing with "Latest version installed". The last
  // two rows leave the file missing and still end in Ready, once because it is preserved and once
  // because the list cannot be had.
  struct Case {
    const char* what;
    const char* removed;
    bool listUnreachable;
    const char* message;
    bool restored;
  } cases[] = {
      {"all there", nullptr, false, "Latest version installed — you are ready to play.", false},
      {"a file of the current list gone", "data/a.pak", false, "All files verified — your client is intact.", true},
      {"a file of the full-install set gone", "base_only.dat", false, "All files verified — your client is intact.",
       true},
      {"a preserved file of the full-install set gone", "UserData/macros.txt", false,
       "Latest version installed — you are ready to play.", false},
      {"current list unreachable", "data/a.pak", true, "Latest version installed — you are ready to play.", false},
  };
  ASSERT_TRUE(site.latest(102, 100));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(game.path());
    installed(v102(), 102);
    if (c.removed) ::unlink(game.at(c.removed).c_str());
    // Only the list of version 102 fails; the version document still loads, so the run gets past
    // its first step.
    if (c.listUnreachable) site.server().setFault("/autopatcher/102/checksums.txt", Fault::respond(404, ""));
    auto run = session();
    PatchSnapshot end = run->runToEnd(PatchMode::Update);
    site.server().clearFaults();
    EXPECT_EQ(end.state, S::Ready);
    EXPECT_EQ(end.message, c.message);
    if (c.removed) {
      EXPECT_EQ(base::files::fileExists(game.at(c.removed)), c.restored);
    }
    EXPECT_EQ(installedVersion(), "102");
  }
}

TEST_F(PatchSessionTest, ErrorsNameTheirCause) {
  const std::string host = site.host();
  auto toHttp = [&](const std::string& path) { site.server().setFault(path, Fault::redirect(302, "http://" + host + path)); };
  const std::string insecure = "The update server " + host +
                               " sent the download of game files on to an insecure (http://) address, so they were "
                               "not downloaded. Retry later; if it happens again, tell the game's support.";
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* title;
    std::string message;
  } cases[] = {
      {"version document unreachable", [&] { site.server().setFault("/autopatcher/latest.sig", Fault::respond(404, "")); },
       "CANNOT REACH UPDATE SERVER", "Could not load the version info from " + host + "."},
      {"no usable game version", [&] { ASSERT_TRUE(site.writeLatest("base_version=100\n")); },
       "CANNOT REACH UPDATE SERVER", "The update server returned an invalid version file."},
      {"nothing to install from", [&] { ASSERT_TRUE(site.latest(102, 0)); }, "INSTALLER NOT READY",
       "The game files are not available to install right now. Please retry in a moment, or download the full "
       "client from " + host + "/download."},
      {"full-install list missing", [&] { ASSERT_TRUE(site.latest(102, 99)); }, "INSTALL INFO DOWNLOAD FAILED",
       "Could not load or verify the game file list. Check your connection, then retry."},
      {"current list missing", [&] { ASSERT_TRUE(site.latest(103, 100)); }, "UPDATE INFO DOWNLOAD FAILED",
       "Could not load or verify the file list for version 103."},
      {"a packed file unreachable while installing",
       [&] { site.server().setFault("/autopatcher/base/100/files/data/b.pak.gz", Fault::respond(404, "")); },
       "DOWNLOAD FAILED — CONNECTION LOST",
       "Could not download all game files from " + host +
           ". Check your connection, then retry — the download resumes from where it stopped."},
      {"a packed file unreachable while updating",
       [&] { site.server().setFault("/autopatcher/102/files/data/b.pak.gz", Fault::respond(404, "")); },
       "DOWNLOAD FAILED — CONNECTION LOST",
       "Could not download all files from " + host +
           ". Check your connection, then retry — the download resumes from where it stopped."},
      // A packed file the server sends on to http:// is refused, and the player is told why.
      {"a packed file redirected to http:// while installing", [&] { toHttp("/autopatcher/base/100/files/data/b.pak.gz"); },
       "DOWNLOAD REFUSED — INSECURE ADDRESS", insecure},
      {"a packed file redirected to http:// while updating", [&] { toHttp("/autopatcher/102/files/data/b.pak.gz"); },
       "DOWNLOAD REFUSED — INSECURE ADDRESS", insecure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(game.path());
    ASSERT_TRUE(site.latest(102, 100));
    c.arrange();
    auto run = session();
    PatchSnapshot end = run->runToEnd(PatchMode::Update);
    site.server().clearFaults();
    EXPECT_EQ(end.state, S::Error);
    EXPECT_EQ(end.title, c.title);
    EXPECT_EQ(end.message, c.message);
    EXPECT_EQ(end.error.code == PatchError::InsecureAddress, std::string(c.title).find("INSECURE") != std::string::npos);
  }
}

TEST_F(PatchSessionTest, APauseDuringAFetchFailsItAndOneDuringTheScanWaitsForTheFirstDownload) {
  ASSERT_TRUE(site.latest(102, 100));
  {
    // The reply never gets past its headers, which keeps the run in Checking until the pause
    // arrives and cuts the fetch off.
    site.server().setFault("/autopatcher/latest.txt", Fault::stallAfterHeaders());
    auto run = session();
    run->session().start(PatchMode::Update);
    ASSERT_TRUE(run->waitForState(S::Checking));
    run->session().pause();
    ASSERT_TRUE(run->waitUntilIdle());
    EXPECT_EQ(run->session().snapshot().title, "CANNOT REACH UPDATE SERVER");
    site.server().clearFaults();
  }
  // Replaces the empty folder by a complete 101, so the next run goes through the scan and then
  // has two files to download for 102.
  installed(v101(), 101);
  ScanGate gate;
  auto run = session(gate.ops());
  run->session().start(PatchMode::Update);
  gate.waitUntilReached();
  // The scan is blocked at its first file, so the pause is certain to arrive during Verifying. It
  // shows no effect there: the expected states reach Downloading before Paused.
  run->session().pause();
  gate.release();
  ASSERT_TRUE(run->waitForState(S::Paused));
  // A paused run still counts as running; the worker waits for resume() instead of ending.
  EXPECT_TRUE(run->session().isRunning());
  run->session().resume();
  ASSERT_TRUE(run->waitUntilIdle());
  EXPECT_EQ(run->states(), (std::vector<S>{S::Checking, S::Verifying, S::Downloading, S::Paused, S::Downloading, S::Ready}));
  EXPECT_TRUE(test::folderHolds(game.path(), v102()));
}

TEST_F(PatchSessionTest, APausedDownloadResumesFromItsPartialFile) {
  FileSet big = v101();
  // Random bytes hardly shrink when packed, so the .gz is still about 400,000 bytes long and the
  // pause below lands well before its end.
  big["data/a.pak"] = test::randomBytes(400000, 21);
  ASSERT_TRUE(site.publishVersion(103, big));
  ASSERT_TRUE(site.latest(103, 100));
  installed(v101(), 101);
  const std::string packedPath = "/autopatcher/103/files/data/a.pak.gz";
  Fault slow = Fault::trickle(200000);
  site.server().setFault(packedPath, slow);
  auto run = session();
  run->session().start(PatchMode::Update);
  ASSERT_TRUE(run->waitForState(S::Downloading));
  // Waits until part of the packed file is really on disk. A pause before that would leave nothing
  // to resume from, and the second request would have no reason to ask for a range.
  while (!base::files::fileExists(game.at("data/a.pak.gz")) || bytesOf(game.at("data/a.pak.gz")).size() < 10000)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  run->session().pause();
  ASSERT_TRUE(run->waitForState(S::Paused));
  site.server().clearFaults();
  run->session().resume();
  ASSERT_TRUE(run->waitUntilIdle());
  EXPECT_EQ(run->session().snapshot().message, "Update complete — you are ready to play.");
  EXPECT_TRUE(test::folderHolds(game.path(), big));
  std::vector<test::RecordedRequest> requests;
  for (const test::RecordedRequest& r : site.server().requests())
    if (r.path == packedPath) requests.push_back(r);
  // Exactly two requests: one from the start and, after the pause, one that asks for the rest. A
  // third, or a second without a range header, would mean the partial file was thrown away.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].hasHeader("range"));
  EXPECT_TRUE(requests[1].hasHeader("range"));
}

TEST_F(PatchSessionTest, AStopWhileVerifyingPublishesNothingMore) {
  ASSERT_TRUE(site.latest(102, 100));
  installed(v101(), 101);
  ScanGate gate;
  auto run = session(gate.ops());
  run->session().start(PatchMode::Update);
  gate.waitUntilReached();
  EXPECT_EQ(run->session().snapshot().progress, 0);  // file 0 of its list
  // stop() returns only when the run has ended, and the run is held at the gate. Called on this
  // thread it would block before release() could be reached.
  std::thread stopper([&] { run->session().stop(); });
  while (!run->session().stopRequested()) std::this_thread::yield();
  // Opened only after the stop request is visible, so the scan cannot run on into a download
  // first.
  gate.release();
  stopper.join();
  EXPECT_FALSE(run->session().isRunning());
  // The state stays where the stop found it: no Error, Paused or Ready follows.
  EXPECT_EQ(run->session().snapshot().state, S::Verifying);
  EXPECT_EQ(run->states().back(), S::Verifying);
  EXPECT_EQ(installedVersion(), "0");  // the next run verifies in full
}

TEST_F(PatchSessionTest, FilesThatCannotBeOpenedOrReplacedAreNamedUpToThree) {
  ASSERT_TRUE(site.latest(102, 100));
  FileSet many = v102();
  for (const char* extra : {"data/c.pak", "data/d.pak"}) many[extra] = extra;
  ASSERT_TRUE(site.publishVersion(104, many));
  ASSERT_TRUE(site.latest(104, 100));
  // The files already match 104 while the version says 101. The scan therefore runs and would find
  // nothing to replace, which leaves the refused opens as the only cause of failure.
  installed(many, 101);

  FileOps locked = realFileOps();
  // A failed open is reported as a negative errno, whereas the rename replaced further down
  // returns a positive one. The capture copies the real function before the member is overwritten,
  // so the call does not recurse.
  locked.openForReading = [real = locked.openForReading](const std::string& path) {
    return path.find("/data/") != std::string::npos ? -EACCES : real(path);
  };
  PatchSnapshot end = session(locked)->runToEnd(PatchMode::Update);
  EXPECT_EQ(end.title, "SOME FILES COULD NOT BE VERIFIED");
  EXPECT_EQ(end.message,
            "Files may be locked by the game or not readable for your user: data/a.pak · data/b.pak · data/c.pak · "
            "Close the game, then retry.");
  // The snapshot carries the error as a code with every failed file, not only the three named.
  EXPECT_EQ(end.error.code, PatchError::NotVerified);
  EXPECT_EQ(end.error.failedFiles, (std::vector<std::string>{"data/a.pak", "data/b.pak", "data/c.pak", "data/d.pak"}));

  // Puts back the old Varnok.exe and data/b.pak; data/c.pak and data/d.pak stay from the call
  // above and match 104. That leaves exactly two files to replace, the two named in the message.
  installed(v101(), 101);
  FileOps stuck = realFileOps();
  // Fails only the step that moves a finished .new file over the old one, so download and
  // unpacking succeed and the old files must survive.
  stuck.rename = [real = stuck.rename](int folder, const std::string& from, const std::string& to) {
    return from.ends_with(".new") ? EBUSY : real(folder, from, to);
  };
  end = session(stuck)->runToEnd(PatchMode::Update);
  EXPECT_EQ(end.title, "UPDATE COULD NOT BE WRITTEN");
  EXPECT_EQ(end.message,
            "Some files could not be saved (Varnok.exe: could not replace (system error 16) · data/b.pak: could not "
            "replace (system error 16) · close every Varnok window, or make the game folder writable for your user, "
            "then retry).");
  EXPECT_EQ(end.error.code, PatchError::UpdateNotWritten);
  EXPECT_EQ(end.error.failedFiles, (std::vector<std::string>{"Varnok.exe", "data/b.pak"}));
  EXPECT_EQ(end.error.systemError, EBUSY);
  EXPECT_EQ(std::string(errorReportCode(end.error.code)), "disk");
  EXPECT_TRUE(test::folderHolds(game.path(), v101()));
}

TEST_F(PatchSessionTest, ANewerLauncherIsOfferedUnlessTheCheckIsSkippedOnce) {
  installed(v102(), 102);
  ASSERT_TRUE(site.latest(102, 100, 279));
  auto run = session();
  EXPECT_EQ(run->runToEnd(PatchMode::Update).state, S::Ready);

  ASSERT_TRUE(site.latest(102, 100, 280));
  run->clearRecord();
  run->runToEnd(PatchMode::Update);
  EXPECT_EQ(run->states(), std::vector<S>{S::Checking});
  EXPECT_EQ(run->messages().back(), core::events::SelfUpdateOffered::kId);
  // The UI thread may handle the offer before the worker returns: by then the session is idle,
  // so the run that follows a skipped self-update can start.
  EXPECT_FALSE(run->runningWhenPosted().back());
  LauncherOffer offer = run->session().launcherOffer();
  EXPECT_EQ(offer.version, 280);
  EXPECT_EQ(offer.checksum, std::string(64, 'a'));
  EXPECT_EQ(offer.size, 1000);
  EXPECT_EQ(offer.root, site.patchRoot());

  run->session().setSkipLauncherCheck(true);  // the self-update failed
  EXPECT_EQ(run->runToEnd(PatchMode::Update).state, S::Ready);
  EXPECT_FALSE(run->session().skipLauncherCheck());
  run->clearRecord();
  run->runToEnd(PatchMode::Update);
  EXPECT_EQ(run->messages().back(), core::events::SelfUpdateOffered::kId);
}

// A session's stop and pause are its own: one that was made and destroyed without running, or
// one paused mid-run, leaves every other download of the launcher alone.
TEST_F(PatchSessionTest, ASessionCancelsOnlyItsOwnTransfers) {
  ASSERT_TRUE(site.latest(102, 100));
  // Makes a session and destroys it without a start; the download that follows must not notice.
  session().reset();
  std::string body;
  EXPECT_TRUE(net::downloadToMemory(site.patchRoot() + "/latest.txt", body));
  installed(v101(), 101);
  auto run = session();
  run->session().start(PatchMode::Update);
  // Follows the start at once, so the pause may find the run at any early point; the separate
  // download has to succeed in every case.
  run->session().pause();
  EXPECT_TRUE(net::downloadToMemory(site.patchRoot() + "/latest.txt", body));
  run->session().stop();
  EXPECT_TRUE(net::downloadToMemory(site.patchRoot() + "/latest.txt", body));
}

TEST_F(PatchSessionTest, AnOlderVersionDocumentNeverTakesTheFolderBack) {
  installed(v102(), 102);
  // The Update run below ends without noticing the damage; the Repair after it restores the file.
  game.write("data/b.pak", "damaged");
  ASSERT_TRUE(site.latest(101, 100));
  PatchSnapshot end = session()->runToEnd(PatchMode::Update);
  EXPECT_EQ(end.message, "Latest version installed — you are ready to play.");
  EXPECT_EQ(end.shownVersion, 102);

  // A repair checks against the installed version's own list.
  end = session()->runToEnd(PatchMode::Repair);
  EXPECT_EQ(end.message, "All files verified — your client is intact.");
  EXPECT_TRUE(test::folderHolds(game.path(), v102()));
  EXPECT_EQ(installedVersion(), "102");

  // With the tree of 102 gone, the repair cannot get the installed version's list. It must end in
  // an error rather than fall back to the announced 101.
  std::filesystem::remove_all(site.tree() + "/102");
  end = session()->runToEnd(PatchMode::Repair);
  EXPECT_EQ(end.title, "CANNOT REACH UPDATE SERVER");
  EXPECT_EQ(end.message, "The update server returned an invalid version file.");
  EXPECT_EQ(installedVersion(), "102");
}

// A small file system of its own for the game folder (needs the right to mount; skipped without).
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& at, const char* size) : path_(at) {
    ::mkdir(at.c_str(), 0755);
    // The mount is refused without the needed rights; the exit status alone decides mounted(), and
    // the refusal's text is discarded.
    mounted_ = std::system(("mount -t tmpfs -o size=" + std::string(size) + " tmpfs '" + at + "' 2>/dev/null").c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) std::system(("umount '" + path_ + "'").c_str());
  }
  bool mounted() const { return mounted_; }
  bool makeReadOnly() { return std::system(("mount -o remount,ro '" + path_ + "'").c_str()) == 0; }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST_F(PatchSessionTest, AFullDiskOrAReadOnlyFolderEndsInAWriteErrorWithTheOldFilesIntact) {
  FileSet huge = v101();
  huge["data/a.pak"] = test::randomBytes(3 << 20, 31);  // more than the disk holds
  huge["Varnok.exe"] = test::randomBytes(30000, 32);
  ASSERT_TRUE(site.publishVersion(105, huge));
  ASSERT_TRUE(site.latest(105, 100));
  struct Case {
    bool readOnly;
    const char* title;
  } cases[] = {{false, "UPDATE COULD NOT BE WRITTEN"}, {true, "INSTALL COULD NOT BE WRITTEN"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.readOnly ? "read-only" : "full");
    SmallDisk disk(game.at(c.readOnly ? "ro" : "full"), "2m");
    // Without the right to mount, a folder without write permission stands in for the
    // read-only one (only where permissions apply, that is not for root).
    bool byPermissions = c.readOnly && !disk.mounted() && ::geteuid() != 0;
    if (!disk.mounted() && !byPermissions) {
      std::cout << "skipped: cannot mount a small file system here\n";
      continue;
    }
    const std::string folder = game.at(c.readOnly ? "ro/game" : "full/game");
    for (const auto& [path, content] : v101()) ASSERT_TRUE(base::files::writeFileAtomic(folder + "/" + path, content));
    ASSERT_TRUE(writeInstalledVersion(folder, 101));
    if (c.readOnly) {
      ASSERT_TRUE(byPermissions ? std::system(("chmod -R a-w '" + folder + "'").c_str()) == 0 : disk.makeReadOnly());
    }

    test::SessionRun run(site, folder);
    PatchSnapshot end = run.runToEnd(PatchMode::Update);
    EXPECT_EQ(end.title, c.title);
    EXPECT_NE(run.session().lastErrno(), 0);
    for (const auto& [path, content] : v101()) {
      std::string now = bytesOf(folder + "/" + path);
      EXPECT_TRUE(now == content || now == huge.at(path)) << path << " is neither the old nor the new file";
    }
    if (c.readOnly) {
      EXPECT_TRUE(test::folderHolds(folder, v101()));
      if (byPermissions) std::system(("chmod -R u+w '" + folder + "'").c_str());
    } else {
      EXPECT_NE(end.message.find("data/a.pak: could not write file"), std::string::npos) << end.message;
    }
  }
}

}  // namespace
}  // namespace varnok::patcher
