#include "patch_command.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>

#include "base/files.h"
#include "base/process_values.h"
#include "net/transfer.h"
#include "patcher/manifest_fetch.h"
#include "patcher/patch_session.h"
#include "patcher/verify.h"
#include "progress_line.h"

namespace varnok::patchtool {
namespace {

constexpr char kUsage[] =
    "usage: varnok-patch install|update|repair|verify --dir FOLDER --site https://HOST[:PORT]\n"
    "                    --key PUBLIC.pem [--ca CA.pem] [--limit MBPS] [--channel beta]\n";

constexpr int kTickMs = 100;          // how often the loop looks at the session
constexpr int kPlainLineMs = 1000;    // plain progress lines (not a terminal) at most this often
// The loop looks every kTickMs or sooner, so the bar is redrawn at the first look at least 250 ms
// after the last one.
constexpr int kBarRedrawMs = 250;

// The states the session reports, from its thread to the tool's loop.
class StateQueue {
 public:
  void push(patcher::PatchState state) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      states_.push_back(state);
    }
    ready_.notify_one();
  }
  // Waits up to `ms` for a state.
  std::optional<patcher::PatchState> take(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!ready_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !states_.empty(); }))
      return std::nullopt;
    patcher::PatchState state = states_.front();
    states_.pop_front();
    return state;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<patcher::PatchState> states_;
};

bool parseLimit(const std::string& text, int& value) {
  // Six digits at most keep std::stoi within int (999999 is the largest value), and allowing
  // digits alone rules out signs and spaces, so stoi cannot throw. "0" is accepted and equals the
  // default.
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stoi(text);
  return true;
}

std::string absoluteFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(folder, ec);
  if (ec) return folder;
  // Works on the text alone, without resolving links: "./game/" started from /home becomes
  // "/home/./game/", then "/home/game/", and the loop below cuts the last slash. The size test
  // keeps a plain "/" from becoming empty.
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// The signed tree of the site, its key, the CA and the speed cap, from the options.
bool prepareSource(const PatchToolOptions& options, patcher::ManifestSource& source, std::ostream& err) {
  std::optional<std::string> key = base::files::readFile(options.keyFile);
  // Only the PEM header is looked for, which catches a wrong file early; the key is not parsed at
  // this point.
  if (!key || key->find("-----BEGIN PUBLIC KEY-----") == std::string::npos) {
    err << "varnok-patch: " << options.keyFile << " is not a PEM public key\n";
    return false;
  }
  if (!options.caFile.empty() && !base::files::fileExists(options.caFile)) {
    err << "varnok-patch: cannot read " << options.caFile << "\n";
    return false;
  }
  // The CA file and channel path are set outside `source`, so this has to happen before the first
  // fetch. The channel path must also be set before it is read back into `source` below.
  net::setExtraCaFile(options.caFile);
  base::setChannelPath(options.beta ? "beta" : "");
  // The site has had its trailing slashes removed by parsePatchArgs, so the root path can be
  // appended as it is.
  source.patchRoot = options.site + base::product::kPatchRootPath;
  source.publicKeyPem = *key;
  source.channelPath = base::channelPath();
  return true;
}

// Lists what differs between the folder and its installed version's list; changes nothing.
int verifyCommand(const PatchToolOptions& options, const patcher::ManifestSource& source, std::ostream& out,
                  std::ostream& err, const std::atomic<bool>& interrupted) {
  std::int32_t version = patcher::readInstalledVersion(options.folder);
  if (version <= 0) {
    err << "varnok-patch: no installed version in " << options.folder << base::product::kInstalledVersionFile << "\n";
    return kExitFailure;
  }
  patcher::PatchCounters counters;
  // A folder installed from the full-install set alone has its list in the base folder.
  std::vector<patcher::ManifestEntry> list =
      patcher::fetchFileList(patcher::versionRoot(source.patchRoot, version), &counters.passTotal, source);
  // An empty list stands for any failure to load or verify it, so the base folder is tried on each
  // of them and the error below names no single cause.
  if (list.empty()) list = patcher::fetchFileList(patcher::baseRoot(source.patchRoot, version), &counters.passTotal, source);
  if (list.empty()) {
    err << "varnok-patch: could not load or verify the file list of version " << version << "\n";
    return kExitFailure;
  }
  patcher::PassContext pass;
  pass.gameFolder = options.folder;
  pass.counters = &counters;
  // The check gets the caller's own flag, so a signal during the pass makes verifyFiles return
  // false.
  pass.stopRequested = &interrupted;
  patcher::VerifyResult result;
  if (!patcher::verifyFiles(pass, list, result)) {
    err << "varnok-patch: stopped\n";
    return kExitStopped;
  }
  for (const patcher::ManifestEntry& entry : list) {
    // Tests `failed` first, so a file that could not be opened gets one line as unreadable and is
    // not also listed as differing or missing.
    if (entry.failed) out << "unreadable  " << entry.path << "\n";
    else if (entry.needsDownload)
      out << (patcher::existsLocally(options.folder, entry) ? "differs     " : "missing     ") << entry.path << "\n";
  }
  // Files that could not be read count as bad too: 2 to download and 1 unreadable give 3 and a
  // failure exit code.
  int bad = result.needCount + result.openFailures;
  if (bad == 0) {
    out << "intact: all " << list.size() << " files of version " << version << "\n";
    return kExitOk;
  }
  out << bad << " of " << list.size() << " files of version " << version << " differ\n";
  return kExitFailure;
}

// Runs the session and shows its states and progress until it ends.
int sessionCommand(const PatchToolOptions& options, const patcher::ManifestSource& source, std::ostream& out,
                   std::ostream& err, const std::atomic<bool>& interrupted, bool terminal) {
  StateQueue queue;
  patcher::PatchSessionConfig config;
  config.gameFolder = options.folder;
  config.source = source;
  config.host = siteHost(options.site);
  config.speedLimit = [bytes = static_cast<std::int64_t>(options.limitMBps) << 20] { return bytes; };
  // Called on the session thread right after each change: the state travels in the queue, so
  // that no state is missed when the loop looks later.
  config.callbacks.onStateChanged = [&queue](const patcher::PatchSnapshot& now) { queue.push(now.state); };
  patcher::PatchSession session(std::move(config));
  // This tool patches the game only; the launcher updates itself.
  session.setSkipLauncherCheck(true);
  session.start(options.command == Command::Repair ? patcher::PatchMode::Repair : patcher::PatchMode::Update);

  SpeedMeter speed;
  patcher::PatchState shownState = patcher::PatchState::Idle;
  bool barShown = false;
  std::int64_t lastLineAt = 0;
  auto endBar = [&] {
    if (barShown) out << "\n";
    barShown = false;
  };
  bool stopped = false;
  for (;;) {
    std::optional<patcher::PatchState> reported = queue.take(kTickMs);
    if (interrupted.load() && !stopped) {
      session.stop();
      stopped = true;
    }
    patcher::PatchSnapshot snapshot = session.snapshot();
    if (reported && *reported != shownState) {
      shownState = *reported;
      endBar();
      out << stateWord(shownState) << "\n" << std::flush;
    }
    std::int64_t now = base::files::monotonicMs();
    // Progress only once its state line is out (the reported states may lag behind the session).
    bool moving = snapshot.state == shownState && (snapshot.state == patcher::PatchState::Verifying ||
                                                   snapshot.state == patcher::PatchState::Downloading);
    if (moving && session.isRunning() && now - lastLineAt >= (terminal ? kBarRedrawMs : kPlainLineMs)) {
      double bps = snapshot.state == patcher::PatchState::Downloading ? speed.update(snapshot.passBytes, now) : 0;
      std::string line = progressLine(snapshot, bps, terminal);
      if (terminal) out << "\r" << line << "\x1b[K" << std::flush;
      else out << line << "\n" << std::flush;
      barShown = terminal;
      lastLineAt = now;
    }
    if (!session.isRunning() && !reported) break;  // the run is over and every state was shown
  }
  endBar();
  session.stop();
  patcher::PatchSnapshot last = session.snapshot();
  if (stopped) {
    err << "varnok-patch: stopped; the next run resumes\n";
    return kExitStopped;
  }
  if (last.state == patcher::PatchState::Ready) {
    out << last.message << " (version " << last.shownVersion << ")\n";
    return kExitOk;
  }
  if (last.state == patcher::PatchState::Error) {
    err << last.title << "\n" << last.message << "\n";
    if (session.lastErrno() != 0) err << "(system error " << session.lastErrno() << ")\n";
    return kExitFailure;
  }
  err << "varnok-patch: the run ended without a result\n";
  return kExitFailure;
}

}  // namespace

std::string siteHost(const std::string& site) {
  std::string rest = site.substr(site.find("://") == std::string::npos ? 0 : site.find("://") + 3);
  return rest.substr(0, rest.find('/'));
}

std::optional<PatchToolOptions> parsePatchArgs(const std::vector<std::string>& args, std::string& error) {
  PatchToolOptions options;
  if (args.empty()) {
    error = "no command given";
    return std::nullopt;
  }
  const std::string& command = args[0];
  if (command == "install") options.command = Command::Install;
  else if (command == "update") options.command = Command::Update;
  else if (command == "repair") options.command = Command::Repair;
  else if (command == "verify") options.command = Command::Verify;
  else {
    error = "unknown command \"" + command + "\"";
    return std::nullopt;
  }
  std::string limit, channel;
  // After the command the arguments are read as name and value pairs, hence the step of 2. A
  // repeated option overrides the earlier value.
  for (size_t i = 1; i < args.size(); i += 2) {
    const std::string& name = args[i];
    if (i + 1 >= args.size()) {
      error = name + " needs a value";
      return std::nullopt;
    }
    const std::string& value = args[i + 1];
    if (name == "--dir") options.folder = value;
    else if (name == "--site") options.site = value;
    else if (name == "--key") options.keyFile = value;
    else if (name == "--ca") options.caFile = value;
    else if (name == "--limit") limit = value;
    else if (name == "--channel") channel = value;
    else {
      error = "unknown option " + name;
      return std::nullopt;
    }
  }
  while (!options.site.empty() && options.site.back() == '/') options.site.pop_back();
  if (options.folder.empty() || options.site.empty() || options.keyFile.empty()) {
    error = "--dir, --site and --key are required";
    return std::nullopt;
  }
  if (options.site.rfind("https://", 0) != 0 || siteHost(options.site).empty() ||
      options.site.find_first_of(" ?#") != std::string::npos) {
    error = "--site must be https://HOST[:PORT]";
    return std::nullopt;
  }
  if (!limit.empty() && !parseLimit(limit, options.limitMBps)) {
    error = "--limit must be a whole number of megabytes per second";
    return std::nullopt;
  }
  if (!channel.empty() && channel != "beta" && channel != "stable") {
    error = "--channel must be beta or stable";
    return std::nullopt;
  }
  // "stable" and no --channel at all mean the same: beta stays off and the channel path is set to
  // an empty string.
  options.beta = channel == "beta";
  // Done after the required-option check, which has to see an empty --dir as it was typed.
  options.folder = absoluteFolder(options.folder);
  return options;
}

int runPatchCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    const std::atomic<bool>& interrupted, bool terminal) {
  std::string error;
  std::optional<PatchToolOptions> options = parsePatchArgs(args, error);
  if (!options) {
    err << "varnok-patch: " << error << "\n" << kUsage;
    return kExitUsage;
  }
  patcher::ManifestSource source;
  // A bad key or CA file counts as a usage error, like a bad option, and is found before the game
  // folder is touched.
  if (!prepareSource(*options, source, err)) return kExitUsage;

  // Repair and verify work on what is already there, so a mistyped folder must fail for them
  // instead of being created.
  bool creates = options->command == Command::Install || options->command == Command::Update;
  if (creates) {
    std::error_code ec;
    // The error code is not looked at; the folder test that follows decides, and it also covers a
    // plain file at that path.
    std::filesystem::create_directories(options->folder, ec);
  }
  if (!base::files::folderExists(options->folder)) {
    err << "varnok-patch: " << options->folder << " is not a folder\n";
    return kExitFailure;
  }
  if (options->command == Command::Verify) return verifyCommand(*options, source, out, err, interrupted);
  return sessionCommand(*options, source, out, err, interrupted, terminal);
}

}  // namespace varnok::patchtool
