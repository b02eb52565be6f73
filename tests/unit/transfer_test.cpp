#include "net/transfer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "base/files.h"
#include "base/process_values.h"
#include "support/temp_dir.h"
#include "support/test_https_server.h"

namespace varnok {
namespace {

using net::TransferResult;
using test::Fault;

// Fills a buffer so that a slice taken from the wrong offset shows up. i * 131 alone repeats every
// 256 bytes; the slowly growing i / 251 breaks that repeat. Byte 0 is 0, while byte 256 is (33536
// + 1) & 0xFF = 1.
std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

// A file that cannot be read gives "<missing>", so a test that expects "" also proves that the
// file exists and is empty.
std::string readAll(const std::string& path) { return base::files::readFile(path).value_or("<missing>"); }

// Compares file bytes without printing them: a mismatch reports sizes and the first difference.
::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << actual.size() << " bytes instead of " << expected.size()
                                       << ", first difference at " << at;
}

// The division drops the fraction, so a check for less than 5 accepts up to 4999 ms.
std::int64_t secondsSince(std::int64_t startMs) { return (base::files::monotonicMs() - startMs) / 1000; }

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::trustTestCa();
    published.write("files/data.bin.gz", content);
    ASSERT_TRUE(server.start());
    fileUrl = server.url("/files/data.bin.gz");
  }
  void TearDown() override {
    net::setTransferTimingsForTesting(net::TransferTimings{});
  }
  // Until the server has more than `before` requests (at most half a minute).
  void waitForRequest(std::size_t before) {
    for (int i = 0; i < 3000 && server.requests().size() <= before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // Declared before server, whose initialiser reads published.path(). Members are destroyed in
  // reverse order, so the server goes before the folder it serves.
  test::TempDir published;
  test::TempDir local;
  test::TestHttpsServer server{published.path()};
  const std::string content = pattern(5000);
  std::string fileUrl;  // set once the server has its port
  std::atomic<std::int64_t> fileCounter{0};
  std::atomic<std::int64_t> aggregateCounter{0};
};

TEST_F(TransferTest, FreshDownloadCreatesFoldersAndCountsEveryByte) {
  // Neither a nor a/b exists yet; the download has to create both.
  std::string target = local.at("a/b/data.bin.gz");
  EXPECT_EQ(net::downloadToFile(fileUrl, target, &fileCounter, &aggregateCounter, 0), TransferResult::Ok);
  EXPECT_TRUE(sameBytes(readAll(target), content));
  EXPECT_EQ(fileCounter.load(), 5000);
  EXPECT_EQ(aggregateCounter.load(), 5000);
}

TEST_F(TransferTest, ResumeAppendsFromTheOffset) {
  std::string target = local.write("data.bin.gz", content.substr(0, 1000));
  aggregateCounter = 1000;  // the caller counts the part already on disk
  EXPECT_EQ(net::downloadToFile(fileUrl, target, &fileCounter, &aggregateCounter, 1000), TransferResult::Ok);
  EXPECT_TRUE(sameBytes(readAll(target), content));
  // The two counters treat the resumed part differently. fileCounter starts at 0 and ends at 5000,
  // so it takes in the 1000 bytes already on disk; aggregateCounter gains just the 4000 new ones
  // on top of the caller's 1000.
  EXPECT_EQ(fileCounter.load(), 5000);
  EXPECT_EQ(aggregateCounter.load(), 5000);
  EXPECT_EQ(server.requests().back().header("range"), "bytes=1000-");
}

TEST_F(TransferTest, UnexpectedAnswersFailAndAddNothingToTheFile) {
  struct Case {
    const char* name;
    Fault fault;
    std::int64_t offset;
  };
  const Case cases[] = {
      {"range ignored with 200", Fault::ignoreRange(), 1000},
      {"206 with a wrong start", Fault::wrongRangeStart(), 1000},
      {"error page on resume", Fault::respond(503, "<html>busy</html>"), 1000},
      {"error page on a fresh start", Fault::respond(404, "<html>missing</html>"), 0},
      {"connection dropped mid-body", Fault::dropAfter(1500), 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.setFault("/files/data.bin.gz", c.fault);
    // The file holds exactly the first offset bytes, as a resume expects; with offset 0 it is
    // empty.
    std::string kept = content.substr(0, static_cast<size_t>(c.offset));
    std::string target = local.write("data.bin.gz", kept);
    EXPECT_EQ(net::downloadToFile(fileUrl, target, nullptr, nullptr, c.offset), TransferResult::Failed);
    std::string after = readAll(target);
    // What arrived before a drop stays, for the next resume.
    size_t expectedSize = static_cast<size_t>(c.offset + (c.fault.kind == Fault::Kind::DropAfter ? c.fault.amount : 0));
    // A drop after 1500 bytes on top of 1000 leaves 2500 correct bytes. In the other cases the
    // size stays at the offset, so neither an error page nor a body from the wrong position
    // reaches the file.
    EXPECT_TRUE(sameBytes(after, content.substr(0, expectedSize)));
  }
}

TEST_F(TransferTest, RedirectsAreFollowedOnlyToHttps) {
  local.write("secret.txt", "local file");
  struct Case {
    const char* name;
    int status;
    std::string location;
    bool followed;
  };
  const Case cases[] = {
      {"301", 301, server.url("/files/data.bin.gz"), true},
      {"302", 302, server.url("/files/data.bin.gz"), true},
      {"to http", 302, "http://127.0.0.1:" + std::to_string(server.port()) + "/files/data.bin.gz", false},
      {"to file", 301, "file://" + local.at("secret.txt"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.setFault("/old", Fault::redirect(c.status, c.location));
    std::string target = local.at("moved.bin");
    TransferResult result = net::downloadToFile(server.url("/old"), target, nullptr, nullptr, 0);
    // A refused redirect says why: the server sent an address that is not https.
    EXPECT_EQ(result, c.followed ? TransferResult::Ok : TransferResult::Insecure);
    EXPECT_TRUE(sameBytes(readAll(target), c.followed ? content : ""));
    std::string body;
    EXPECT_EQ(net::downloadToMemory(server.url("/old"), body), c.followed);
    EXPECT_TRUE(sameBytes(body, c.followed ? content : ""));
  }
}

TEST_F(TransferTest, SlowOrStalledTransfersAreAborted) {
  // At 500 B/s these 262144 bytes would need almost nine minutes, so an end within ten seconds can
  // only come from an abort.
  published.write("big.bin", pattern(256 * 1024));
  net::TransferTimings lowSpeed;
  lowSpeed.lowSpeedWindowSeconds = 1;
  net::TransferTimings noProgress;
  noProgress.noProgressMs = 1000;
  struct Case {
    const char* name;
    net::TransferTimings timings;
    Fault fault;
    const char* path;
    TransferResult expected;
  };
  const Case cases[] = {
      {"stall under the low-speed rule", lowSpeed, Fault::stallAfterHeaders(), "/big.bin", TransferResult::Failed},
      {"trickle at 500 B/s", lowSpeed, Fault::trickle(500), "/big.bin", TransferResult::Failed},
      {"stall under the no-progress rule", noProgress, Fault::stallAfterHeaders(), "/big.bin", TransferResult::Failed},
      {"slow but above the limit", lowSpeed, Fault::trickle(20000), "/files/data.bin.gz", TransferResult::Ok},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before each download, so a case runs under its own rule: either the low-speed window or
    // the no-progress time is shortened, and the other keeps its default.
    net::setTransferTimingsForTesting(c.timings);
    server.setFault(c.path, c.fault);
    std::int64_t start = base::files::monotonicMs();
    EXPECT_EQ(net::downloadToFile(server.url(c.path), local.at("slow.bin"), nullptr, nullptr, 0), c.expected);
    EXPECT_LT(secondsSince(start), 10);
  }
}

// A cancel token stops the transfers that were given it, and only those: another caller's
// transfer at the same time goes on.
TEST_F(TransferTest, ACancelTokenStopsItsOwnTransfersOnly) {
  std::atomic<bool> cancel{true};
  net::TransferOptions cancelled;
  cancelled.cancel = &cancel;
  EXPECT_EQ(net::downloadToFile(fileUrl, local.at("a.bin"), nullptr, nullptr, 0, 0, cancelled),
            TransferResult::Cancelled);
  std::string body;
  EXPECT_FALSE(net::downloadToMemory(fileUrl, body, cancelled));
  EXPECT_TRUE(net::downloadToMemory(fileUrl, body));
  EXPECT_EQ(net::downloadToFile(fileUrl, local.at("a.bin"), nullptr, nullptr, 0), TransferResult::Ok);
  cancel = false;

  // While running: a trickle that would take half a minute ends soon after the token is set,
  // once the server is sending it (on a busy machine the request may take a while to get there).
  server.setFault("/files/data.bin.gz", Fault::trickle(200));
  const std::size_t asked = server.requests().size();
  std::thread canceller([&] {
    waitForRequest(asked);
    cancel = true;
  });
  std::int64_t start = base::files::monotonicMs();
  EXPECT_EQ(net::downloadToFile(fileUrl, local.at("b.bin"), nullptr, nullptr, 0, 0, cancelled),
            TransferResult::Cancelled);
  EXPECT_LT(secondsSince(start), 20);  // below the half minute of the trickle
  canceller.join();
}

TEST_F(TransferTest, ServerThatStopsMidTransferEndsItPromptly) {
  server.setFault("/files/data.bin.gz", Fault::stallAfterHeaders());
  std::thread stopper([this] {
    waitForRequest(0);  // the server holds the transfer
    server.stop();
  });
  std::int64_t start = base::files::monotonicMs();
  EXPECT_EQ(net::downloadToFile(fileUrl, local.at("a.bin"), nullptr, nullptr, 0), TransferResult::Failed);
  EXPECT_LT(secondsSince(start), 20);  // below the 30 s and 60 s rules
  stopper.join();
}

TEST_F(TransferTest, DownloadToMemoryNeedsStatus200AndABoundedBody) {
  struct Case {
    const char* name;
    Fault fault;
    bool ok;
  };
  const Case cases[] = {
      {"plain", Fault{}, true},
      {"404", Fault::respond(404, "missing"), false},
      {"endless body", Fault::endlessBody(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.setFault("/files/data.bin.gz", c.fault);
    // Old content must not survive a failed call: body ends up empty, even for the endless body,
    // where data did arrive before the limit.
    std::string body = "stale";
    EXPECT_EQ(net::downloadToMemory(fileUrl, body), c.ok);
    EXPECT_TRUE(sameBytes(body, c.ok ? content : ""));
  }
}

TEST_F(TransferTest, SizeLimitKeepsTheFileWithinIt) {
  struct Case {
    const char* name;
    Fault fault;
  };
  const Case cases[] = {{"known length", Fault{}}, {"no length", Fault::endlessBody()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.setFault("/files/data.bin.gz", c.fault);
    std::string target = local.at("limited.bin");
    EXPECT_EQ(net::downloadToFile(fileUrl, target, nullptr, nullptr, 0, 4000), TransferResult::Failed);
    // An upper bound and not an exact size, because the call may refuse a known length at once or
    // stop partway through a body of unknown length.
    EXPECT_LE(readAll(target).size(), 4000u);
  }
  server.clearFaults();
  // The limit is inclusive: 5000 bytes pass a limit of 5000. The faults are cleared first, as the
  // endless body would still be set.
  EXPECT_EQ(net::downloadToFile(fileUrl, local.at("exact.bin"), nullptr, nullptr, 0, 5000), TransferResult::Ok);
  // A resumed file counts the part already on disk.
  std::string resumed = local.write("resumed.bin", content.substr(0, 1000));
  // The 1000 bytes on disk plus 4000 to come exceed 4999 by one. The next call resumes the same
  // file from 1000 again and ends with the right content, so a refused resume leaves the file
  // usable.
  EXPECT_EQ(net::downloadToFile(fileUrl, resumed, nullptr, nullptr, 1000, 4999), TransferResult::Failed);
  EXPECT_EQ(net::downloadToFile(fileUrl, resumed, nullptr, nullptr, 1000, 5000), TransferResult::Ok);
  EXPECT_TRUE(sameBytes(readAll(resumed), content));
}

TEST_F(TransferTest, TargetThatCannotBeOpenedIsFileError) {
  std::string blocker = local.write("blocker", "a file where a folder should be");
  // Here a regular file stands where the parent folder should be, so creating the folder fails;
  // the next call names a folder itself as the target.
  EXPECT_EQ(net::downloadToFile(fileUrl, blocker + "/data.bin.gz", nullptr, nullptr, 0), TransferResult::FileError);
  EXPECT_EQ(net::downloadToFile(fileUrl, local.path(), nullptr, nullptr, 0), TransferResult::FileError);
}

TEST_F(TransferTest, ALinkAtTheTargetIsNeverWrittenThrough) {
  test::TempDir outside;
  const std::string own = content.substr(0, 1000);  // would pass for the first part of the file
  std::string victim = outside.write("victim", own);
  std::string target = local.at("data.bin.gz");
  ASSERT_EQ(::symlink(victim.c_str(), target.c_str()), 0);
  // Cleared so that the ELOOP below comes from this call. It is the error open() gives when
  // O_NOFOLLOW meets a symbolic link.
  errno = 0;
  EXPECT_EQ(net::downloadToFile(fileUrl, target, nullptr, nullptr, 1000), TransferResult::FileError);
  EXPECT_EQ(errno, ELOOP);
  // A fresh download replaces the link with the file.
  EXPECT_EQ(net::downloadToFile(fileUrl, target, nullptr, nullptr, 0), TransferResult::Ok);
  struct stat st {};
  // lstat() looks at the link itself. stat() would follow it and report a regular file even if the
  // link were still there.
  ASSERT_EQ(::lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_TRUE(sameBytes(readAll(target), content));
  EXPECT_TRUE(sameBytes(readAll(victim), own));
}

TEST_F(TransferTest, SpeedLimitCapsTheRate) {
  published.write("three.bin", pattern(3 << 20));
  net::TransferOptions limited;
  // Three MiB at 1 MiB per second take about three seconds in theory. The initial burst shortens
  // that, so the lower bound is only one second.
  limited.maxBytesPerSecond = 1 << 20;
  std::int64_t start = base::files::monotonicMs();
  EXPECT_EQ(net::downloadToFile(server.url("/three.bin"), local.at("three.bin"), nullptr, nullptr, 0, 0, limited),
            TransferResult::Ok);
  std::int64_t elapsed = base::files::monotonicMs() - start;
  // libcurl averages the rate and lets up to about 1.3 MiB through at the start; without a cap
  // the file takes a few tens of milliseconds here.
  EXPECT_GT(elapsed, 1000);
  EXPECT_LT(elapsed, 8000);
}

TEST_F(TransferTest, CallsInARowOnOneThreadShareOneConnection) {
  std::string body;
  ASSERT_TRUE(net::downloadToMemory(fileUrl, body));
  ASSERT_EQ(net::downloadToFile(fileUrl, local.at("a.bin"), nullptr, nullptr, 0), TransferResult::Ok);
  ASSERT_EQ(net::downloadToFile(fileUrl, local.at("a.bin"), nullptr, nullptr, 0), TransferResult::Ok);
  // Three calls, to memory and to file, used a single connection. The count rises to 2 after a
  // call from another thread, so connections are kept per thread and not shared between threads.
  EXPECT_EQ(server.acceptedConnections(), 1);
  std::thread other([&] { EXPECT_TRUE(net::downloadToMemory(fileUrl, body)); });
  other.join();
  EXPECT_EQ(server.acceptedConnections(), 2);
}

TEST(Sha256FileHex, DigestsOfKnownFiles) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    std::string hex;
  };
  const Case cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"a million a's (many reads)", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(net::sha256FileHex(dir.write("f", c.bytes)), c.hex);
  }
  // A missing file gives an empty string, which cannot be mistaken for the 64 hex digits of an
  // empty file.
  EXPECT_EQ(net::sha256FileHex(dir.at("missing")), "");
}

TEST(EncodeUrlPath, EncodesOnlyBytesThatCannotStandInAPath) {
  // Slashes stay, so the folder structure survives, while space, %, # and ? are escaped because
  // they would end or change the path. Non-ASCII text is escaped byte by byte: é, the bytes C3 A9,
  // becomes %C3%A9.
  const std::pair<std::string, std::string> cases[] = {
      {"data/Maps/zone_01.bin", "data/Maps/zone_01.bin"},
      {"My Music/a b.ogg", "My%20Music/a%20b.ogg"},
      {"100%/x#1?y", "100%25/x%231%3Fy"},
      {std::string("tab\there\x01\x7F", 10), "tab%09here%01%7F"},
      {"caf\xC3\xA9.txt", "caf%C3%A9.txt"},
      {"a\\b+c=d&e~f'(g)!*;:@$,", "a\\b+c=d&e~f'(g)!*;:@$,"},
  };
  for (const auto& [path, encoded] : cases) EXPECT_EQ(base::encodeUrlPath(path), encoded) << path;
}

}  // namespace
}  // namespace varnok
