/*
 * Drives one run of the client from the launch record to the end of the process. runClient records
 * the launch before it reads the control file, then a Client loops: it asks scriptStep what is
 * due, carries that out and waits on the platform until the next moment. The settings read at the
 * start stay in memory and are written back only at a clean end.
 */
#include "client_run.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include "base/clock.h"
#include "client_args.h"
#include "client_files.h"
#include "client_records.h"

namespace fakeclient {
namespace {

namespace files = varnok::base::files;

ClientScript loadScript(const std::string& gameFolder) {
  std::string path = gameFolder + kControlFile;
  auto text = readControlFile(path);
  if (!text) return ClientScript{};
  std::vector<std::string> problems;
  ClientScript script = parseClientScript(*text, problems);
  for (const auto& problem : problems) warn(path + ": " + problem);
  return script;
}

class Client {
 public:
  Client(std::string gameFolder, ClientScript script, std::int64_t startMs, ClientPlatform& platform)
      : folder_(std::move(gameFolder)), script_(std::move(script)), startMs_(startMs), platform_(platform) {}

  [[noreturn]] void run() {
    config_ = readGameConfig(folder_);
    if (script_.reminder && !script_.reminder->atExit) writeReminder();
    platform_.start(script_.window);

    // Scripted times count from here, after the settings are read and the window is up, not from
    // startMs_.
    const std::int64_t begin = files::monotonicMs();
    bool inSession = false;
    for (;;) {
      ScriptStep step = scriptStep(script_, files::monotonicMs() - begin, inSession);
      if (step.startSession) {
        writeSessionMarkers(folder_, startMs_);
        inSession = true;
      }
      if (step.hang) platform_.hang();
      if (step.end) {
        if (script_.crash == CrashKind::None) endCleanly();
        crash();
      }
      // A wait may end early, for an event or at the platform's one-minute cap; the loop then
      // works out the step afresh from the clock.
      if (platform_.wait(step.waitMs)) endCleanly();
    }
  }

 private:
  void writeReminder() {
    const auto& reminder = *script_.reminder;
    // The division turns milliseconds into seconds. The cast loses nothing, since the parser holds
    // `extra` to the range of int.
    writePlayReminder(folder_, files::nowMs() / 1000 + reminder.dueInSeconds, static_cast<int>(reminder.extra));
  }

  // What the client writes whenever it ends by itself, cleanly or not.
  void beforeEnd() {
    if (script_.reminder && script_.reminder->atExit) writeReminder();
    if (script_.writeDump) writeCrashDump(folder_, files::nowMs());
  }

  [[noreturn]] void endCleanly() {
    beforeEnd();
    if (config_) writeBackGameConfig(folder_, *config_);
    removeSessionMarkers(folder_);
    platform_.closeWindow();
    // std::exit does not unwind the stack, so the platform object in main is not destroyed; that
    // is why the window is closed explicitly before.
    std::exit(script_.exitCode);
  }

  // The markers and the settings stay as they were, as after a real crash.
  [[noreturn]] void crash() {
    beforeEnd();
    if (script_.crash == CrashKind::Exit) std::_Exit(script_.crashExitCode);
    platform_.die(script_.crash);
    std::abort();  // not reached; a call through the vtable is not taken as [[noreturn]]
  }

  std::string folder_;
  ClientScript script_;
  std::int64_t startMs_;
  ClientPlatform& platform_;
  std::optional<GameConfigSnapshot> config_;
};

}  // namespace

void runClient(const std::string& gameFolder, const std::vector<std::string>& args, std::int64_t startMs,
               ClientPlatform& platform) {
  appendLaunchRecord(gameFolder, args, parseClientArgs(args), startMs);
  Client client(gameFolder, loadScript(gameFolder), startMs, platform);
  client.run();
}

}  // namespace fakeclient
