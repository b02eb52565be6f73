/*
 * Runs replaceFile against real files in a temporary folder: the plain rename over the target, the
 * detour that first moves the target to a set-aside name, and the way back when that detour fails.
 * The fixture writes an old target and a new file and passes names relative to their open folder.
 * Two tests use the real file operations; the others pass seam(), whose wrappers read the
 * fixture's counters at call time, so a test sets those first.
 */
#include "patcher/replace_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <thread>

#include "base/files.h"
#include "support/temp_dir.h"

extern char** environ;

namespace varnok::patcher {
namespace {

std::string bytesOf(const std::string& path) { return base::files::readFile(path).value_or("<missing>"); }

constexpr char kTarget[] = "Varnok.exe";
constexpr char kFresh[] = "Varnok.exe.new";

class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    target = dir.write("game/Varnok.exe", "old bytes");
    fresh = dir.write("game/Varnok.exe.new", "new bytes");
    // The table test calls SetUp again by hand, so an open descriptor is kept rather than leaked.
    // O_CLOEXEC keeps it out of the spawned program.
    if (folder < 0) folder = ::open(dir.at("game").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  void TearDown() override { ::close(folder); }

  // Real calls, except that renaming the new file onto the target fails `replaceFailures` times
  // with EBUSY, and names in `held` cannot be removed (a running program still has them).
  FileOps seam() {
    FileOps ops = realFileOps();
    // The capture copies the current operation before the assignment replaces it, so the wrapper
    // calls the real one and not itself. Capturing this ties the returned FileOps to the fixture's
    // lifetime.
    ops.rename = [this, real = ops.rename](int in, const std::string& from, const std::string& to) {
      // Limiting the failure to this pair of names lets a set-aside copy still be renamed back
      // onto the target.
      if (from == kFresh && to == kTarget && replaceFailures > 0) {
        --replaceFailures;
        return EBUSY;
      }
      return real(in, from, to);
    };
    ops.remove = [this, real = ops.remove](int in, const std::string& name) {
      return held.count(name) ? EBUSY : real(in, name);
    };
    ops.renameNoReplace = [this, real = ops.renameNoReplace](int in, const std::string& from, const std::string& to) {
      ++setAsideAttempts;
      return asideError != 0 ? asideError : real(in, from, to);
    };
    return ops;
  }

  // Each name gets a real file as well as an entry in held: the entry makes remove fail with
  // EBUSY, and the file makes renameNoReplace fail with EEXIST.
  void holdSetAsideNames(int count) {
    for (int i = 0; i < count; ++i) {
      std::string name = setAsideName(kTarget, i);
      dir.write("game/" + name, "held " + std::to_string(i));
      held.insert(name);
    }
  }

  test::TempDir dir;
  int folder = -1;  // "game"
  std::string target;
  std::string fresh;
  int replaceFailures = 0;
  int asideError = 0;
  int setAsideAttempts = 0;
  std::set<std::string> held;
};

TEST_F(ReplaceFile, RenamesOverTheTargetAndClearsEarlierSetAsideCopies) {
  dir.write("game/Varnok.exe.old", "left by an earlier update");
  dir.write("game/Varnok.exe.old19", "left too");
  ::chmod(target.c_str(), 0444);  // read-only: rename(2) replaces it all the same
  int error = -1;
  ASSERT_TRUE(replaceFile(folder, kFresh, kTarget, error));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(bytesOf(target), "new bytes");
  EXPECT_FALSE(base::files::fileExists(fresh));
  for (int i = 0; i < kSetAsideNames; ++i) EXPECT_FALSE(base::files::fileExists(setAsideName(target, i))) << i;
}

TEST_F(ReplaceFile, ReplacesAProgramThatIsRunning) {
  // The running program is a copy of sleep(1) standing in for the game client.
  ASSERT_TRUE(base::files::writeFileAtomic(target, base::files::readFile("/bin/sleep").value(), 0755));
  const char* argv[] = {"Varnok.exe", "30", nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, target.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  // Wait until the child runs the program (its /proc entry names it).
  std::string exeLink = "/proc/" + std::to_string(pid) + "/exe";
  char linked[4096] = {};
  for (int i = 0; i < 500 && std::string(linked) != target; ++i) {
    // readlink adds no terminating zero, so the buffer is cleared each round and its last byte is
    // left out of the size.
    std::fill(std::begin(linked), std::end(linked), 0);
    ::readlink(exeLink.c_str(), linked, sizeof linked - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(std::string(linked), target);

  int error = -1;
  bool replaced = replaceFile(folder, kFresh, kTarget, error);
  // Signal 0 delivers nothing and just checks that the process exists, so this has to come before
  // the kill. The results are asserted after the child is reaped, so a failure there leaves no
  // process behind.
  bool stillRunning = ::kill(pid, 0) == 0;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ASSERT_TRUE(replaced) << error;
  EXPECT_TRUE(stillRunning);
  EXPECT_EQ(bytesOf(target), "new bytes");
  EXPECT_FALSE(base::files::fileExists(setAsideName(target, 0)));  // the plain rename did it
}

TEST_F(ReplaceFile, SetsTheTargetAsideUnderTheFirstFreeNameWhenItCannotBeReplaced) {
  replaceFailures = 1;
  holdSetAsideNames(2);                    // ".old" and ".old1" are still held
  held.insert(setAsideName(kTarget, 2));   // and the copy set aside now stays held as well
  int error = -1;
  ASSERT_TRUE(replaceFile(folder, kFresh, kTarget, error, seam()));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(bytesOf(target), "new bytes");
  EXPECT_EQ(bytesOf(setAsideName(target, 2)), "old bytes");
  // Indexes 0 and 1 fail with EEXIST and index 2 succeeds, which makes three attempts.
  EXPECT_EQ(setAsideAttempts, 3);
}

TEST_F(ReplaceFile, FailuresLeaveTheTargetAndDeleteTheNewFile) {
  // With all names held, the last EEXIST is reported instead of the first rename's EBUSY. EACCES
  // ends the search after one attempt. With two replace failures the target is set aside once, the
  // second move fails too, and the old file has to return to its name.
  struct Case {
    const char* what;
    int replaceFailures;
    int heldNames;
    int asideError;
    int error;
    int setAsideAttempts;
  } cases[] = {
      {"all twenty names held", 1, kSetAsideNames, 0, EEXIST, kSetAsideNames},
      {"the set-aside rename fails otherwise", 1, 0, EACCES, EACCES, 1},
      {"the move after setting aside fails", 2, 0, 0, EBUSY, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture lives through the whole table, and a failed run deletes the new file, so both
    // files are written afresh for each case.
    SetUp();
    held.clear();
    replaceFailures = c.replaceFailures;
    asideError = c.asideError;
    setAsideAttempts = 0;
    holdSetAsideNames(c.heldNames);
    int error = 0;
    EXPECT_FALSE(replaceFile(folder, kFresh, kTarget, error, seam()));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(setAsideAttempts, c.setAsideAttempts);
    EXPECT_EQ(bytesOf(target), "old bytes");
    EXPECT_FALSE(base::files::fileExists(fresh));
    if (c.heldNames == 0) {
      EXPECT_FALSE(base::files::fileExists(setAsideName(target, 0)));
    }
    for (const std::string& name : held) ::unlink(dir.at("game/" + name).c_str());
  }
}

}  // namespace
}  // namespace varnok::patcher
