// The Windows build of the stand-in client run through Wine, as the launcher runs a PE client:
// its launch record, its window as the desktop sees it, and how it ends.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "platform/fake_client.h"
#include "platform/x_session.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using varnok::base::files::fileExists;
using varnok::base::files::readFile;
using varnok::test::GameFolder;
using varnok::test::TempDir;
using varnok::test::waitFor;
using varnok::test::XSession;

// This path is fixed when the test is compiled; SetUp skips the tests if nothing was built there.
const char kWindowsClient[] = VARNOK_BINARY_DIR "/tools/fakeclient/win/Varnok.exe";
// Wine's first start in a new prefix makes the prefix: allow it a minute.
constexpr int kFirstStartMs = 90000;

// Tries PROGRAM in each folder of PATH in turn. With "/a:/b" the first pass ends at the colon (2),
// the second starts at 3 and ends at the length (5), and start then becomes 6, which stops the
// loop. An unset PATH counts as one empty folder.
bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    if (::access((folders.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// `wine Varnok.exe ARGS` in the game folder with a private prefix and without Wine's install
// dialogs or debug output; the pid is the Unix process that runs the program.
class WineClient {
 public:
  // argv and envp hold bare pointers into argvText and extra, so both string vectors must be
  // complete before their addresses are taken and must live until the spawn returns.
  WineClient(const GameFolder& game, const std::string& prefix, const std::vector<std::string>& args)
      : stderrPath_(game.at("stderr.txt")) {
    std::vector<std::string> argvText{"wine", game.exe()};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argvText) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // An empty override turns mscoree and mshtml off, which keeps the Mono and Gecko install
    // dialogs away.
    std::vector<std::string> extra{"WINEPREFIX=" + prefix, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="};
    std::vector<char*> envp;
    // Every inherited variable starting with WINE is dropped, so a developer's own WINEPREFIX
    // cannot compete with the one added below. The rest, DISPLAY among them, passes through.
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "WINE", 4) != 0) envp.push_back(*e);
    for (auto& entry : extra) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The folder changes in the child only; the test process keeps its own.
    posix_spawn_file_actions_addchdir_np(&actions, game.dir.path().c_str());
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawnp returns its error instead of setting errno, and the pid is unspecified after a
    // failure, so it is put back to the -1 that the other methods check for.
    if (posix_spawnp(&pid_, "wine", &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~WineClient() {
    // Once status_ is set the pid has been reaped and may belong to another process, so it must
    // not be signalled.
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // Reaps the process as a side effect: the first call after its end stores the wait status, and
  // later calls answer from that. The pid_ check also matters because waitpid on -1 would take any
  // child of the test.
  bool alive() {
    int status = 0;
    if (pid_ > 0 && !status_ && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return pid_ > 0 && !status_;
  }
  // The exit status once the process ended within the time, else nullopt.
  std::optional<int> waitForExit(int timeoutMs) {
    waitFor([&] { return !alive(); }, timeoutMs);
    // A timeout and an end by a signal both give nullopt; stored statuses are raw, so 7 has to be
    // unpacked from them.
    if (status_ && WIFEXITED(*status_)) return WEXITSTATUS(*status_);
    return std::nullopt;
  }
  std::string stderrText() const { return readFile(stderrPath_).value_or(""); }

 private:
  std::string stderrPath_;
  pid_t pid_ = -1;
  // The raw wait status, empty until alive() has reaped the process.
  std::optional<int> status_;
};

// The tests share one prefix, so only the first start pays for creating it; the X session is new
// for each test.
class FakeClientWine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { prefix_ = std::make_unique<TempDir>(); }
  // Every Wine process of the prefix ends with its wineserver.
  static void TearDownTestSuite() {
    // Has to run while prefix_ still exists, as the path picks which wineserver is ended.
    std::string command = "WINEPREFIX='" + prefix_->path() + "' wineserver -k >/dev/null 2>&1";
    if (onPath("wineserver")) {
      [[maybe_unused]] int status = std::system(command.c_str());  // not 0: no server was left
    }
    prefix_.reset();
  }

  void SetUp() override {
    if (!fileExists(kWindowsClient)) GTEST_SKIP() << "the Windows stand-in was not built (no x86_64-w64-mingw32-g++)";
    if (!onPath("wine")) GTEST_SKIP() << "wine is not installed";
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    // x_ is built before SetUp runs, but is judged only here: an unset DISPLAY skips the test, one
    // that cannot be opened fails it.
    ASSERT_NE(x_.display(), nullptr);
  }

  // A game folder holding the Windows client as "Varnok.exe" and the control file.
  static std::unique_ptr<GameFolder> windowsGame(const std::string& script) {
    auto game = std::make_unique<GameFolder>(script);
    fs::copy_file(kWindowsClient, game->exe(), fs::copy_options::overwrite_existing);
    return game;
  }
  static std::string prefix() { return prefix_->path(); }

  XSession x_;
  static std::unique_ptr<TempDir> prefix_;
};

std::unique_ptr<TempDir> FakeClientWine::prefix_;

TEST_F(FakeClientWine, RecordsItsStartShowsItsWindowAndClosesWithItsExitCode) {
  auto game = windowsGame(R"({"exitCode": 7})");
  game->dir.write("UserData/kaldor.cfg", "width 1920\n");
  // The second argument has a space, so it stays whole only if the quoting survives the way
  // through Wine.
  WineClient client(*game, prefix(), {"--hero=3,-1,Aria7,acc-1.x", "b c"});
  ASSERT_GT(client.pid(), 0);

  Window window = 0;
  // Also stops when the client ends, so a failed start is reported at once by the window check
  // below instead of after the full time.
  ASSERT_TRUE(waitFor([&] { return (window = x_.findWindowOf(client.pid())) != 0 || !client.alive(); },
                      kFirstStartMs));
  ASSERT_NE(window, 0u) << "no window with _NET_WM_PID " << client.pid() << "\n" << client.stderrText();
  char* name = nullptr;
  ASSERT_TRUE(XFetchName(x_.display(), window, &name));
  EXPECT_STREQ(name, "Varnok");
  XFree(name);

  auto records = game->launchRecords();
  ASSERT_EQ(records.size(), 1u);
  const json& record = records[0];
  EXPECT_EQ(record["args"], json({"--hero=3,-1,Aria7,acc-1.x", "b c"})) << "both arguments, unchanged";
  // The four comma-separated parts of --hero become job, gender, name and owner, with the first
  // two as numbers.
  EXPECT_EQ(record["hero"], json({{"job", 3}, {"gender", -1}, {"name", "Aria7"}, {"owner", "acc-1.x"}}));
  EXPECT_EQ(record["ignored"], json({"b c"}));
  // canonical resolves symbolic links in the temporary path, to match the resolved form in the
  // record.
  EXPECT_EQ(record["cwd"], fs::canonical(game->dir.path()).string()) << "Unix paths under Wine";
  EXPECT_EQ(record["exe"], fs::canonical(game->exe()).string());

  EXPECT_TRUE(x_.pingAnswered(window, 3001, 5000)) << "Wine answers pings while the client pumps messages";
  EXPECT_TRUE(game->hasMarkers());

  x_.sendProtocol(window, "WM_DELETE_WINDOW", CurrentTime);  // WM_CLOSE to the client
  EXPECT_EQ(client.waitForExit(30000), 7) << client.stderrText();
  EXPECT_TRUE(game->hasNoMarkers());
  // By its exit the client has rewritten the line written above: the key in capitals, then six
  // tabs and the value.
  EXPECT_EQ(readFile(game->at("UserData/kaldor.cfg")), "WIDTH\t\t\t\t\t\t1920\n");
}

TEST_F(FakeClientWine, CrashesAndHangsAsScripted) {
  // Windows ends a crashed program with its exception code; Wine hands on the low byte.
  struct Case {
    const char* crash;
    int status;
  };
  // 0xC0000005 is the access violation code, and its low byte is 5; abort ends with 3, the C
  // runtime's own code.
  const Case cases[] = {{"segv", 0xC0000005 & 0xFF}, {"abort", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.crash);
    // Each case gets a new game folder, so the single dump expected below can only come from this
    // run.
    auto game = windowsGame(std::string(R"({"runMs": 200, "writeDump": true, "window": false, "crash": ")") +
                            c.crash + "\"}");
    WineClient client(*game, prefix(), {});
    EXPECT_EQ(client.waitForExit(kFirstStartMs), c.status) << client.stderrText();
    EXPECT_TRUE(game->hasMarkers()) << "a crash leaves the session markers";
    std::vector<fs::path> dumps;
    for (const auto& entry : fs::directory_iterator(game->at("lib/log"))) dumps.push_back(entry.path());
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].extension(), ".dmp");
    // A minidump file starts with the signature "MDMP".
    EXPECT_EQ(readFile(dumps[0].string()).value_or("").substr(0, 4), "MDMP");
  }

  auto game = windowsGame(R"({"hangAfterMs": 1500})");
  WineClient client(*game, prefix(), {});
  Window window = 0;
  ASSERT_TRUE(waitFor([&] { return (window = x_.findWindowOf(client.pid())) != 0 || !client.alive(); },
                      kFirstStartMs));
  ASSERT_NE(window, 0u) << client.stderrText();
  // The client still answers until its hang begins at 1500 ms, so the ping is repeated until one
  // fails.
  ASSERT_TRUE(waitFor([&] { return !x_.pingAnswered(window, 4001, 1000); }, 10000))
      << "a hung client leaves the pings unanswered";
  // Hung, not ended: the destructor has to kill it.
  EXPECT_TRUE(client.alive());
}

}  // namespace
