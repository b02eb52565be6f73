// A signed patch site for the patcher's tests: a tree published with the publisher's own code
// under "/autopatcher", served by the test HTTPS server, plus what a test needs to run a patch
// session against it and to look at the game folder afterwards.
//
//   test::PatchSite site;
//   ASSERT_TRUE(site.start());
//   ASSERT_TRUE(site.publishBase(100, {{"Varnok.exe", "v100"}}));
//   ASSERT_TRUE(site.latest(100, 100));
//   test::SessionRun run(site, game.path());
//   run.runToEnd(patcher::PatchMode::Update);
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "patcher/patch_session.h"
#include "support/temp_dir.h"
#include "support/test_https_server.h"

namespace varnok::test {

using FileSet = std::map<std::string, std::string>;  // list path -> content

// `size` bytes that do not compress (a packed copy is about as large as the file), the same
// for the same seed.
std::string randomBytes(std::size_t size, std::uint32_t seed);

// `bytes` with `blocks` blocks of 4 KiB rewritten with other random bytes, spread evenly: a pack
// that an update changes a little.
std::string withBlocksChanged(std::string bytes, int blocks, std::uint32_t seed);

class PatchSite {
 public:
  PatchSite();
  // Trusts the test CA and starts the server.
  bool start();

  bool publishVersion(std::int32_t version, const FileSet& files);  // tree/N
  // tree/N with the deltas from the published version `deltaFrom`.
  bool publishVersionWithDeltas(std::int32_t version, const FileSet& files, std::int32_t deltaFrom);
  bool publishBase(std::int32_t version, const FileSet& files);     // tree/base/N
  // A signed latest.txt with these values (any values: the versions need not be published).
  bool latest(std::int32_t gameVersion, std::int32_t baseVersion, std::int32_t launcherVersion = 279);
  bool writeLatest(const std::string& text);

  std::string tree() const;           // the folder served as "/autopatcher"
  std::string patchRoot() const;      // "https://127.0.0.1:PORT/autopatcher"
  std::string siteUrl() const;        // "https://127.0.0.1:PORT"
  std::string host() const { return server_.host(); }  // "127.0.0.1:PORT"
  std::string packedFile(std::int32_t version, const std::string& path, bool base = false) const;
  patcher::ManifestSource source() const;
  TestHttpsServer& server() { return server_; }
  // varnok-patch arguments for this site: command, --dir, --site, --key and --ca.
  std::vector<std::string> toolArgs(const std::string& command, const std::string& gameFolder) const;
  // Requests for packed files ("/files/") since the start.
  int packedRequests() const;

 private:
  TempDir site_;
  TestHttpsServer server_;
};

// The game folder holds exactly the bytes of `files` for each listed path.
::testing::AssertionResult folderHolds(const std::string& gameFolder, const FileSet& files);

// The varnok-patch program started as a child process, its output going to files.
class ToolProcess {
 public:
  ToolProcess() = default;
  ~ToolProcess();  // kills a child still running
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  bool start(const std::string& program, const std::vector<std::string>& args);
  void signal(int signalNumber);
  // Waits for the end: the exit code, or 128 + the signal that ended it.
  int wait();
  std::string out() const;
  std::string err() const;

 private:
  TempDir output_;
  int pid_ = -1;
};

struct ToolResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the program to its end.
ToolResult runTool(const std::string& program, const std::vector<std::string>& args);

// A session bound to a site and a game folder that records every published state.
class SessionRun {
 public:
  SessionRun(const PatchSite& site, const std::string& gameFolder, patcher::FileOps ops = patcher::realFileOps());

  // Starts a run and waits (up to `limit`) for its end.
  patcher::PatchSnapshot runToEnd(patcher::PatchMode mode, std::chrono::seconds limit = std::chrono::seconds(30));
  // Waits (up to 30 s) until the session publishes `state`.
  bool waitForState(patcher::PatchState state);
  bool waitUntilIdle(std::chrono::seconds limit = std::chrono::seconds(30));

  std::vector<patcher::PatchState> states() const;
  // Every report of the session, as the id of the UI event the updates module makes of it.
  std::vector<unsigned> messages() const;
  // For each report, whether the session still called itself running when it reported.
  std::vector<bool> runningWhenPosted() const;
  void clearRecord();
  patcher::PatchSession& session() { return *session_; }

 private:
  void onReport(unsigned eventId, const patcher::PatchState* state);

  mutable std::mutex mutex_;
  std::vector<patcher::PatchState> states_;
  std::vector<unsigned> messages_;
  std::vector<bool> runningWhenPosted_;
  std::unique_ptr<patcher::PatchSession> session_;
};

}  // namespace varnok::test
