/*
 * Starts the patch tool as a separate process against a local update site and checks its exit
 * code, its output and the game folder it leaves behind; the argument tests call the parser
 * directly instead. The fixture publishes version 100 both as a base and as a version, but not the
 * document that names the latest one. A test that wants a run to succeed therefore calls
 * `site.latest` first. The game folder does not exist at the start, so `install` has to create it,
 * and the later commands of a test work on what the earlier ones left there.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/files.h"
#include "patch/patch_command.h"
#include "support/patch_fixture.h"
#include "support/publish_fixture.h"

namespace varnok::patchtool {
namespace {

using test::FileSet;

// The state lines of the output (progress lines between them left out), joined by spaces.
std::string stateLines(const std::string& out) {
  std::string states;
  std::size_t start = 0;
  // Counts only lines ended by a newline; a tail without one is dropped.
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = out.substr(start, end - start);
    // A state is a single word, so a space or a dot marks any other kind of line: "ready" is kept,
    // "Installation complete ..." is skipped.
    if (line.find_first_of(" .") != std::string::npos) continue;
    states += (states.empty() ? "" : " ") + line;
  }
  return states;
}

TEST(PatchToolArgs, RefuseWhatIsNotAValidCommandLine) {
  const std::vector<std::string> good = {"--dir", "g", "--site", "https://h:8443/", "--key", "k.pem"};
  // Builds command + the valid options + extras. `front` is a copy, so `good` stays as it is for
  // the next row.
  auto with = [&](std::vector<std::string> front, std::vector<std::string> extra = {}) {
    front.insert(front.end(), good.begin(), good.end());
    front.insert(front.end(), extra.begin(), extra.end());
    return front;
  };
  // Each invalid row spoils one thing in an otherwise complete command line: no command, an
  // unknown command, a limit that is no number, an unknown channel, an unknown option, an option
  // without its value, a site that is not https, a missing key.
  struct Case {
    std::vector<std::string> args;
    bool valid;
  } cases[] = {
      {with({"install"}), true},
      {with({"verify"}, {"--ca", "ca.pem", "--limit", "5", "--channel", "beta"}), true},
      {{}, false},
      {with({"patch"}), false},
      {with({"update"}, {"--limit", "fast"}), false},
      {with({"update"}, {"--channel", "alpha"}), false},
      {with({"update"}, {"--verbose"}), false},
      {with({"update"}, {"--ca"}), false},
      {{"update", "--dir", "g", "--site", "http://h", "--key", "k.pem"}, false},
      {{"update", "--dir", "g", "--site", "https://h"}, false},
  };
  for (const Case& c : cases) {
    std::string error;
    std::optional<PatchToolOptions> options = parsePatchArgs(c.args, error);
    EXPECT_EQ(options.has_value(), c.valid) << (c.args.empty() ? "(none)" : c.args[0]) << " " << error;
  }
  std::string error;
  // The values are checked as parsed, not as typed: the site loses its trailing slash, while its
  // host keeps the port.
  std::optional<PatchToolOptions> options = parsePatchArgs(with({"repair"}, {"--limit", "5", "--channel", "beta"}), error);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->command, Command::Repair);
  EXPECT_EQ(options->site, "https://h:8443");
  EXPECT_EQ(siteHost(options->site), "h:8443");
  // The folder was given as the relative "g", so a leading slash shows that the parser made it
  // absolute.
  EXPECT_EQ(options->folder[0], '/');
  EXPECT_EQ(options->limitMBps, 5);
  EXPECT_TRUE(options->beta);
}

// Every entry under `root`: a file's bytes, "-> target" for a link, "/" for a folder.
test::FileSet treeOf(const std::string& root) {
  namespace fs = std::filesystem;
  test::FileSet tree;
  std::error_code ec;
  // With the error_code forms a missing root gives an empty map instead of an exception. An error
  // on the way ends the walk too and leaves the entries read so far.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = fs::relative(it->path(), root).string();
    // The link test has to come first: is_directory() follows links, so a link to a folder would
    // otherwise be recorded as a plain folder. The iterator itself does not descend into linked
    // folders by default.
    if (it->is_symlink()) tree[name] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) tree[name] = "/";
    else tree[name] = base::files::readFile(it->path()).value_or("<unreadable>");
  }
  return tree;
}

// lstat looks at the entry itself, so a link to a regular file gives false, as does a missing
// path.
bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Gives each test its own site, temporary folder and game folder path. The tool's exit code and
// output come back in a ToolResult.
class PatchTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp at once, so the site is not started, and gtest then leaves out
    // the test body as well.
    if (!test::haveTestKey()) GTEST_SKIP() << "the build carries a release key";
    ASSERT_TRUE(site.start());
    ASSERT_TRUE(site.publishBase(100, v100));
    ASSERT_TRUE(site.publishVersion(100, v100));  // what a repair checks against
  }
  test::ToolResult run(const std::string& command) { return test::runTool(VARNOK_PATCH_EXE, site.toolArgs(command, folder)); }
  // The same, killed after 30 s: a run that hangs (even past SIGTERM) ends with 137.
  test::ToolResult runAtMost30s(const std::string& command) {
    std::vector<std::string> args = {"-s", "KILL", "30", VARNOK_PATCH_EXE};
    for (const std::string& arg : site.toolArgs(command, folder)) args.push_back(arg);
    return test::runTool("/usr/bin/timeout", args);
  }

  // These paths are repeated as text in the tests below, in the damage list and in the expected
  // install record, so a file added or renamed here must be changed there too.
  const FileSet v100 = {{"Varnok.exe", test::randomBytes(20000, 1)},
                        {"data/a.pak", test::randomBytes(50000, 2)},
                        {"data/b.pak", test::randomBytes(4000, 3)}};
  test::PatchSite site;
  test::TempDir dir;
  // Must be declared after `dir`: members are initialised in declaration order, and this path is
  // built from it.
  const std::string folder = dir.at("new/game");  // not there yet
};

// One folder goes through the whole sequence, so each step relies on the state the step before it
// left.
TEST_F(PatchTool, InstallsVerifiesUpdatesAndRepairs) {
  // The first number is the latest game version, the second the base a new install starts from.
  // With both at 100 the install has no update to add.
  ASSERT_TRUE(site.latest(100, 100));
  test::ToolResult result = run("install");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(stateLines(result.out), "checking verifying downloading ready") << result.out;
  EXPECT_NE(result.out.find("Installation complete — you are ready to play. (version 100)"), std::string::npos);
  EXPECT_TRUE(test::folderHolds(folder, v100));
  result = run("verify");
  EXPECT_EQ(result.exitCode, 0) << result.err;

  // Damage: verify names it and changes nothing; repair puts it right.
  ASSERT_TRUE(base::files::writeFileAtomic(folder + "/data/a.pak", "damaged"));
  ::unlink((folder + "/data/b.pak").c_str());
  result = run("verify");
  EXPECT_EQ(result.exitCode, 1);
  // Both lines are matched as one string, which also fixes their order and that nothing is printed
  // between them.
  EXPECT_NE(result.out.find("differs     data/a.pak\nmissing     data/b.pak\n"), std::string::npos) << result.out;
  EXPECT_EQ(base::files::readFile(folder + "/data/a.pak"), "damaged");
  result = run("repair");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("All files verified — your client is intact."), std::string::npos) << result.out;
  EXPECT_TRUE(test::folderHolds(folder, v100));

  // Only data/b.pak changes, from 4000 to 5000 bytes, and the base stays at 100, so the installed
  // folder has to be brought forward by an update.
  FileSet v101 = v100;
  v101["data/b.pak"] = test::randomBytes(5000, 4);
  ASSERT_TRUE(site.publishVersion(101, v101));
  ASSERT_TRUE(site.latest(101, 100));
  result = run("update");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("Update complete — you are ready to play. (version 101)"), std::string::npos);
  EXPECT_TRUE(test::folderHolds(folder, v101));
  EXPECT_EQ(run("verify").exitCode, 0);
}

TEST_F(PatchTool, ErrorsGiveTheTitleAndMessage) {
  test::ToolResult result = run("install");  // no version document published
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("CANNOT REACH UPDATE SERVER\nCould not load the version info from " + site.host() + ".\n"),
            std::string::npos)
      << result.err;
  result = run("verify");  // nothing installed
  EXPECT_EQ(result.exitCode, 1);
  // Without --site and --key the command line itself is refused: exit code 2 and the usage text,
  // where a run that started and failed gives 1.
  result = test::runTool(VARNOK_PATCH_EXE, {"install", "--dir", folder});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("usage: varnok-patch"), std::string::npos);
}

TEST_F(PatchTool, LinksPlantedInTheGameFolderAreNeverWrittenThrough) {
  ASSERT_TRUE(site.latest(100, 100));
  // Lies beside "new", not below it, so removing the game folder does not touch it.
  const std::string outside = dir.at("outside");
  const std::string victim = outside + "/victim";
  auto link = [&](const std::string& target, const std::string& name) {
    ::unlink((folder + "/" + name).c_str());
    // symlink() fails on an existing name, hence the unlink before it, whose own result does not
    // matter. A failed ASSERT leaves only this lambda; the test is marked as failed but the case
    // goes on.
    ASSERT_EQ(::symlink(target.c_str(), (folder + "/" + name).c_str()), 0) << name;
  };
  struct Case {
    const char* what;
    std::function<void()> plant;
    bool repaired;  // the run ends well with the game intact; otherwise it reports the failure
  } cases[] = {
      {"link at the unpacked name", [&] { link(victim, "data/a.pak.new"); }, true},
      {"link at the packed name (taken for a partial download)", [&] { link(victim, "data/a.pak.gz"); }, true},
      {"FIFO at the packed name", [&] { ::mkfifo((folder + "/data/a.pak.gz").c_str(), 0644); }, true},
      {"link at the install record", [&] { link(victim, "unins.ini"); }, true},
      {"the data folder is a link", [&] {
         // The copy has to be made before the original goes. The data folder holds no subfolders,
         // so the default, non-recursive copy takes all of it, and the link then leads to a
         // complete folder.
         std::filesystem::copy(folder + "/data", outside + "/data");
         std::filesystem::remove_all(folder + "/data");
         link(outside + "/data", "data");
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a fresh install and a fresh victim, or the link and damage of the previous
    // one would carry over. remove_all deletes links without following them.
    std::filesystem::remove_all(dir.at("new"));
    std::filesystem::remove_all(outside);
    dir.write("outside/victim", "the player's own file\n");
    ASSERT_EQ(run("install").exitCode, 0);
    // Gives the repair something to do: data/a.pak has to be fetched and unpacked again, which
    // brings the names with planted entries into use.
    ASSERT_TRUE(base::files::writeFileAtomic(folder + "/data/a.pak", "damaged"));
    c.plant();
    // Taken after planting, because the linked-folder case itself adds files outside.
    const test::FileSet before = treeOf(outside);

    // The time limit matters for the FIFO: opening one for reading blocks until a writer appears,
    // and none ever does here.
    test::ToolResult result = runAtMost30s("repair");
    EXPECT_TRUE(treeOf(outside) == before) << "written outside the game folder";
    if (c.repaired) {
      EXPECT_EQ(result.exitCode, 0) << result.err;
      EXPECT_TRUE(test::folderHolds(folder, v100));
      // Comparing contents alone could read through a link and still match, so the type of the
      // entry is checked separately.
      for (const char* name : {"data/a.pak", "unins.ini"}) EXPECT_TRUE(isRegularFile(folder + "/" + name)) << name;
      EXPECT_EQ(base::files::readFile(folder + "/unins.ini"), "Varnok.exe\ndata/a.pak\ndata/b.pak\n");
    } else {
      EXPECT_EQ(result.exitCode, 1) << result.err;
      EXPECT_NE(result.err.find("UPDATE COULD NOT BE WRITTEN\nSome files could not be saved (data/a.pak: could not write "
                                "file"),
                std::string::npos)
          << result.err;
    }
  }
}

// Both names are read as ordinary files during a run, and a plain blocking open of a FIFO would
// wait for a writer for ever. The repair must get past it and put a regular file in its place.
TEST_F(PatchTool, AFifoInPlaceOfTheVersionFileOrTheRecordDoesNotHangTheRun) {
  ASSERT_TRUE(site.latest(100, 100));
  for (const char* name : {"kaldor.ini", "unins.ini"}) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all(dir.at("new"));
    ASSERT_EQ(run("install").exitCode, 0);
    const std::string path = folder + "/" + name;
    ::unlink(path.c_str());
    // mkfifo fails if the name exists, so the installed file had to be removed first.
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    test::ToolResult result = runAtMost30s("repair");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(test::folderHolds(folder, v100));
    EXPECT_TRUE(isRegularFile(path)) << "replaced by the real file";
  }
}

TEST_F(PatchTool, AnInterruptStopsCleanlyAndTheNextRunResumes) {
  FileSet big = v100;
  // Random bytes hardly compress, so the packed file stays near 600000 bytes and the slowed
  // download is long enough to be interrupted.
  big["data/a.pak"] = test::randomBytes(600000, 5);
  ASSERT_TRUE(site.publishVersion(101, big));
  ASSERT_TRUE(site.latest(101, 100));
  const std::string packedPath = "/autopatcher/101/files/data/a.pak.gz";
  // Only the packed file of version 101 is slowed; the base install of 100 before it runs at full
  // speed.
  site.server().setFault(packedPath, test::Fault::trickle(300000));
  const std::string partial = folder + "/data/a.pak.gz";

  test::ToolProcess tool;
  ASSERT_TRUE(tool.start(VARNOK_PATCH_EXE, site.toolArgs("install", folder)));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The update to 101 is under way (after the full install of 100) and part of the file is in.
  auto updating = [&] {
    // The size alone would not do, since base 100 has a data/a.pak as well. A partial file that
    // does not exist yet counts as 0 bytes.
    return base::files::readFile(folder + "/kaldor.ini") == "0" && base::files::readFile(partial).value_or("").size() >= 20000;
  };
  // Running into the deadline is not reported here; it shows in the checks of the exit code and
  // the kept size below.
  while (!updating() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  tool.signal(SIGINT);
  EXPECT_EQ(tool.wait(), kExitStopped);
  EXPECT_NE(tool.err().find("stopped"), std::string::npos);
  // Read after the process has ended, so the size is final. More bytes may have arrived since the
  // last poll, so the exact number is taken here and compared with the resumed request.
  std::size_t kept = base::files::readFile(partial).value_or("").size();
  EXPECT_GE(kept, 20000u);

  site.server().clearFaults();
  test::ToolResult result = run("update");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(test::folderHolds(folder, big));
  std::vector<test::RecordedRequest> requests;
  for (const test::RecordedRequest& r : site.server().requests())
    if (r.path == packedPath) requests.push_back(r);
  // One request from the interrupted run and one from the resumed run; a third would mean that the
  // file was started over.
  ASSERT_EQ(requests.size(), 2u);
  // With 24000 bytes kept, for example, the header must be "bytes=24000-", which asks for
  // everything from that offset to the end.
  EXPECT_EQ(requests[1].header("range"), "bytes=" + std::to_string(kept) + "-");
}

}  // namespace
}  // namespace varnok::patchtool
