// The stand-in game client: its arguments record, session markers, ends, files and window.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "platform/fake_client.h"
#include "platform/x_session.h"
#include "support/temp_dir.h"

// Xlib last: its macros (None, Bool, Status) must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using varnok::test::GameFolder;
using varnok::test::RunningClient;
using varnok::test::waitFor;
using varnok::test::XSession;

namespace fs = std::filesystem;
using nlohmann::json;
using varnok::base::files::fileExists;
using varnok::base::files::readFile;
using varnok::test::TempDir;

// Runs the built client as a child process in a temporary game folder and checks it from outside:
// wait status, log records, session markers, rewritten config, stderr and X11 window. GameFolder
// and the input files must be in place before RunningClient starts the client; the tests then wait
// for a condition or for the end before reading results. The status helpers are false for nullopt,
// so a client that does not end in time fails the check. The FakeClientWindow tests pass DISPLAY
// on to the client; the others strip it.
bool exitedWith(const std::optional<int>& status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}
bool killedBy(const std::optional<int>& status, int sig) {
  return status && WIFSIGNALED(*status) && WTERMSIG(*status) == sig;
}

TEST(FakeClient, RecordsEveryStartWithItsArguments) {
  GameFolder game(R"({"runMs": 0})");  // with a window asked for but no display: windowless
  {
    RunningClient client(game, {"--hero=3,-1,Aria7,acc-1.x", "--weird", "--crash-resume=4242"});
    EXPECT_TRUE(exitedWith(client.waitForEnd(), 0)) << client.stderrText();
  }
  // Kept outside the block, since the client object is gone by the time its record is compared.
  pid_t secondPid = 0;
  {
    RunningClient client(game, {"--hero=1,0,Aria", "--crash-resume=x"});
    secondPid = client.pid();
    EXPECT_TRUE(exitedWith(client.waitForEnd(), 0));
  }

  auto records = game.launchRecords();
  ASSERT_EQ(records.size(), 2u);
  const json& first = records[0];
  EXPECT_EQ(first["args"], json({"--hero=3,-1,Aria7,acc-1.x", "--weird", "--crash-resume=4242"}));
  EXPECT_EQ(first["crashResume"], 4242);
  // The value splits at its commas into four fields, with job and gender as numbers:
  // 3,-1,Aria7,acc-1.x gives job 3 and gender -1.
  EXPECT_EQ(first["hero"], json({{"job", 3}, {"gender", -1}, {"name", "Aria7"}, {"owner", "acc-1.x"}}));
  EXPECT_EQ(first["ignored"], json({"--weird"}));
  // The temporary folder may lie behind a symlink, while a process sees its working folder
  // resolved, so the expected path is resolved too.
  EXPECT_EQ(first["cwd"], fs::canonical(game.dir.path()).string());
  EXPECT_NEAR(first["startMs"].get<double>(), static_cast<double>(varnok::base::files::nowMs()), 60000.0);

  const json& second = records[1];
  EXPECT_EQ(second["pid"], secondPid);
  // Three hero fields instead of four, and a resume value that is no number: each is refused
  // whole, recorded as null and listed under ignored.
  EXPECT_TRUE(second["crashResume"].is_null());
  EXPECT_TRUE(second["hero"].is_null());
  EXPECT_EQ(second["ignored"], json({"--hero=1,0,Aria", "--crash-resume=x"}));
}

TEST(FakeClient, SessionMarkersLastWhileInSessionAndACleanEndRemovesThem) {
  GameFolder game(R"({"sessionAfterMs": 600, "window": false,
                      "writeReminder": {"dueInSeconds": 10, "extra": 0, "when": "exit"}})");
  RunningClient client(game, {});
  // The record is written before the session starts, so it marks a moment when the client is up
  // and the markers must still be absent. The 600 ms delay leaves room for that check.
  ASSERT_TRUE(waitFor([&] { return game.launchRecords().size() == 1; }));
  EXPECT_TRUE(game.hasNoMarkers()) << "the session starts after its delay";
  ASSERT_TRUE(waitFor([&] { return game.hasMarkers(); }));
  // With "when" set to "exit" the reminder must not appear during the session, only after the
  // close below.
  EXPECT_FALSE(fileExists(game.at("UserData/play_reminder.cfg")));

  client.signal(SIGINT);  // a clean close
  EXPECT_TRUE(exitedWith(client.waitForEnd(), 0)) << client.stderrText();
  EXPECT_TRUE(game.hasNoMarkers());
  EXPECT_TRUE(fileExists(game.at("UserData/play_reminder.cfg")));
  EXPECT_FALSE(fileExists(game.at("UserData/kaldor.cfg"))) << "a missing config is not created";
}

TEST(FakeClient, EndsAsScriptedAndOnlyACleanEndTidiesUp) {
  struct Case {
    const char* script;
    std::function<bool(const std::optional<int>&)> expectStatus;
    // Whether markers are removed and the config rewritten. A nonzero exit code can still be a
    // clean end, as the 7 in the first case shows.
    bool clean;
  };
  const Case cases[] = {
      {R"({"runMs": 50, "exitCode": 7})", [](auto& s) { return exitedWith(s, 7); }, true},
      {R"({"runMs": 50, "crash": "exit3"})", [](auto& s) { return exitedWith(s, 3); }, false},
      {R"({"runMs": 50, "crash": "segv"})", [](auto& s) { return killedBy(s, SIGSEGV); }, false},
      {R"({"runMs": 50, "crash": "abort"})", [](auto& s) { return killedBy(s, SIGABRT); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    GameFolder game(c.script);
    // Lower case and a single space, so that a rewrite by the client is visible in the text.
    game.dir.write("UserData/kaldor.cfg", "width 1920\n");
    RunningClient client(game, {});
    EXPECT_TRUE(c.expectStatus(client.waitForEnd())) << client.stderrText();
    // Both checks are needed: with just one of the two marker files left, hasNoMarkers and
    // hasMarkers are both false, so one of these lines fails in either kind of case.
    EXPECT_EQ(game.hasNoMarkers(), c.clean);
    EXPECT_EQ(game.hasMarkers(), !c.clean);
    EXPECT_EQ(readFile(game.at("UserData/kaldor.cfg")), c.clean ? "WIDTH\t\t\t\t\t\t1920\n" : "width 1920\n");
    EXPECT_FALSE(fileExists(game.at("core")));
  }
}

TEST(FakeClient, CrashLeavesADumpAndThePlayReminder) {
  GameFolder game(R"({"runMs": 0, "crash": "abort", "writeDump": true, "window": false,
                      "writeReminder": {"dueInSeconds": -60, "extra": 1}})");
  RunningClient client(game, {});
  ASSERT_TRUE(killedBy(client.waitForEnd(), SIGABRT)) << client.stderrText();

  std::vector<fs::path> dumps;
  for (const auto& entry : fs::directory_iterator(game.at("lib/log"))) dumps.push_back(entry.path());
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(dumps[0].extension(), ".dmp");
  std::string dump = readFile(dumps[0].string()).value_or("");
  EXPECT_EQ(dump.substr(0, 4), "MDMP");
  EXPECT_GE(dump.size(), 1024u);
  EXPECT_LE(dump.size(), 65536u);

  std::string reminder = readFile(game.at("UserData/play_reminder.cfg")).value_or("");
  long long due = 0;
  int extra = 0, used = 0;
  // %n stores how many characters were read and does not count as a conversion, so 2 is full
  // success. Comparing used with the length then rules out even a trailing newline.
  ASSERT_EQ(std::sscanf(reminder.c_str(), "%lld %d%n", &due, &extra, &used), 2) << reminder;
  EXPECT_EQ(static_cast<size_t>(used), reminder.size()) << "nothing but the two numbers";
  // The due time is absolute, in seconds, here 60 in the past; the tolerance covers the time
  // between writing and checking.
  EXPECT_NEAR(static_cast<double>(due), static_cast<double>(std::time(nullptr) - 60), 30.0);
  EXPECT_EQ(extra, 1);
}

TEST(FakeClient, RewritesTheGameConfigItsOwnWayKeepingWhatItDoesNotKnow) {
  struct Case {
    const char* before;
    const char* after;
  };
  // In the first case the later WIDTH 1280 beats 1920, and GAMMA without a value stays bare
  // instead of taking the 1 from below the blank line. In the second the unknown X moves behind
  // BPP, and the output ends in a newline that the input lacked.
  const Case cases[] = {
      // Keys in the game's order and layout, the last occurrence's value, unknown lines after
      // them, and everything from the first blank line on untouched.
      {"width 1920 trailing\r\nFOO bar baz\r\nHEIGHT\t1080\r\nmusic_volume 0.5\r\nWIDTH 1280\r\nGAMMA\r\n"
       "\r\nGAMMA 1\r\nanything\n",
       "WIDTH\t\t\t\t\t\t1280\r\nHEIGHT\t\t\t\t\t\t1080\r\nMUSIC_VOLUME\t\t\t\t0.5\r\nGAMMA\r\nFOO bar baz\r\n"
       "\r\nGAMMA 1\r\nanything\n"},
      {"X y\nBPP 16", "BPP\t\t\t\t\t\t16\nX y\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    GameFolder game(R"({"runMs": 0, "window": false})");
    game.dir.write("UserData/kaldor.cfg", c.before);
    RunningClient client(game, {});
    EXPECT_TRUE(exitedWith(client.waitForEnd(), 0)) << client.stderrText();
    EXPECT_EQ(readFile(game.at("UserData/kaldor.cfg")), c.after);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(game.at("UserData"))) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"kaldor.cfg"}) << "no temporary file is left";
  }
}

TEST(FakeClient, BadControlFileIsToldAndTheDefaultsApply) {
  struct Case {
    const char* script;
    const char* message;
  };
  // The first script is cut short; the second parses but has one value of the wrong type. Its
  // "crash" entry must not show either: the client is expected to exit with 0 on SIGINT.
  const Case cases[] = {
      {"{\"runMs\": 10,", "not valid JSON"},
      {R"({"runMs": "soon", "crash": "segv"})", "\"runMs\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    GameFolder game(c.script);
    RunningClient client(game, {});
    ASSERT_TRUE(waitFor([&] { return client.stderrText().find(c.message) != std::string::npos; }))
        << client.stderrText();
    EXPECT_NE(client.stderrText().find("fakeclient.json"), std::string::npos);
    // Time for a wrongly obeyed script to show: a client that took the 10 ms from the broken file
    // would have ended by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(client.alive()) << "the default is to run until closed";
    client.signal(SIGINT);
    EXPECT_TRUE(exitedWith(client.waitForEnd(), 0));
  }
}

class FakeClientWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    // x_ is constructed before SetUp runs, display or not, so its connection is tested only after
    // this skip.
    if (!display || !*display) GTEST_SKIP() << "no display";
    ASSERT_NE(x_.display(), nullptr);
  }
  XSession x_;
};

TEST_F(FakeClientWindow, ShowsAVarnokWindowThatAnswersPingsAndClosesCleanly) {
  GameFolder game;  // no control file: a window, running until closed
  RunningClient client(game, {}, /*withDisplay=*/true);
  Window window = 0;
  // The window appears some time after the start, so the lookup is repeated and the condition
  // keeps the id it finds.
  ASSERT_TRUE(waitFor([&] { return (window = x_.findWindowOf(client.pid())) != 0; })) << client.stderrText();

  char* name = nullptr;
  ASSERT_TRUE(XFetchName(x_.display(), window, &name));
  EXPECT_STREQ(name, "Varnok");
  XFree(name);
  EXPECT_EQ(x_.utf8Property(window, "_NET_WM_NAME"), "Varnok");
  XClassHint classHint{};
  ASSERT_TRUE(XGetClassHint(x_.display(), window, &classHint));
  EXPECT_STREQ(classHint.res_name, "Varnok");
  EXPECT_STREQ(classHint.res_class, "Varnok");
  // XGetClassHint fills a struct on the stack but allocates both strings, which the caller frees
  // one by one.
  XFree(classHint.res_name);
  XFree(classHint.res_class);
  Window owner = 0;
  EXPECT_FALSE(XGetTransientForHint(x_.display(), window, &owner)) << "an unowned top-level window";

  EXPECT_TRUE(x_.pingAnswered(window, 1001, 3000));
  // A second ping shows that the client goes on answering, not just once.
  EXPECT_TRUE(x_.pingAnswered(window, 1002, 3000));
  EXPECT_TRUE(game.hasMarkers());

  // A close through the window protocol must end as cleanly as SIGINT does: exit code 0 and no
  // markers.
  x_.sendProtocol(window, "WM_DELETE_WINDOW", CurrentTime);
  EXPECT_TRUE(exitedWith(client.waitForEnd(), 0)) << client.stderrText();
  EXPECT_TRUE(game.hasNoMarkers());
}

TEST_F(FakeClientWindow, HungClientStopsAnsweringButStaysAlive) {
  // Hung from the start, yet the window must still come up, as the checks below need it.
  GameFolder game(R"({"hangAfterMs": 0})");
  RunningClient client(game, {}, /*withDisplay=*/true);
  Window window = 0;
  ASSERT_TRUE(waitFor([&] { return (window = x_.findWindowOf(client.pid())) != 0; })) << client.stderrText();

  EXPECT_FALSE(x_.pingAnswered(window, 2001, 700));
  x_.sendProtocol(window, "WM_DELETE_WINDOW", CurrentTime);
  // Gives the client time to react to the close request, which it must ignore. It is still running
  // when the test ends, and the RunningClient destructor kills it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(client.alive());
  EXPECT_NE(x_.findWindowOf(client.pid()), 0u);
}

}  // namespace
