#include "support/patch_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <thread>

#include "base/files.h"
#include "core/ui_events.h"
#include "publish/publish_tree.h"
#include "support/publish_fixture.h"

extern char** environ;

namespace varnok::test {

// The same seed and size give the same bytes on every run, since the standard fixes the output of
// mt19937. Each byte is the low eight bits of one draw.
std::string randomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

std::string withBlocksChanged(std::string bytes, int blocks, std::uint32_t seed) {
  constexpr std::size_t kBlock = 4096;
  if (blocks <= 0 || bytes.size() < kBlock) return bytes;
  const std::size_t step = (bytes.size() - kBlock) / static_cast<std::size_t>(blocks);
  for (int i = 0; i < blocks; ++i)
    bytes.replace(static_cast<std::size_t>(i) * step, kBlock, randomBytes(kBlock, seed + static_cast<std::uint32_t>(i)));
  return bytes;
}

// The server takes its folder from site_, so site_ has to be constructed first.
PatchSite::PatchSite() : server_(site_.path()) {}

bool PatchSite::start() {
  trustTestCa();
  return server_.start();
}

bool PatchSite::publishVersion(std::int32_t version, const FileSet& files) {
  return publishTestFileSet(publish::versionFolder(tree(), version), files);
}

bool PatchSite::publishVersionWithDeltas(std::int32_t version, const FileSet& files, std::int32_t deltaFrom) {
  return publishTestFileSet(publish::versionFolder(tree(), version), files, publish::versionFolder(tree(), deltaFrom));
}

bool PatchSite::publishBase(std::int32_t version, const FileSet& files) {
  return publishTestFileSet(publish::baseFolder(tree(), version), files);
}

// The launcher's checksum and size are the same for every launcherVersion; a test that needs other
// values passes its own text to writeLatest.
bool PatchSite::latest(std::int32_t gameVersion, std::int32_t baseVersion, std::int32_t launcherVersion) {
  return writeLatest("game_version=" + std::to_string(gameVersion) + "\nbase_version=" + std::to_string(baseVersion) +
                     "\nlauncher_version=" + std::to_string(launcherVersion) + "\nlauncher_checksum=" +
                     std::string(64, 'a') + "\nlauncher_size=1000\n");
}

bool PatchSite::writeLatest(const std::string& text) { return writeSignedDocument(tree() + "/latest.txt", text); }

std::string PatchSite::tree() const { return site_.at("autopatcher"); }
std::string PatchSite::patchRoot() const { return server_.url("/autopatcher"); }
std::string PatchSite::siteUrl() const { return server_.url(""); }

// Builds the name only, without checking that the file exists: "data/a.bin" becomes
// "files/data/a.bin.gz" under the version's or the base's folder.
std::string PatchSite::packedFile(std::int32_t version, const std::string& path, bool base) const {
  std::string folder = base ? publish::baseFolder(tree(), version) : publish::versionFolder(tree(), version);
  return folder + "/files/" + path + ".gz";
}

patcher::ManifestSource PatchSite::source() const {
  patcher::ManifestSource source;
  source.patchRoot = patchRoot();
  source.publicKeyPem = testPublicKeyPem();
  source.channelPath.clear();
  return source;
}

// The tool is given the site's root URL, whereas source() gives the session the URL that already
// ends in "/autopatcher".
std::vector<std::string> PatchSite::toolArgs(const std::string& command, const std::string& gameFolder) const {
  return {command, "--dir", gameFolder, "--site", siteUrl(), "--key", VARNOK_TEST_PUBLIC_KEY, "--ca", testCerts().caFile};
}

ToolProcess::~ToolProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    // Reaps the killed process, so no zombie is left behind.
    wait();
  }
}

bool ToolProcess::start(const std::string& program, const std::vector<std::string>& args) {
  // The pointers borrow from program and args, which outlive the spawn call.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Output goes to files and not to pipes, so a program that prints a lot can't block on a full
  // pipe while the test sits in wait().
  posix_spawn_file_actions_addopen(&actions, 1, output_.at("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, output_.at("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // pid_ is set only after a successful spawn, so signal, wait and the destructor do nothing when
  // the start failed.
  pid_ = rc == 0 ? pid : -1;
  return rc == 0;
}

void ToolProcess::signal(int signalNumber) {
  if (pid_ > 0) ::kill(pid_, signalNumber);
}

// Blocks without a time limit. A second call returns -1, as does a call with nothing started.
int ToolProcess::wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // The process is reaped and its number may be reused, so forgetting it keeps signal and the
  // destructor from hitting another process.
  pid_ = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// Can be read while the program still runs, giving what it has written so far; a file that can't
// be read counts as empty.
std::string ToolProcess::out() const { return varnok::base::files::readFile(output_.at("out")).value_or(""); }
std::string ToolProcess::err() const { return varnok::base::files::readFile(output_.at("err")).value_or(""); }

ToolResult runTool(const std::string& program, const std::vector<std::string>& args) {
  ToolProcess process;
  ToolResult result;
  // When the program can't be started, the result keeps the default values of ToolResult.
  if (!process.start(program, args)) return result;
  result.exitCode = process.wait();
  result.out = process.out();
  result.err = process.err();
  return result;
}

// Counts requests for packed files, repeats included; a request for latest.txt has no "/files/" in
// its path and is left out.
int PatchSite::packedRequests() const {
  int count = 0;
  for (const RecordedRequest& request : server_.requests())
    if (request.path.find("/files/") != std::string::npos) ++count;
  return count;
}

::testing::AssertionResult folderHolds(const std::string& gameFolder, const FileSet& files) {
  // Checks the listed files only and stops at the first difference; extra files in the folder go
  // unnoticed.
  for (const auto& [path, content] : files) {
    std::optional<std::string> bytes = varnok::base::files::readFile(gameFolder + "/" + path);
    if (!bytes) return ::testing::AssertionFailure() << path << " is missing";
    if (*bytes != content)
      return ::testing::AssertionFailure() << path << " has " << bytes->size() << " bytes that differ from the "
                                           << content.size() << " expected";
  }
  return ::testing::AssertionSuccess();
}

SessionRun::SessionRun(const PatchSite& site, const std::string& gameFolder, patcher::FileOps ops) {
  patcher::PatchSessionConfig config;
  config.gameFolder = gameFolder;
  config.source = site.source();
  config.host = site.host();
  config.callbacks.onStateChanged = [this](const patcher::PatchSnapshot& now) {
    onReport(core::events::PatchState::kId, &now.state);
  };
  config.callbacks.onLauncherOffer = [this](const patcher::LauncherOffer&) {
    onReport(core::events::SelfUpdateOffered::kId, nullptr);
  };
  config.fileOps = std::move(ops);
  session_ = std::make_unique<patcher::PatchSession>(std::move(config));
}

void SessionRun::onReport(unsigned eventId, const patcher::PatchState* state) {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.push_back(eventId);
  runningWhenPosted_.push_back(session_->isRunning());
  if (state) states_.push_back(*state);
}

// When the limit passes first, the snapshot shows a session that is still running.
patcher::PatchSnapshot SessionRun::runToEnd(patcher::PatchMode mode, std::chrono::seconds limit) {
  session_->start(mode);
  waitUntilIdle(limit);
  return session_->snapshot();
}

bool SessionRun::waitUntilIdle(std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (session_->isRunning()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Searches the recorded states and not the current one, so a state the session passed through
// between two polls is still found. One left from an earlier run also matches, unless clearRecord
// was called in between.
bool SessionRun::waitForState(patcher::PatchState state) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    {
      // The lock ends with this block, before the sleep, so that onPost can add states meanwhile.
      std::lock_guard<std::mutex> lock(mutex_);
      for (patcher::PatchState seen : states_)
        if (seen == state) return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Returns a copy made under the lock, which the caller can examine while the worker goes on
// posting.
std::vector<patcher::PatchState> SessionRun::states() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return states_;
}

std::vector<unsigned> SessionRun::messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

std::vector<bool> SessionRun::runningWhenPosted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return runningWhenPosted_;
}

// Clears the three lists under one lock, so that no message lands in only some of them.
void SessionRun::clearRecord() {
  std::lock_guard<std::mutex> lock(mutex_);
  states_.clear();
  messages_.clear();
  runningWhenPosted_.clear();
}

}  // namespace varnok::test
