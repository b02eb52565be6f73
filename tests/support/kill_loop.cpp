#include "support/kill_loop.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "base/files.h"
#include "support/child_process.h"
#include "support/patch_fixture.h"
#include "support/temp_dir.h"

namespace varnok::test {
namespace {

constexpr int kKilled = 128 + SIGKILL;

// Every call that can change a file, its name or its mode, and the start of a program.
constexpr char kWriteSteps[] =
    "open,openat,creat,write,writev,pwrite64,ftruncate,fsync,fdatasync,close,rename,renameat,renameat2,"
    "link,linkat,unlink,unlinkat,chmod,fchmod,fchmodat,mkdir,mkdirat,copy_file_range,sendfile,execve";

std::string programInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');)
    if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0) return folder + "/" + name;
  return {};
}

// After each kill: both checks, named with the kill.
void checkAfterKill(const KilledSave& save, const std::string& kill) {
  EXPECT_TRUE(save.whole()) << save.what << ", killed " << kill;
  EXPECT_TRUE(save.nextStart()) << save.what << ", the start after the kill " << kill;
}

// strace's arguments that trace the save's write steps (and inject `inject` when given).
std::vector<std::string> straceArgs(const KilledSave& save, const std::string& log, const std::string& inject) {
  std::vector<std::string> args = {"-f", "-qq", "-o", log, "-e", std::string("trace=") + kWriteSteps};
  // The leak check of a sanitizer build cannot run under a tracer; the untraced runs still make it.
  const char* asan = std::getenv("ASAN_OPTIONS");
  args.push_back("-E");
  args.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
  for (const std::string& path : save.paths) {
    args.push_back("-P");
    args.push_back(path);
  }
  if (!inject.empty()) {
    args.push_back("-e");
    args.push_back("inject=" + inject);
  }
  args.insert(args.end(), save.once.begin(), save.once.end());
  return args;
}

// The calls of a strace log (with -f: "PID name(...") in the order they started.
struct Call {
  std::string pid;
  std::string name;
};
std::vector<Call> callsOf(const std::string& log) {
  static const std::regex call(R"(^(\d+)\s+([a-z0-9_]+)\()");
  std::vector<Call> calls;
  std::stringstream lines(base::files::readFile(log).value_or(""));
  std::smatch match;
  for (std::string line; std::getline(lines, line);)
    if (std::regex_search(line, match, call)) calls.push_back({match[1], match[2]});
  return calls;
}

}  // namespace

void killAtRandomMoments(const KilledSave& save, int rounds, unsigned seed, int windowUs) {
  std::mt19937 random(seed);
  const std::vector<std::string>& argv = save.loop.empty() ? save.once : save.loop;
  for (int round = 0; round < rounds; ++round) {
    const int delayUs = static_cast<int>(random() % static_cast<unsigned>(windowUs));
    const std::string kill = "in round " + std::to_string(round) + " of seed " + std::to_string(seed) + ", " +
                             std::to_string(delayUs) + " us after it said it was saving";
    if (save.loop.empty()) save.reset();
    Child child(argv);
    ASSERT_EQ(child.line(60'000), "saving") << save.what << ": the program did not start its save";
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    child.signal(SIGKILL);
    const std::optional<int> code = child.exitWithin(60'000);
    ASSERT_TRUE(code == kKilled || (code == 0 && save.loop.empty())) << save.what << " ended with " << code.value_or(-1);
    checkAfterKill(save, kill);
  }
}

int killAtEachWriteStep(const KilledSave& save) {
  const std::string strace = programInPath("strace");
  TempDir logs;
  if (strace.empty() || runTool(strace, {"-f", "-qq", "-o", logs.at("probe"), "/bin/true"}).exitCode != 0) {
    std::cout << "[ NOTE     ] strace cannot trace here: " << save.what << " is killed at random moments only\n";
    return 0;
  }
  save.reset();
  const std::string reference = logs.at("reference");
  const ToolResult traced = runTool(strace, straceArgs(save, reference, ""));
  EXPECT_EQ(traced.exitCode, 0) << save.what << ": the traced save failed: " << traced.err;
  const std::vector<Call> calls = callsOf(reference);
  EXPECT_FALSE(calls.empty()) << save.what << ": no step touched its files";

  std::map<std::pair<std::string, std::string>, int> seen;  // strace counts the calls of each process
  for (std::size_t step = 0; step < calls.size(); ++step) {
    const Call& call = calls[step];
    const int nth = ++seen[{call.pid, call.name}];
    // A step of a program the save started (the new launcher) kills that one only.
    const bool ofTheSave = call.pid == calls.front().pid;
    const std::string kill = "at step " + std::to_string(step + 1) + " of " + std::to_string(calls.size()) + " (" +
                             call.name + " number " + std::to_string(nth) + (ofTheSave ? "" : " in the started program") + ")";
    save.reset();
    const std::string log = logs.at("step" + std::to_string(step + 1));
    const ToolResult run =
        runTool(strace, straceArgs(save, log, call.name + ":signal=KILL:when=" + std::to_string(nth)));
    // strace ends as the last process it traced did: the save's, or the started program's.
    EXPECT_TRUE(run.exitCode == kKilled || (!ofTheSave && run.exitCode == 0))
        << save.what << " killed " << kill << " ended with " << run.exitCode << ": " << run.err;
    EXPECT_NE(base::files::readFile(log).value_or("").find("+++ killed by SIGKILL +++"), std::string::npos)
        << save.what << ": no kill " << kill;
    checkAfterKill(save, kill);
    if (::testing::Test::HasFatalFailure()) break;
  }
  return static_cast<int>(calls.size());
}

}  // namespace varnok::test
