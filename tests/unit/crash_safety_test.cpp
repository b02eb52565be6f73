// Killing varnok-patch (SIGKILL) at many points of an install and of an update: after every
// kill each listed file is either its old bytes or its new ones, and the next run finishes the
// job, resuming the partial packed files.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <thread>

#include "base/files.h"
#include "support/patch_fixture.h"
#include "support/publish_fixture.h"

namespace varnok {
namespace {

using test::FileSet;

FileSet gameOf(std::uint32_t seed, int files) {
  FileSet set;
  for (int i = 0; i < files; ++i)
    set["data/part" + std::to_string(i) + ".pak"] = test::randomBytes(8000 + static_cast<std::size_t>(i) * 14000, seed + i);
  set["Varnok.exe"] = test::randomBytes(60000, seed + 100);
  return set;
}

// Every file of `after` is absent (when `before` has no such file), its old bytes or its new.
::testing::AssertionResult noTornFile(const std::string& folder, const FileSet& before, const FileSet& after) {
  for (const auto& [path, content] : after) {
    std::optional<std::string> now = base::files::readFile(folder + "/" + path);
    bool fine = now ? (*now == content || (before.count(path) && *now == before.at(path))) : !before.count(path);
    if (!fine) return ::testing::AssertionFailure() << path << (now ? " is torn" : " went missing");
  }
  return ::testing::AssertionSuccess();
}

class CrashSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::haveTestKey()) GTEST_SKIP() << "the build carries a release key";
    ASSERT_TRUE(site.start());
    // About 500 KB/s: a whole install takes well over a second, a killed run gets part of it.
    site.server().setGlobalFault(test::Fault::trickle(500000));
  }

  // Starts a run and kills it as soon as `reached` holds (or after a second); then checks the
  // folder.
  void killedRun(const std::string& command, const std::string& what, const std::function<bool()>& reached,
                 const FileSet& before, const FileSet& after) {
    test::ToolProcess tool;
    ASSERT_TRUE(tool.start(VARNOK_PATCH_EXE, site.toolArgs(command, folder)));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!reached() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    tool.signal(SIGKILL);
    int code = tool.wait();
    EXPECT_TRUE(code == 128 + SIGKILL || code == 0) << code << tool.err();
    EXPECT_TRUE(noTornFile(folder, before, after)) << "killed " << what;
  }

  // Kill points over a run that brings `files` (in list order) in: a time after the start, then
  // for the files in turn a packed copy half received, an unpacked ".new" file, the file in place.
  void killLoop(const std::string& command, const std::vector<std::string>& files, const FileSet& before,
                const FileSet& after) {
    for (int ms : {10, 40}) {
      killedRun(command, std::to_string(ms) + " ms after the start", [ms, t = std::chrono::steady_clock::now()] {
        return std::chrono::steady_clock::now() - t > std::chrono::milliseconds(ms);
      }, before, after);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::string path = folder + "/" + files[i];
      std::string content = after.at(files[i]);
      switch (i % 3) {
        case 0:
          killedRun(command, "with " + files[i] + ".gz half received", [path, content] {
            return base::files::readFile(path + ".gz").value_or("").size() > 10000 || base::files::readFile(path) == content;
          }, before, after);
          break;
        case 1:
          killedRun(command, "while " + files[i] + ".new exists", [path, content] {
            return base::files::fileExists(path + ".new") || base::files::readFile(path) == content;
          }, before, after);
          break;
        default:
          killedRun(command, "with " + files[i] + " in place", [path, content] { return base::files::readFile(path) == content; },
                    before, after);
      }
    }
  }

  int resumedTransfers() {
    int count = 0;
    for (const test::RecordedRequest& r : site.server().requests())
      if (r.hasHeader("range")) ++count;
    return count;
  }

  test::PatchSite site;
  test::TempDir dir;
  const std::string folder = dir.at("game");
};

TEST_F(CrashSafety, KilledInstallsAndUpdatesNeverLeaveATornFileAndFinishOnTheNextRun) {
  const FileSet v100 = gameOf(1, 10);
  FileSet v101 = v100;
  for (int i : {1, 4, 6, 9}) v101["data/part" + std::to_string(i) + ".pak"] = test::randomBytes(9000 + i * 13000, 50 + i);
  v101["Varnok.exe"] = test::randomBytes(61000, 77);
  v101["data/new.pak"] = test::randomBytes(30000, 78);
  ASSERT_TRUE(site.publishBase(100, v100));
  ASSERT_TRUE(site.publishVersion(100, v100));
  ASSERT_TRUE(site.publishVersion(101, v101));

  // Each run resumes what the one before left.
  ASSERT_TRUE(site.latest(100, 100));
  std::vector<std::string> all;
  for (const auto& [path, content] : v100) all.push_back(path);
  killLoop("install", all, {}, v100);
  test::ToolResult done = test::runTool(VARNOK_PATCH_EXE, site.toolArgs("install", folder));
  ASSERT_EQ(done.exitCode, 0) << done.err;
  EXPECT_TRUE(test::folderHolds(folder, v100));

  ASSERT_TRUE(site.latest(101, 100));
  killLoop("update", {"Varnok.exe", "data/new.pak", "data/part1.pak", "data/part4.pak", "data/part6.pak", "data/part9.pak"},
           v100, v101);
  done = test::runTool(VARNOK_PATCH_EXE, site.toolArgs("update", folder));
  ASSERT_EQ(done.exitCode, 0) << done.err;
  EXPECT_TRUE(test::folderHolds(folder, v101));
  EXPECT_EQ(base::files::readFile(folder + "/kaldor.ini"), "101");
  EXPECT_EQ(test::runTool(VARNOK_PATCH_EXE, site.toolArgs("verify", folder)).exitCode, 0);
  EXPECT_GT(resumedTransfers(), 0) << "no kill left a partial packed file to resume";
  for (const auto& [path, content] : v101) {
    EXPECT_FALSE(base::files::fileExists(folder + "/" + path + ".new")) << path;
  }
}

// The same over an update that brings its changed packs as deltas: killed while a delta arrives,
// while its result is written, and once it is in place. No kill ever leaves a pack that is
// neither the old nor the new one, and none makes a later run fall back to a whole pack.
TEST_F(CrashSafety, KilledDeltaUpdatesLeaveTheOldPackOrTheNewOne) {
  FileSet v100, v101;
  std::vector<std::string> packs;
  for (int i = 0; i < 4; ++i) {
    std::string path = "data/pack" + std::to_string(i) + ".vpk";
    packs.push_back(path);
    v100[path] = test::randomBytes(3000000, 300 + i);
    v101[path] = test::withBlocksChanged(v100[path], 6, 400 + i * 10);
  }
  v100["Varnok.exe"] = v101["Varnok.exe"] = test::randomBytes(60000, 99);
  ASSERT_TRUE(site.publishBase(100, v100));
  ASSERT_TRUE(site.publishVersion(100, v100));
  ASSERT_TRUE(site.publishVersionWithDeltas(101, v101, 100));
  ASSERT_TRUE(base::files::fileExists(site.tree() + "/101/deltas.txt"));
  ASSERT_TRUE(site.latest(100, 100));
  test::ToolResult done = test::runTool(VARNOK_PATCH_EXE, site.toolArgs("install", folder));
  ASSERT_EQ(done.exitCode, 0) << done.err;

  ASSERT_TRUE(site.latest(101, 100));
  for (int ms : {10, 40}) {
    killedRun("update", std::to_string(ms) + " ms after the start", [ms, t = std::chrono::steady_clock::now()] {
      return std::chrono::steady_clock::now() - t > std::chrono::milliseconds(ms);
    }, v100, v101);
  }
  for (const std::string& pack : packs) {
    const std::string path = folder + "/" + pack;
    const std::string content = v101.at(pack);
    auto arrived = [path, content] { return base::files::readFile(path) == content; };
    killedRun("update", "with " + pack + ".delta on disk", [path, arrived] {
      return base::files::fileExists(path + ".delta") || arrived();
    }, v100, v101);
    killedRun("update", "while " + pack + ".new exists", [path, arrived] {
      return base::files::fileExists(path + ".new") || arrived();
    }, v100, v101);
    killedRun("update", "with " + pack + " in place", arrived, v100, v101);
  }
  done = test::runTool(VARNOK_PATCH_EXE, site.toolArgs("update", folder));
  ASSERT_EQ(done.exitCode, 0) << done.err;
  EXPECT_TRUE(test::folderHolds(folder, v101));
  int deltaRequests = 0;
  for (const test::RecordedRequest& r : site.server().requests()) {
    deltaRequests += r.path.find("/101/deltas/") != std::string::npos;
    EXPECT_EQ(r.path.find("/101/files/data/pack"), std::string::npos) << "fell back to " << r.path;
  }
  EXPECT_GT(deltaRequests, 0);
  for (const std::string& pack : packs) {
    for (const char* leftover : {".delta", ".new", ".gz"})
      EXPECT_FALSE(base::files::fileExists(folder + "/" + pack + leftover)) << pack << leftover;
  }
}

}  // namespace
}  // namespace varnok
