// Game-client processes on Linux: the /proc scan, starting, watching, reaping and ending real
// processes (the stand-in client), the exit-code mapping and Wine's program paths.
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.h"
#include "platform/linux/exit_code.h"
#include "platform/linux/proc_processes.h"
#include "platform/linux/wine_paths.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using varnok::base::files::readFile;
using varnok::platform::ProcessEnd;
using varnok::platform::ProcessInfo;
using varnok::platform::StartRequest;
using varnok::platform::linux_layer::exitCodeOf;
using varnok::platform::linux_layer::ProcProcesses;
using varnok::platform::linux_layer::unixPathOfWineProgram;
using varnok::platform::linux_layer::winePrefixOf;
using varnok::test::TempDir;

// The build defines VARNOK_BINARY_DIR as a string literal, which the compiler joins with the rest
// of the path.
const char kBuiltClient[] = VARNOK_BINARY_DIR "/tools/fakeclient/Varnok.exe";
const char kClientName[] = "Varnok.exe";

// Runs the default main context (where children are reaped) until `condition` holds.
bool iterateUntil(const std::function<bool()>& condition, int timeoutMs = 10'000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The condition is checked before the time, so one that already holds returns true without
  // running the context at all.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // FALSE means don't block: whatever is ready is handled, then the condition is checked again.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// canonical throws for a path that doesn't exist, so the file must still be there.
std::string realPath(const std::string& path) { return fs::canonical(path).string(); }

// '?' when /proc has no such process, else its state letter ('Z' for a zombie).
char procState(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
  // The name stands in parentheses and may itself hold ')' or spaces, so the last ')' is the one
  // that ends it. In "12 (a) b) Z 1" the state is two characters after the second one. An ended
  // child reads 'Z' until it is reaped and '?' afterwards.
  std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

// A game folder holding a copy of the stand-in client with its control file (no window).
struct GameFolder {
  TempDir dir;
  // Each folder gets its own copy of the client, so the image path tells clients apart and a test
  // can replace the file without touching the built one.
  explicit GameFolder(const std::string& script = R"({"window": false})") {
    fs::copy_file(kBuiltClient, exe());
    dir.write("fakeclient.json", script);
  }
  std::string exe() const { return dir.at(kClientName); }
  // The fields are the program, its arguments, the working folder and the extra environment.
  StartRequest request() const { return {exe(), {}, dir.path(), {}}; }
};

// Processes started in a test, killed and reaped when it ends however it ends.
struct Started {
  // Declare this after the GameFolder: locals are destroyed in reverse order, so the processes are
  // killed before their folder goes.
  std::vector<pid_t> pids;
  ~Started() {
    for (pid_t pid : pids) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, WNOHANG);
    }
  }
  pid_t add(std::uint32_t pid) {
    // A failed start gives pid 0, which must stay out of the list: kill(0, SIGKILL) would hit the
    // test's own process group.
    if (pid) pids.push_back(static_cast<pid_t>(pid));
    return static_cast<pid_t>(pid);
  }
};

// A process started without ProcProcesses, so not its child to reap.
pid_t spawnPlain(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers lead into `args`, which outlives the call. The const_cast is only for the
  // signature, as posix_spawnp doesn't change the strings.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns an error number and not -1, so success is 0; a failure is passed on as
  // pid 0.
  return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
}

// Each call is one scan. A scan that failed and a process that isn't in the list both give
// nullopt.
std::optional<ProcessInfo> listed(ProcProcesses& processes, std::uint32_t pid, const std::string& prefix = kClientName) {
  std::optional<std::vector<ProcessInfo>> found = processes.find(prefix);
  if (!found) return std::nullopt;
  auto it = std::find_if(found->begin(), found->end(), [pid](const ProcessInfo& p) { return p.pid == pid; });
  return it == found->end() ? std::nullopt : std::optional<ProcessInfo>(*it);
}

// The kernel lets the parent of an exec run on before the new program's name and arguments are
// in place, so a process just started may take a scan or two to show as the client.
std::optional<ProcessInfo> listedSoon(ProcProcesses& processes, std::uint32_t pid, const std::string& prefix = kClientName) {
  std::optional<ProcessInfo> info;
  // This may take several scans, so a test that counts them has to call `listed` itself.
  iterateUntil([&] { return (info = listed(processes, pid, prefix)).has_value(); });
  return info;
}

TEST(ProcProcesses, StartedClientIsFoundWithItsRealImageStartTimeAndOwnSession) {
  GameFolder game;
  // Started through a link to the folder: the image path is the real one.
  std::string linked = game.dir.at("via-link");
  fs::create_directory_symlink(game.dir.path(), linked);
  ProcProcesses processes;
  Started started;
  // Taken on both sides of the start, so the reported start time has a lower and an upper bound.
  std::int64_t before = varnok::base::files::nowMs();
  auto result = processes.start({linked + "/" + kClientName, {}, linked, {}});
  std::int64_t after = varnok::base::files::nowMs();
  ASSERT_EQ(result.error, 0);
  // Added before the assertion, so that a failing test still cleans up.
  pid_t pid = started.add(result.pid);
  ASSERT_GT(pid, 0);

  // The prefix is matched without regard to case, and a part of the name is enough.
  for (const char* prefix : {"Varnok.exe", "vARNOK", "VARNOK.EXE"}) {
    SCOPED_TRACE(prefix);
    std::optional<ProcessInfo> info = listedSoon(processes, result.pid, prefix);
    ASSERT_TRUE(info);
    // The client was started through the link, so this fails if the path is merely the one it was
    // started with.
    EXPECT_EQ(info->imagePath, realPath(game.exe()));
    EXPECT_FALSE(info->imageReplaced);
    // The boot time is known to the second, the start to the clock tick.
    EXPECT_GE(info->startMs, before - 2'000);
    EXPECT_LE(info->startMs, after + 1'000);
  }
  // Differs from the client's name in the last letter only, so the whole prefix has to be
  // compared.
  EXPECT_FALSE(listed(processes, result.pid, "Varnok.exf"));
  // A session's id is the pid of its leader, so the two are equal only for a process that leads
  // one.
  EXPECT_EQ(::getsid(pid), pid) << "the client leads a session of its own";
}

TEST(ProcProcesses, ClientsOfTwoFoldersAreFoundWithTheirOwnPaths) {
  GameFolder first, second;
  ProcProcesses processes;
  Started started;
  auto a = processes.start(first.request());
  auto b = processes.start(second.request());
  // Both pids are recorded before the first assertion, which would leave the test and its clean-up
  // list behind.
  started.add(a.pid);
  started.add(b.pid);
  ASSERT_TRUE(a.pid && b.pid);
  std::optional<ProcessInfo> infoA = listedSoon(processes, a.pid), infoB = listedSoon(processes, b.pid);
  ASSERT_TRUE(infoA && infoB);
  // Both programs have the same name, so only the path can tell which folder a client belongs to.
  EXPECT_EQ(infoA->imagePath, realPath(first.exe()));
  EXPECT_EQ(infoB->imagePath, realPath(second.exe()));
}

TEST(ProcProcesses, ImageReplacedUnderARunningClientIsTold) {
  GameFolder game;
  ProcProcesses processes;
  Started started;
  auto result = processes.start(game.request());
  started.add(result.pid);
  ASSERT_GT(result.pid, 0u);
  std::optional<ProcessInfo> info = listedSoon(processes, result.pid);
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->imageReplaced);

  // What the patcher does: the new file is renamed over the running one.
  fs::copy_file(kBuiltClient, game.dir.at("Varnok.exe.new"));
  // The rename gives the path a new file while the process goes on running the old one. Copying
  // straight over a running program would fail with ETXTBSY.
  fs::rename(game.dir.at("Varnok.exe.new"), game.exe());
  // A single scan will do here: the process has already been seen as the client.
  info = listed(processes, result.pid);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->imageReplaced);
  // For a replaced file Linux adds " (deleted)" to the /proc exe link, and that must not end up in
  // the path.
  EXPECT_EQ(info->imagePath, realPath(game.exe()));
}

TEST(ProcProcesses, ExitCodesAreKeptAndEveryChildIsReapedByTheMainContext) {
  struct Case {
    const char* script;
    bool terminate;
    std::uint32_t code;
  };
  // The crashes must come out as the Windows codes, such as 0xC0000005 for "segv". The last script
  // sets no runMs and is ended through `terminate`, which must read as 0.
  const Case cases[] = {
      {R"({"runMs": 100, "exitCode": 7, "window": false})", false, 7},
      {R"({"runMs": 100, "crash": "exit3", "window": false})", false, 3},
      {R"({"runMs": 100, "crash": "segv", "window": false})", false, 0xC0000005},
      {R"({"runMs": 100, "crash": "abort", "window": false})", false, 0xC0000409},
      {R"({"window": false})", true, 0},
  };
  ProcProcesses processes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    GameFolder game(c.script);
    Started started;
    auto result = processes.start(game.request());
    pid_t pid = started.add(result.pid);
    ASSERT_GT(pid, 0);
    // One watch is taken while the client runs and another after it was reaped; both must give the
    // same end.
    std::unique_ptr<varnok::platform::ProcessWatch> early = processes.watch(result.pid);
    ASSERT_TRUE(early);
    // The 100 ms of runMs are there so that the client is still running at this poll.
    EXPECT_EQ(early->poll().state, ProcessEnd::State::Running);
    if (c.terminate) {
      EXPECT_TRUE(processes.terminate(result.pid));
    }

    // No watch is polled here: the main context alone reaps the child.
    EXPECT_TRUE(iterateUntil([&] { return procState(pid) == '?'; })) << "state " << procState(pid);
    // By now the pid is gone from /proc, so the code can only come from what ProcProcesses kept
    // when it reaped the child.
    std::unique_ptr<varnok::platform::ProcessWatch> late = processes.watch(result.pid);
    ASSERT_TRUE(late) << "the status outlives the process";
    for (auto* watch : {early.get(), late.get()}) {
      ProcessEnd end = watch->poll();
      EXPECT_EQ(end.state, ProcessEnd::State::Exited);
      EXPECT_EQ(end.code, c.code) << std::hex << end.code;
    }
    EXPECT_FALSE(processes.terminate(result.pid)) << "it is gone";
  }
}

TEST(ProcProcesses, ProcessNotStartedHereEndsWithoutACode) {
  ProcProcesses processes;
  Started started;
  // A child of this test that ProcProcesses didn't start, so it has no exit status for it.
  pid_t pid = started.add(static_cast<std::uint32_t>(spawnPlain({"sleep", "30"})));
  ASSERT_GT(pid, 0);
  std::unique_ptr<varnok::platform::ProcessWatch> watch = processes.watch(static_cast<std::uint32_t>(pid));
  ASSERT_TRUE(watch);
  EXPECT_EQ(watch->poll().state, ProcessEnd::State::Running);
  EXPECT_TRUE(processes.terminate(static_cast<std::uint32_t>(pid)));
  // The test reaps the process itself. Until it does, the pid stays in /proc as a zombie.
  ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
  // The end is noticed, but the status went to the waitpid above, so there is no code to give.
  EXPECT_EQ(watch->poll().state, ProcessEnd::State::EndedWithoutCode);
  EXPECT_FALSE(processes.watch(static_cast<std::uint32_t>(pid))) << "a gone pid cannot be watched";
  EXPECT_FALSE(processes.terminate(static_cast<std::uint32_t>(pid)));
  // Neither value may reach kill: 0 means the caller's own process group, and UINT32_MAX turns
  // into -1 as a pid_t, which means every process the caller may signal.
  EXPECT_FALSE(processes.terminate(0));
  EXPECT_FALSE(processes.terminate(UINT32_MAX));
}

TEST(ProcProcesses, ZombiesAndOtherUsersClientsAreNeitherListedNorEnded) {
  // A runMs of 0 makes the client end by itself, so it can become a zombie without being killed.
  GameFolder game(R"({"runMs": 0, "window": false})");
  ProcProcesses processes;
  Started started;
  // Ended but not reaped by its parent (this test), not by ProcProcesses.
  pid_t zombie = started.add(static_cast<std::uint32_t>(spawnPlain({game.exe()})));
  // Wait for 'Z' first: a client still running would be listed, quite rightly.
  ASSERT_TRUE(iterateUntil([&] { return procState(zombie) == 'Z'; }));
  EXPECT_FALSE(listed(processes, static_cast<std::uint32_t>(zombie)));
  EXPECT_FALSE(processes.terminate(static_cast<std::uint32_t>(zombie)));

  // Changing to another user needs root. The zombie checks above have already run, so a skip here
  // only leaves out the second half.
  if (::getuid() != 0) GTEST_SKIP() << "another user's client needs root to start";
  GameFolder other;
  // Opens the folder to other users, so that the client can be started under the other user id.
  ASSERT_EQ(::chmod(other.dir.path().c_str(), 0755), 0);
  pid_t foreign = ::fork();
  if (foreign == 0) {
    // The group is changed first, because after setuid the process no longer has the right to do
    // it. If a step fails, the child leaves through _exit, without running the test program's exit
    // handlers.
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) ::execl(other.exe().c_str(), kClientName, nullptr);
    ::_exit(127);
  }
  started.add(static_cast<std::uint32_t>(foreign));
  // Wait until the process carries the client's name. Before that it would be missing from the
  // list for the wrong reason.
  ASSERT_TRUE(iterateUntil([&] {
    std::string comm = readFile("/proc/" + std::to_string(foreign) + "/comm").value_or("");
    return comm == std::string(kClientName) + "\n";
  }));
  EXPECT_FALSE(listed(processes, static_cast<std::uint32_t>(foreign)));
  EXPECT_FALSE(processes.terminate(static_cast<std::uint32_t>(foreign)));
  EXPECT_NE(procState(foreign), '?') << "it still runs";
}

TEST(ProcProcesses, ProcessThatBecomesTheClientAfterItStartsIsFound) {
  GameFolder game;
  ProcProcesses processes;
  Started started;
  // Shells that exec the client once their file exists.
  auto execOn = [&](const std::string& file) {
    // exec keeps the pid, so the process that was scanned as a shell is later the client under the
    // same number. Each shell waits for a file of its own, so the test decides when each one
    // changes.
    return "cd '" + game.dir.path() + "'; while [ ! -e " + file + " ]; do sleep 0.02; done; exec '" + game.exe() + "'";
  };
  pid_t plain = started.add(static_cast<std::uint32_t>(spawnPlain({"sh", "-c", execOn("go-plain")})));
  // "sh" has no slash, so it is looked up in PATH.
  auto child = processes.start({"sh", {"-c", execOn("go-child")}, game.dir.path(), {}});
  started.add(child.pid);
  ASSERT_TRUE(plain > 0 && child.pid > 0);
  auto becomes = [&](pid_t pid, const char* file) {
    game.dir.write(file, "");
    // comm ends with a newline. If it can't be read, the empty optional compares unequal and the
    // wait goes on.
    return iterateUntil([&] { return readFile("/proc/" + std::to_string(pid) + "/comm") == std::string(kClientName) + "\n"; });
  };
  // A process is read again in its first three scans; one started here as long as it lives.
  for (int scan = 1; scan <= 2; ++scan) EXPECT_FALSE(listed(processes, static_cast<std::uint32_t>(plain)));
  ASSERT_TRUE(becomes(plain, "go-plain"));
  // The loop above made scans one and two, so this is the last one in which the plain process is
  // read again. `listed` is used because listedSoon could use up an unknown number of scans.
  EXPECT_TRUE(listed(processes, static_cast<std::uint32_t>(plain))) << "third scan";
  // Every call scans all processes, so the child has been through the first three scans as well
  // and is now past the limit that holds for the plain process.
  for (int scan = 4; scan <= 5; ++scan) EXPECT_FALSE(listed(processes, child.pid));
  ASSERT_TRUE(becomes(static_cast<pid_t>(child.pid), "go-child"));
  // Found although its first three scans are over, because it was started by this ProcProcesses.
  EXPECT_TRUE(listed(processes, child.pid)) << "sixth scan";
}

TEST(ProcProcesses, StartSetsFolderEnvironmentAndStdinAndPassesNoOtherDescriptor) {
  GameFolder game;
  TempDir elsewhere;
  ProcProcesses processes;
  Started started;
  // A descriptor the launcher holds without close-on-exec must not reach the client.
  std::string probe = elsewhere.write("descriptor-probe", "");
  // Opened without O_CLOEXEC, so it would pass through exec into the client unless the start
  // closes it.
  int leaked = ::open(probe.c_str(), O_RDONLY);
  ASSERT_GE(leaked, 0);
  ::setenv("VARNOK_TEST_KEPT", "launcher", 1);
  ::setenv("VARNOK_TEST_SET", "launcher", 1);
  // The working folder differs from the program's own, so the cwd check below can tell which of
  // the two was used.
  auto result = processes.start({game.exe(), {"--hero=1,0,Aria,me"}, elsewhere.path(),
                                 {{"VARNOK_TEST_SET", "request"}, {"VARNOK_TEST_NEW", "a=b"}}});
  ::close(leaked);
  pid_t pid = started.add(result.pid);
  ASSERT_GT(pid, 0);
  std::string proc = "/proc/" + std::to_string(pid);
  // The arguments may not be in place right after the start, so wait until there is something to
  // read.
  ASSERT_TRUE(iterateUntil([&] { return !readFile(proc + "/cmdline").value_or("").empty(); }));

  EXPECT_EQ(fs::read_symlink(proc + "/cwd"), realPath(elsewhere.path()));
  EXPECT_EQ(fs::read_symlink(proc + "/fd/0"), "/dev/null");
  for (const auto& entry : fs::directory_iterator(proc + "/fd")) {
    std::error_code ec;  // the client's own may come and go meanwhile
    // For a descriptor closed in the meantime, read_symlink sets `ec` and returns an empty path,
    // which can't equal the probe's.
    EXPECT_NE(fs::read_symlink(entry.path(), ec), realPath(probe)) << "inherited as " << entry.path().filename();
  }

  std::string block = readFile(proc + "/environ").value_or("");
  std::vector<std::string> env;
  // Entries in the block end with a NUL. With "A=1\0B=2\0" the first end is 3, giving "A=1" and
  // moving `at` to 4; the second is 7, and `at` becomes 8, the size, which ends the loop.
  for (std::size_t at = 0; at < block.size();) {
    std::size_t end = block.find('\0', at);
    env.push_back(block.substr(at, end - at));
    at = end + 1;
  }
  // Counts and doesn't just search, so a variable that is in there twice is noticed too.
  auto has = [&](const std::string& entry) { return std::count(env.begin(), env.end(), entry); };
  EXPECT_EQ(has("VARNOK_TEST_KEPT=launcher"), 1);
  EXPECT_EQ(has("VARNOK_TEST_SET=request"), 1);
  // The launcher's value must be replaced: with both entries in the block, it would be up to the
  // client which one counts.
  EXPECT_EQ(has("VARNOK_TEST_SET=launcher"), 0);
  // Only the first '=' separates name and value, so "a=b" has to arrive whole.
  EXPECT_EQ(has("VARNOK_TEST_NEW=a=b"), 1);
  std::string cmdline = readFile(proc + "/cmdline").value_or("");
  // Every argument ends with a NUL here. They are added as single characters because a string
  // literal would be cut off at its first NUL.
  EXPECT_EQ(cmdline, game.exe() + '\0' + "--hero=1,0,Aria,me" + '\0');
  ::unsetenv("VARNOK_TEST_KEPT");
  ::unsetenv("VARNOK_TEST_SET");
}

TEST(ProcProcesses, StartFailuresGiveTheirErrorAndNoProcess) {
  TempDir dir;
  std::string notExecutable = dir.write("Varnok.exe", "#!/bin/sh\n");
  // The file is there and readable but has no execute bits, which gives EACCES where a missing one
  // gives ENOENT.
  ASSERT_EQ(::chmod(notExecutable.c_str(), 0644), 0);
  struct Case {
    StartRequest request;
    int error;
  };
  // The first program is a path that doesn't exist, the second a bare name that no PATH folder
  // should have.
  const Case cases[] = {
      {{dir.at("missing/Varnok.exe"), {}, dir.path(), {}}, ENOENT},
      {{"varnok-no-such-program", {}, dir.path(), {}}, ENOENT},
      {{notExecutable, {}, dir.path(), {}}, EACCES},
      {{"", {}, dir.path(), {}}, ENOENT},
  };
  ProcProcesses processes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.program);
    auto result = processes.start(c.request);
    // The pid and the error go together: a failed start must not hand out a pid that someone could
    // watch or terminate.
    EXPECT_EQ(result.pid, 0u);
    EXPECT_EQ(result.error, c.error);
  }
}

TEST(ExitCode, MapsWaitStatusesToTheClientsCodes) {
  struct Case {
    int status;
    bool killedByLauncher;
    std::uint32_t code;
  };
  // W_EXITCODE builds a raw wait status, with the exit code in the high byte and the signal in the
  // low one: W_EXITCODE(3, 0) is 0x300 and maps to 3. WCOREFLAG only says that a core was dumped,
  // so with or without it SIGSEGV gives 0xC0000005. SIGUSR1 and SIGPIPE give the same code as the
  // signals that ask a program to end.
  const Case cases[] = {
      {W_EXITCODE(0, 0), false, 0},
      {W_EXITCODE(3, 0), false, 3},
      {W_EXITCODE(255, 0), false, 255},
      {W_EXITCODE(0, SIGSEGV), false, 0xC0000005},
      {W_EXITCODE(0, SIGSEGV) | WCOREFLAG, false, 0xC0000005},
      {W_EXITCODE(0, SIGILL), false, 0xC000001D},
      {W_EXITCODE(0, SIGFPE), false, 0xC0000094},
      {W_EXITCODE(0, SIGBUS), false, 0xC0000006},
      {W_EXITCODE(0, SIGABRT), false, 0xC0000409},
      {W_EXITCODE(0, SIGTRAP), false, 0x80000003},
      {W_EXITCODE(0, SIGINT), false, 0xC000013A},
      {W_EXITCODE(0, SIGTERM), false, 0xC000013A},
      {W_EXITCODE(0, SIGHUP), false, 0xC000013A},
      {W_EXITCODE(0, SIGKILL), false, 0xC000013A},
      {W_EXITCODE(0, SIGUSR1), false, 0xC000013A},
      {W_EXITCODE(0, SIGPIPE), false, 0xC000013A},
      // Ended by the launcher: a SIGKILL death reads 0; an end of its own keeps its code.
      {W_EXITCODE(0, SIGKILL), true, 0},
      {W_EXITCODE(4, 0), true, 4},
      {W_EXITCODE(0, SIGSEGV), true, 0xC0000005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "status " << std::hex << c.status << " killed " << c.killedByLauncher);
    EXPECT_EQ(exitCodeOf(c.status, c.killedByLauncher), c.code) << std::hex << exitCodeOf(c.status, c.killedByLauncher);
  }
}

TEST(WinePaths, ProgramsMapToTheirUnixPaths) {
  TempDir prefix;
  fs::create_directories(prefix.at("drive_c/Games"));
  fs::create_directories(prefix.at("dosdevices"));
  // Wine keeps its drives as links in dosdevices. This one is relative to that folder, so it leads
  // to the prefix's own drive_c.
  fs::create_directory_symlink("../drive_c", prefix.at("dosdevices/c:"));
  fs::create_directory_symlink("/", prefix.at("dosdevices/z:"));
  // Expected in its resolved form, because drive paths come back with the drive's link followed.
  const std::string driveC = realPath(prefix.at("drive_c"));
  const std::string cwd = "/home/player/Games/Varnok";
  struct Case {
    const char* program;
    std::string path;
  };
  // "c:/Games/Varnok.exe" shows that the drive letter's case and the kind of slash don't matter:
  // c: leads to drive_c, giving <drive_c>/Games/Varnok.exe. The program files themselves are never
  // created, so the mapping can't depend on them. A drive without a link, a drive letter without a
  // slash after it and a network path have no Unix path and give an empty one.
  const Case cases[] = {
      {"Z:\\home\\player\\Games\\Varnok\\Varnok.exe", "/home/player/Games/Varnok/Varnok.exe"},
      {"C:\\Games\\Varnok\\Varnok.exe", driveC + "/Games/Varnok/Varnok.exe"},
      {"c:/Games/Varnok.exe", driveC + "/Games/Varnok.exe"},
      {"/opt/varnok/Varnok.exe", "/opt/varnok/Varnok.exe"},
      {"Varnok.exe", cwd + "/Varnok.exe"},
      {"bin\\Varnok.exe", cwd + "/bin/Varnok.exe"},
      {"Q:\\Varnok\\Varnok.exe", ""},  // no drive link
      {"C:Varnok.exe", ""},
      {"\\\\server\\share\\Varnok.exe", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(unixPathOfWineProgram(c.program, prefix.path(), cwd), c.path);
  }
  // A drive letter means nothing without the prefix whose links define it, so the result is empty
  // and not a guess.
  EXPECT_EQ(unixPathOfWineProgram("C:\\Varnok.exe", "", cwd), "") << "no prefix, no drives";
}

TEST(WinePaths, PrefixComesFromWineprefixElseHome) {
  using namespace std::string_literals;
  struct Case {
    std::string environment;
    const char* prefix;
  };
  // The `s` suffix makes std::string literals that keep the NULs inside; a plain literal would end
  // at the first one. WINEPREFIXES must not be taken for WINEPREFIX, so the name has to match up
  // to the '='. A WINEPREFIX without a value counts as unset, and "/home/p/" gives "/home/p/.wine"
  // with a single slash.
  const Case cases[] = {
      {"HOME=/home/p\0WINEPREFIX=/games/pfx\0"s, "/games/pfx"},
      {"WINEPREFIXES=/x\0HOME=/home/p\0"s, "/home/p/.wine"},
      {"HOME=/home/p/\0WINEPREFIX=\0"s, "/home/p/.wine"},
      {"PATH=/bin\0"s, ""},
      {""s, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(winePrefixOf(c.environment), c.prefix);
  }
}

}  // namespace
