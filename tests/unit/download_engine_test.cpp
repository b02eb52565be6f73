#include "patcher/download_engine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "base/files.h"
#include "base/unique_fd.h"
#include "net/transfer.h"
#include "patcher/manifest_fetch.h"
#include "support/patch_fixture.h"
#include "support/publish_fixture.h"
#include "support/temp_dir.h"

namespace varnok::patcher {
namespace {

using test::Fault;

// An unreadable file yields the marker text instead of an error, so a test can compare with
// "<missing>" to assert absence, and a missing file does not pass for an empty one.
std::string bytesOf(const std::string& path) { return base::files::readFile(path).value_or("<missing>"); }

// A file that cannot be examined gives -1, which also satisfies an upper bound such as EXPECT_LE.
// Such a check therefore holds whether the file was kept short or removed.
std::int64_t sizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Version 7 of a small game published and served; a pass over an empty game folder with every
// entry of its list marked.
class DownloadEngine : public ::testing::Test {
 protected:
  // The order matters: the site runs before it publishes, and the list is read back from the
  // published checksums.txt. The context receives pointers to the fixture's members, so a test can
  // change counters, stop or cancel later, even during a pass, without setting the context up
  // again.
  void SetUp() override {
    if (!test::haveTestKey()) GTEST_SKIP() << "the build carries a release key";
    ASSERT_TRUE(site.start());
    ASSERT_TRUE(site.publishVersion(7, game));
    list = parseFileList(bytesOf(site.tree() + "/7/checksums.txt"))->entries;
    ASSERT_EQ(list.size(), game.size());
    for (ManifestEntry& e : list) e.needsDownload = true;
    pass.gameFolder = folder.path();
    pass.counters = &counters;
    pass.stopRequested = &stop;
    // The options come from a callable that hands out the address of the shared cancel flag, so
    // one store to it reaches the transfers using these options. A test that needs other options
    // replaces the callable and must pass the flag on again.
    pass.transfer = [this] {
      net::TransferOptions options;
      options.cancel = &cancel;
      return options;
    };
  }

  // Totals are summed from the marked entries at each call, so marks and packed sizes changed by a
  // test are taken into account, and a file listed twice counts twice. The return value tells
  // whether the pass ran to its end: it is true even when files failed, and false after a stop.
  bool run() {
    std::int32_t count = 0;
    std::int64_t bytes = 0;
    for (const ManifestEntry& e : list)
      if (e.needsDownload) count += 1, bytes += e.packedSize;
    return downloadFiles(pass, site.patchRoot() + "/" + std::to_string(version), list, count, bytes, result);
  }
  // The pass fetches every file of `files`, published as version 8, instead.
  void useGame(const test::FileSet& files) {
    // Set before the new list is used, because run() and urlPath() build their addresses from it.
    // published() keeps reading version 7, so tests that call this use site.packedFile(8, ...)
    // instead.
    version = 8;
    ASSERT_TRUE(site.publishVersion(8, files));
    list = parseFileList(bytesOf(site.tree() + "/8/checksums.txt"))->entries;
    for (ManifestEntry& e : list) e.needsDownload = true;
  }
  // Counts requests recorded from index first onwards whose path contains "/files/", which leaves
  // out fetches of anything else, such as a list. It works on a copy of the log, so it can be
  // polled while a pass runs on another thread.
  int packedRequestsSince(std::size_t first) {
    std::vector<test::RecordedRequest> all = site.server().requests();
    int count = 0;
    for (std::size_t i = first; i < all.size(); ++i) count += all[i].path.find("/files/") != std::string::npos;
    return count;
  }
  // Only this entry is fetched.
  ManifestEntry& only(const std::string& path) {
    // The path must be in the list, since the pointer is dereferenced without a check. The
    // returned reference points into list: replacing or growing the list can invalidate it, so
    // take it again afterwards.
    ManifestEntry* found = nullptr;
    for (ManifestEntry& e : list) {
      e.needsDownload = e.path == path;
      if (e.path == path) found = &e;
    }
    return *found;
  }
  std::string published(const std::string& path) { return bytesOf(site.packedFile(7, path)); }
  std::string urlPath(const std::string& path) {
    return "/autopatcher/" + std::to_string(version) + "/files/" + path + ".gz";
  }
  std::vector<test::RecordedRequest> requestsFor(const std::string& path) {
    std::vector<test::RecordedRequest> found;
    // The server logs every request of the test, so a caller in a loop has to discard those of
    // earlier cases itself.
    for (const test::RecordedRequest& r : site.server().requests())
      if (r.path == urlPath(path)) found.push_back(r);
    return found;
  }

  // The sizes matter: packed, data/b.pak fits within kInMemoryPackedBytes and data/a.pak exceeds
  // it, so the two take the in-memory and the on-disk route. One test asserts this before relying
  // on it.
  const test::FileSet game = {{"Varnok.exe", test::randomBytes(40000, 1)},
                              {"data/a.pak", test::randomBytes(100000, 2)},
                              {"data/b.pak", test::randomBytes(3000, 3)}};
  int version = 7;
  test::PatchSite site;
  test::TempDir folder;
  std::vector<ManifestEntry> list;
  PatchCounters counters;
  std::atomic<bool> stop{false};
  std::atomic<bool> cancel{false};  // the session's transfer token: a pause or a stop
  PassContext pass;
  // Reused by each run() of a test. The loops expect the counts of the latest pass alone, for
  // instance 0 failures right after a case that had 1.
  DownloadResult result;
};

TEST_F(DownloadEngine, FetchesChecksUnpacksAndSwapsInEveryMarkedFile) {
  // An existing file with mode 0600 stands in the way, so the swap has to carry its permissions
  // over to the replacement; the last checks of this test look at that.
  folder.write("data/a.pak", "old");
  ::chmod(folder.at("data/a.pak").c_str(), 0600);
  folder.write("data/a.pak.old", "set aside by an earlier update");
  folder.write("data/a.pak.old7", "and another one");
  list[0].failed = true;  // left from a scan: cleared by the pass
  list.push_back(list[1]);  // a list may name a file twice
  ASSERT_TRUE(run());
  EXPECT_EQ(result.failures, 0);
  EXPECT_TRUE(test::folderHolds(folder.path(), game));
  EXPECT_FALSE(list[0].failed);
  for (const auto& [path, content] : game) {
    EXPECT_FALSE(base::files::fileExists(folder.at(path + ".gz"))) << path;
    EXPECT_FALSE(base::files::fileExists(folder.at(path + ".new"))) << path;
  }
  EXPECT_FALSE(base::files::fileExists(folder.at("data/a.pak.old")));
  EXPECT_FALSE(base::files::fileExists(folder.at("data/a.pak.old7")));
  // Three files plus the repeated entry make four, so the duplicate is expected to count as
  // finished too. run() likewise adds its packed size to the total a second time, which the byte
  // counters have to match.
  EXPECT_EQ(counters.fileIndex.load(), 4);
  EXPECT_EQ(counters.passBytes.load(), counters.passTotal.load());
  struct stat st {};
  ASSERT_EQ(::stat(folder.at("data/a.pak").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a replaced file keeps its permissions";
  ASSERT_EQ(::stat(folder.at("Varnok.exe").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0100, 0u) << "a new program is executable";
}

TEST_F(DownloadEngine, PackedFilesLeftOnDiskAreReusedResumedOrReplaced) {
  // The length of the leftover decides the route. An equal length means no request, and wrong
  // content then fails at once; a shorter one is resumed with a range request; a longer one is
  // fetched anew. Half a file of wrong bytes takes two requests: the resumed result fails its
  // check, then a full fetch replaces it.
  struct Case {
    const char* what;
    std::function<std::string(const std::string& packed)> leftOnDisk;  // bytes of L.gz before the pass
    int requests;          // transfers of the file in this pass
    bool firstIsRange;     // the first one resumed
    bool installed;
    const char* reason;
  } cases[] = {
      {"complete copy", [](const std::string& p) { return p; }, 0, false, true, ""},
      {"partial copy", [](const std::string& p) { return p.substr(0, p.size() / 2); }, 1, true, true, ""},
      {"copy of a newer, larger file", [](const std::string& p) { return p + "more"; }, 1, false, true, ""},
      {"complete copy of other bytes",
       [](const std::string& p) { return std::string(p.size(), 'x'); }, 0, false, false, "verification failed"},
      {"partial copy of other bytes",
       [](const std::string& p) { return std::string(p.size() / 2, 'x'); }, 2, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir fresh;
    pass.gameFolder = fresh.path();
    // The counters outlive each case, and the last check of the loop expects exactly 0 for a
    // reused copy, so bytes from earlier cases must be cleared first.
    counters.passBytes = 0;
    ManifestEntry& entry = only("data/a.pak");
    std::string packed = published("data/a.pak");
    fresh.write("data/a.pak.gz", c.leftOnDisk(packed));
    // The log grows across cases. Remembering its length here and erasing that many entries after
    // the run leaves just this case's requests.
    std::size_t before = requestsFor("data/a.pak").size();

    ASSERT_TRUE(run());
    std::vector<test::RecordedRequest> requests = requestsFor("data/a.pak");
    requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(before));
    ASSERT_EQ(static_cast<int>(requests.size()), c.requests);
    if (c.requests > 0) {
      EXPECT_EQ(requests[0].hasHeader("range"), c.firstIsRange);
    }
    if (c.requests > 1) {
      EXPECT_FALSE(requests[1].hasHeader("range")) << "the retry starts from zero";
    }
    // Comparing to a bool first keeps a failure from printing 100000 random bytes, and lets one
    // line cover both outcomes.
    EXPECT_EQ(bytesOf(fresh.at("data/a.pak")) == game.at("data/a.pak"), c.installed);
    EXPECT_EQ(entry.reason, c.reason);
    EXPECT_EQ(result.failures, c.installed ? 0 : 1);
    EXPECT_EQ(result.writeFailures, 0);
    EXPECT_FALSE(base::files::fileExists(fresh.at("data/a.pak.gz"))) << "swapped in or deleted";
    if (c.requests == 0) {
      EXPECT_EQ(counters.passBytes.load(), 0) << "a reused copy is not counted as received";
    }
  }
}

TEST_F(DownloadEngine, AFailedResumeStartsOnceFromZeroBeforeGivingUp) {
  // With one failing answer the resume gets the 500 and the fetch from zero succeeds. With two,
  // that second fetch fails as well and the entry ends as "download failed".
  struct Case {
    int failingAnswers;
    bool installed;
  } cases[] = {{1, true}, {2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failingAnswers);
    test::TempDir fresh;
    pass.gameFolder = fresh.path();
    ManifestEntry& entry = only("data/a.pak");
    std::string packed = published("data/a.pak");
    fresh.write("data/a.pak.gz", packed.substr(0, 1000));
    Fault fault = Fault::respond(500, "busy");
    fault.times = c.failingAnswers;
    site.server().setFault(urlPath("data/a.pak"), fault);
    ASSERT_TRUE(run());
    // Faults are kept by the server, not by the pass, so they are removed before the next case
    // sets its own.
    site.server().clearFaults();
    EXPECT_EQ(bytesOf(fresh.at("data/a.pak")) == game.at("data/a.pak"), c.installed);
    EXPECT_EQ(entry.failed, !c.installed);
    EXPECT_EQ(entry.reason, c.installed ? "" : "download failed");
    // A server error is a failed download, not a local write problem, so it must not be counted as
    // one.
    EXPECT_EQ(result.writeFailures, 0);
  }
}

TEST_F(DownloadEngine, SixPausesUseUpTheAttemptsAndKeepThePartialFile) {
  ManifestEntry& entry = only("data/a.pak");
  std::string partial = published("data/a.pak").substr(0, 5000);
  folder.write("data/a.pak.gz", partial);
  // The hook below leaves this flag set, so each new attempt is cancelled again, until
  // kDownloadAttempts waits have been used up.
  cancel = true;  // paused: every transfer ends at its first progress call
  int waits = 0;
  pass.waitWhilePaused = [&] {
    ++waits;
    return true;  // resumed at once, and paused again before the transfer gets going
  };
  ASSERT_TRUE(run());
  EXPECT_EQ(waits, kDownloadAttempts);
  EXPECT_EQ(entry.reason, "download failed");
  EXPECT_EQ(result.failures, 1);
  EXPECT_EQ(bytesOf(folder.at("data/a.pak.gz")), partial);
  // The 5000 bytes already on disk were not received in this pass, so they must not remain in the
  // received count.
  EXPECT_EQ(counters.passBytes.load(), 0);
}

TEST_F(DownloadEngine, AStopAbandonsThePass) {
  cancel = true;
  // Returning false from the hook ends the whole pass, where true would retry the transfer. The
  // second run covers the other way out, the stop flag itself.
  pass.waitWhilePaused = [] { return false; };  // the pause ended in a stop
  EXPECT_FALSE(run());
  stop = true;
  EXPECT_FALSE(run());
  EXPECT_FALSE(base::files::fileExists(folder.at("Varnok.exe")));
}

TEST_F(DownloadEngine, LocalFailuresAreWriteFailuresWithTheirReason) {
  struct Case {
    const char* what;
    std::function<void(PassContext&, ManifestEntry&)> arrange;
    const char* reason;
    int lastError;
    bool packedStays;
  } cases[] = {
      {"packed file cannot be opened for writing",
       [&](PassContext&, ManifestEntry&) { ::mkdir(folder.at("data/b.pak.gz").c_str(), 0755); },
       "could not write file", EISDIR, false},
      {"unpacked file cannot be written",
       [&](PassContext&, ManifestEntry&) { ::mkdir(folder.at("data/b.pak.new").c_str(), 0755); },
       "could not unpack (disk full or folder not writable)", EISDIR, true},
      {"target cannot be replaced or set aside",
       [](PassContext& p, ManifestEntry&) {
         p.fileOps.rename = [](int, const std::string&, const std::string&) { return EBUSY; };
         p.fileOps.renameNoReplace = [](int, const std::string&, const std::string&) { return EPERM; };
       },
       "could not replace (system error 1)", EPERM, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PassContext arranged = pass;
    ManifestEntry& entry = only("data/b.pak");
    folder.write("data/b.pak", "old");
    c.arrange(arranged, entry);
    ASSERT_TRUE(downloadFiles(arranged, site.patchRoot() + "/7", list, 1, entry.packedSize, result));
    EXPECT_EQ(entry.reason, c.reason);
    EXPECT_EQ(result.failures, 1);
    EXPECT_EQ(result.writeFailures, 1);
    EXPECT_EQ(counters.lastErrno.load(), c.lastError);
    EXPECT_EQ(bytesOf(folder.at("data/b.pak")), "old");
    EXPECT_EQ(base::files::fileExists(folder.at("data/b.pak.gz")), c.packedStays);
    std::filesystem::remove_all(folder.at("data"));
  }
}

TEST_F(DownloadEngine, NothingIsWrittenThroughALinkInTheGameFolder) {
  struct Case {
    const char* link;  // in the game folder: to the outside file, or for "data" to the outside folder
    bool installed;    // else the entry fails as a write failure
  } cases[] = {
      {"data/a.pak.gz", true},  // shorter than the packed copy: it would pass for a partial one
      {"data/a.pak.new", true},
      {"data/a.pak", true},
      {"data", false},
  };
  const std::string own = "the player's own file";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    test::TempDir fresh;
    test::TempDir outside;
    std::string victim = outside.write("victim", own);
    pass.gameFolder = fresh.path();
    ManifestEntry& entry = only("data/a.pak");
    bool folderLink = std::string(c.link) == "data";
    if (!folderLink) ::mkdir(fresh.at("data").c_str(), 0755);
    ASSERT_EQ(::symlink(folderLink ? outside.path().c_str() : victim.c_str(), fresh.at(c.link).c_str()), 0);
    counters.lastErrno = 0;

    ASSERT_TRUE(run());
    EXPECT_TRUE(bytesOf(victim) == own) << "the outside file was written";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside.path()), {}), 1) << "nothing added outside";
    if (c.installed) {
      EXPECT_EQ(result.failures, 0) << entry.reason;
      EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(fresh.at("data/a.pak"))));
      EXPECT_TRUE(bytesOf(fresh.at("data/a.pak")) == game.at("data/a.pak"));
    } else {
      EXPECT_EQ(entry.reason, "could not write file");
      EXPECT_EQ(result.writeFailures, 1);
      EXPECT_EQ(counters.lastErrno.load(), ELOOP);
    }
  }
}

TEST_F(DownloadEngine, NothingGrowsPastTheSignedSizes) {
  // The list promises fewer bytes than the server sends: the packed copy stops at packedSize.
  ManifestEntry& entry = only("data/a.pak");
  // The server still sends the full packed file, 100 bytes more than the entry now allows.
  entry.packedSize -= 100;
  ASSERT_TRUE(run());
  EXPECT_EQ(entry.reason, "download failed");
  EXPECT_LE(sizeOf(folder.at("data/a.pak.gz")), entry.packedSize);

  // A signed copy that unpacks to more than the signed size is refused before it is written out.
  ManifestEntry& other = only("data/b.pak");
  // The packed copy still matches its checksum, so the refusal can come only from the unpacked
  // length, one byte over the limit.
  other.size -= 1;
  folder.write("data/b.pak", "old");
  ASSERT_TRUE(run());
  EXPECT_EQ(other.reason, "verification failed");
  EXPECT_EQ(result.writeFailures, 0);
  EXPECT_EQ(bytesOf(folder.at("data/b.pak")), "old");
  EXPECT_FALSE(base::files::fileExists(folder.at("data/b.pak.new")));
}

TEST_F(DownloadEngine, APauseWithEightTransfersInFlightResumesEachWhereItStood) {
  test::FileSet many;  // every other one small enough to be received into memory
  for (int i = 0; i < 12; ++i)
    many["data/f" + std::to_string(i) + ".pak"] = test::randomBytes(i % 2 ? 20000 : 120000, 100 + i);
  useGame(many);
  // 5 KB/s a transfer: the first eight are all still in flight when the pause comes.
  site.server().setGlobalFault(Fault::trickle(5000));
  // At 5000 bytes a second even the 20000-byte files need about four seconds, which leaves ample
  // time to set the pause while all eight transfers are running.
  const std::size_t first = site.server().requests().size();
  int waits = 0;
  // Both the slowdown and the cancel flag are cleared before returning, otherwise the resumed
  // transfers would be cancelled at once and the hook would be called again.
  pass.waitWhilePaused = [&] {
    ++waits;
    EXPECT_EQ(packedRequestsSince(first), static_cast<int>(kParallelTransfers)) << "a transfer started while paused";
    site.server().clearFaults();
    cancel = false;
    return true;
  };
  bool finished = false;
  std::thread runner([&] { finished = run(); });
  const std::int64_t deadline = base::files::monotonicMs() + 20000;
  // Waits until eight requests are recorded and 8 * 500 = 4000 bytes have arrived in total, so the
  // pause interrupts transfers that have made progress. The deadline keeps a stuck pass from
  // holding the loop forever.
  while ((packedRequestsSince(first) < static_cast<int>(kParallelTransfers) ||
          counters.passBytes.load() < static_cast<std::int64_t>(kParallelTransfers) * 500) &&
         base::files::monotonicMs() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  cancel = true;
  // finished is a plain bool written by the other thread, so it may be read only after this join,
  // as may the result and the list.
  runner.join();

  ASSERT_TRUE(finished);
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(result.failures, 0);
  EXPECT_TRUE(test::folderHolds(folder.path(), many));
  EXPECT_EQ(counters.fileIndex.load(), 12);
  EXPECT_EQ(counters.passBytes.load(), counters.passTotal.load()) << "bytes received again are counted once";
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string& path = list[i].path;
    SCOPED_TRACE(path);
    EXPECT_FALSE(base::files::fileExists(folder.at(path + ".gz")));
    EXPECT_FALSE(base::files::fileExists(folder.at(path + ".new")));
    std::vector<test::RecordedRequest> requests = requestsFor(path);
    if (i >= kParallelTransfers) {
      EXPECT_EQ(requests.size(), 1u) << "started after the pause";
      continue;
    }
    ASSERT_EQ(requests.size(), 2u) << "in flight at the pause";
    EXPECT_FALSE(requests[0].hasHeader("range"));
    // On disk it continues from its partial copy; in memory it starts again from zero.
    EXPECT_EQ(requests[1].hasHeader("range"), list[i].packedSize > kInMemoryPackedBytes);
  }
}

// Files are unpacked and swapped in on several threads at once: each failure is counted once
// with its own reason and keeps its own packed copy, and the others still land whole.
TEST_F(DownloadEngine, FilesUnpackedAtOnceFailOrLandEachOnItsOwn) {
  test::FileSet many;  // every other one small enough to be received into memory
  for (int i = 0; i < 24; ++i)
    many["data/f" + std::to_string(i) + ".pak"] = test::randomBytes(i % 2 ? 20000 : 300000, 200 + i);
  useGame(many);
  ::mkdir(folder.at("data").c_str(), 0755);
  std::set<std::string> blocked;  // every third one: a folder stands at its ".new" name
  // Steps of three against sizes that alternate by two block both kinds: f0 is large, f3 small,
  // and so on up to f21. That makes 8 failures and 16 files that land.
  for (int i = 0; i < 24; i += 3) {
    std::string path = "data/f" + std::to_string(i) + ".pak";
    blocked.insert(path);
    ASSERT_EQ(::mkdir(folder.at(path + ".new").c_str(), 0755), 0);
  }
  ASSERT_TRUE(run());
  EXPECT_EQ(result.failures, static_cast<int>(blocked.size()));
  EXPECT_EQ(result.writeFailures, static_cast<int>(blocked.size()));
  EXPECT_EQ(counters.fileIndex.load(), static_cast<int>(many.size() - blocked.size()));
  for (const ManifestEntry& e : list) {
    SCOPED_TRACE(e.path);
    bool failed = blocked.count(e.path) > 0;
    EXPECT_EQ(e.failed, failed);
    EXPECT_EQ(e.reason, failed ? "could not unpack (disk full or folder not writable)" : "");
    EXPECT_EQ(bytesOf(folder.at(e.path)), failed ? "<missing>" : many.at(e.path));
    // A blocked file keeps its whole packed copy for either size, so one received into memory must
    // have been written out after its unpacking failed.
    EXPECT_EQ(bytesOf(folder.at(e.path + ".gz")), failed ? bytesOf(site.packedFile(8, e.path)) : "<missing>");
  }
}

TEST_F(DownloadEngine, TheSpeedCapHoldsForTheWholePassNotForEachTransfer) {
  test::FileSet many;
  for (int i = 0; i < 40; ++i) many["data/s" + std::to_string(i)] = test::randomBytes(16000, 200 + i);
  useGame(many);  // 640 KB in small files
  pass.transfer = [this] {
    net::TransferOptions options;
    options.cancel = &cancel;
    // 256 << 10 is 262144 bytes a second. The 40 files of 16000 bytes make 640000 bytes, about 2.4
    // seconds at that rate, less the tenth of a second let through at the start.
    options.maxBytesPerSecond = 256 << 10;
    return options;
  };
  const std::int64_t start = base::files::monotonicMs();
  ASSERT_TRUE(run());
  const std::int64_t elapsed = base::files::monotonicMs() - start;
  EXPECT_EQ(result.failures, 0);
  EXPECT_TRUE(test::folderHolds(folder.path(), many));
  // At least 2.3 s at the cap (it lets a tenth of a second's worth through at once); uncapped
  // the pass takes tens of milliseconds, capped per transfer about half the time.
  EXPECT_GT(elapsed, 1800);
  EXPECT_LT(elapsed, 30000);
}

TEST_F(DownloadEngine, ABadSmallFileInMemoryFailsAsOneOnDiskDoesAndLeavesNoPartialFile) {
  const std::string small = "data/b.pak", large = "data/a.pak";
  ASSERT_LE(only(small).packedSize, kInMemoryPackedBytes);
  ASSERT_GT(only(large).packedSize, kInMemoryPackedBytes);
  // Spoiling changes the entry in place, so each case starts again from this copy of the list.
  const std::vector<ManifestEntry> signedList = list;
  struct Case {
    const char* what;
    std::function<void(ManifestEntry&)> spoil;
    const char* reason;
    bool writeFailure;
    bool keepsCheckedCopy;  // the packed copy passed its check and stays as ".gz" for the next run
  } cases[] = {
      {"another SHA-256 in the list", [](ManifestEntry& e) { e.sha256[0] = e.sha256[0] == '0' ? '1' : '0'; },
       "verification failed", false, false},
      {"damaged gzip with a matching SHA-256",
       [&](ManifestEntry& e) {
         // Flipping bits in the middle byte keeps the length, and the entry then gets the hash of
         // the damaged file. Size and checksum therefore both agree, and the damage shows up only
         // while unpacking.
         std::string packed = published(e.path);
         packed[packed.size() / 2] = static_cast<char>(packed[packed.size() / 2] ^ 0x55);
         ASSERT_TRUE(base::files::writeFileAtomic(site.packedFile(7, e.path), packed));
         e.sha256 = net::sha256FileHex(site.packedFile(7, e.path));
       },
       "could not unpack (disk full or folder not writable)", true, true},
      {"unpacks past its signed size", [](ManifestEntry& e) { e.size -= 1; }, "verification failed", false, false},
      {"more bytes sent than its signed packed size", [](ManifestEntry& e) { e.packedSize -= 100; }, "download failed",
       false, false},
  };
  for (const Case& c : cases) {
    for (const std::string& path : {small, large}) {
      SCOPED_TRACE(std::string(c.what) + ", " + path);
      const std::string original = published(path);
      test::TempDir fresh;
      pass.gameFolder = fresh.path();
      list = signedList;
      // Taken after the list is restored, since that assignment may replace the elements an
      // earlier reference pointed to.
      ManifestEntry& entry = only(path);
      c.spoil(entry);
      // Read after spoiling, so it holds the damaged bytes when the case damaged the published
      // file; original keeps the good ones.
      const std::string served = published(path);
      fresh.write(path, "old");

      ASSERT_TRUE(run());
      // The published file is put back right after the pass, because the next case and the other
      // path's checks fetch from the same site.
      ASSERT_TRUE(base::files::writeFileAtomic(site.packedFile(7, path), original));
      EXPECT_EQ(entry.reason, c.reason);
      EXPECT_EQ(result.writeFailures, c.writeFailure ? 1 : 0);
      EXPECT_EQ(bytesOf(fresh.at(path)), "old");
      EXPECT_FALSE(base::files::fileExists(fresh.at(path + ".new")));
      if (c.keepsCheckedCopy) {
        EXPECT_TRUE(bytesOf(fresh.at(path + ".gz")) == served);
      } else if (path == small) {
        EXPECT_FALSE(base::files::fileExists(fresh.at(path + ".gz"))) << "nothing of it on disk";
      }
    }
  }
}

TEST(UnpackFile, GoodDamagedAndMissingInput) {
  test::TempDir dir;
  // Each call overwrites x.gz and returns its bytes as a string, so earlier results stay valid.
  auto gzipOf = [&](const std::string& bytes) {
    gzFile out = gzopen(dir.at("x.gz").c_str(), "wb");
    gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(out);
    return bytesOf(dir.at("x.gz"));
  };
  std::string original(300000, '\0');
  // The pattern repeats every 251 bytes, so it packs well but is not one constant value. The
  // packed form still exceeds the 100 bytes that the truncated case cuts off.
  for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>((i * 7919) % 251);
  const std::string packed = gzipOf(original);
  std::string corrupt = packed;
  corrupt[packed.size() / 2] = static_cast<char>(corrupt[packed.size() / 2] ^ 0x55);
  struct Case {
    const char* name;
    std::string input;
    bool ok;
    std::string output;
  };
  const Case cases[] = {
      {"gzip", packed, true, original},
      {"empty stream", gzipOf(""), true, ""},
      {"truncated", packed.substr(0, packed.size() - 100), false, ""},
      {"corrupt", corrupt, false, ""},  // Failed, or TooLong when the damage inflates it
  };
  // Input and output names are resolved relative to this descriptor, so it has to stay open
  // through the last unpackFile call.
  base::UniqueFd folder{::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  ASSERT_TRUE(folder.valid());
  // This is an upper limit, not an exact length: the empty stream is unpacked with the same 300000
  // and still counts as Ok.
  const std::int64_t size = static_cast<std::int64_t>(original.size());
  int error = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("in.gz", c.input);
    UnpackResult result = unpackFile(folder.get(), "in.gz", "out", size, 0644, error);
    EXPECT_EQ(result == UnpackResult::Ok, c.ok);
    if (c.ok) {
      EXPECT_TRUE(bytesOf(dir.at("out")) == c.output);
    }
  }
  EXPECT_EQ(unpackFile(folder.get(), "missing.gz", "out", size, 0644, error), UnpackResult::Failed);
  EXPECT_EQ(error, ENOENT);
  // in.gz still holds the corrupt bytes of the last case, yet the expected error is ENOENT, from
  // the output folder that does not exist.
  EXPECT_EQ(unpackFile(folder.get(), "in.gz", "no/such/folder/out", size, 0644, error), UnpackResult::Failed);
  EXPECT_EQ(error, ENOENT);
}

TEST(PackedFileUrl, EncodesThePathAndAddsTheSuffix) {
  // The slash stays as a separator while the space becomes %20 and # becomes %23. Left as it is, #
  // would begin a URL fragment and the rest of the name would not reach the server.
  EXPECT_EQ(packedFileUrl("https://h/autopatcher/7", "data/my file#1.pak"),
            "https://h/autopatcher/7/files/data/my%20file%231.pak.gz");
}

}  // namespace
}  // namespace varnok::patcher
