// What the stand-in client does this run, from "fakeclient.json" in the game folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fakeclient {

enum class CrashKind { None, Exit, Segv, Abort };

struct ReminderRequest {
  long long dueInSeconds = 0;  // due time = now + this
  long long extra = 0;         // the second number of the file
  bool atExit = false;         // written when the client ends itself, else at start
};

struct ClientScript {
  long long runMs = -1;          // end after this long; negative = run until closed
  int exitCode = 0;              // status of a clean end (0..255)
  CrashKind crash = CrashKind::None;  // how the end at runMs happens
  int crashExitCode = 0;         // status of CrashKind::Exit
  long long hangAfterMs = -1;    // stop answering after this long; negative = never
  long long sessionAfterMs = 0;  // session markers after this long; negative = never
  std::optional<ReminderRequest> reminder;
  bool writeDump = false;        // a crash dump when the client ends itself
  bool window = true;            // open a window when a display exists
};

// Reads the control file's text. Every problem (bad JSON, a member of the wrong type or out of
// range, an unknown member) is added to `problems` and the default is kept in its place.
ClientScript parseClientScript(const std::string& text, std::vector<std::string>& problems);

// What is due `elapsedMs` into the run, and how long until the next scripted moment.
struct ScriptStep {
  bool startSession = false;  // write the session markers now
  bool hang = false;          // stop answering now (checked before `end`: on a tie the hang wins)
  bool end = false;           // end now, the way `crash` says
  long long waitMs = -1;      // until the next moment once this step is done; -1 = none is left
};
ScriptStep scriptStep(const ClientScript& script, long long elapsedMs, bool inSession);

}  // namespace fakeclient
