/*
 * Turns the control file's JSON into a ClientScript and, during the run, works out what is due
 * from it. parseClientScript starts from the defaults and its readers overwrite a field only with
 * a valid value, so a bad member costs a message and not the whole script. scriptStep keeps no
 * state: the caller passes in the elapsed time and whether the session has begun, and calls it
 * again after each wait.
 */
#include "client_script.h"

#include <algorithm>
#include <climits>
#include <nlohmann/json.hpp>

namespace fakeclient {
namespace {

using nlohmann::json;

// Seven days in milliseconds. The same number also bounds dueInSeconds, where it counts seconds.
constexpr long long kMaxMs = 7LL * 24 * 3600 * 1000;

// Sets `out` from member `key` when it is a whole number within [min, max].
void readInt(const json& object, const char* key, long long min, long long max, long long& out,
             std::vector<std::string>& problems) {
  auto it = object.find(key);
  if (it == object.end()) return;
  // An unsigned number above LLONG_MAX would turn negative in get<long long>() and could pass as a
  // "never", so it is refused first. 5.0 is refused too, as the parser stores it as a float.
  bool whole = it->is_number_integer() && !(it->is_number_unsigned() && it->get<unsigned long long>() > LLONG_MAX);
  long long value = whole ? it->get<long long>() : 0;
  if (!whole || value < min || value > max) {
    problems.push_back(std::string("\"") + key + "\" must be a whole number from " + std::to_string(min) + " to " +
                       std::to_string(max) + "; using " + std::to_string(out));
    return;
  }
  out = value;
}

void readBool(const json& object, const char* key, bool& out, std::vector<std::string>& problems) {
  auto it = object.find(key);
  if (it == object.end()) return;
  if (!it->is_boolean()) {
    problems.push_back(std::string("\"") + key + "\" must be true or false; using " + (out ? "true" : "false"));
    return;
  }
  out = it->get<bool>();
}

void readCrash(const json& object, ClientScript& script, std::vector<std::string>& problems) {
  auto it = object.find("crash");
  if (it == object.end()) return;
  // A value that is not a string becomes an empty word, matches no case and ends at the message
  // below.
  std::string word = it->is_string() ? it->get<std::string>() : "";
  if (word == "none") return;
  if (word == "segv" || word == "abort") {
    script.crash = word == "segv" ? CrashKind::Segv : CrashKind::Abort;
    return;
  }
  // The length check leaves one to three digits, so stoi cannot overflow: "exit42" gives 42, while
  // "exit0" and "exit300" fail the range check.
  if (word.size() > 4 && word.size() <= 7 && word.rfind("exit", 0) == 0 &&
      word.find_first_not_of("0123456789", 4) == std::string::npos) {
    int code = std::stoi(word.substr(4));
    if (code >= 1 && code <= 255) {
      script.crash = CrashKind::Exit;
      script.crashExitCode = code;
      return;
    }
  }
  problems.push_back("\"crash\" must be \"none\", \"segv\", \"abort\" or \"exit1\" to \"exit255\"; using \"none\"");
}

void readReminder(const json& object, ClientScript& script, std::vector<std::string>& problems) {
  auto it = object.find("writeReminder");
  if (it == object.end() || it->is_null()) return;
  if (!it->is_object()) {
    problems.push_back("\"writeReminder\" must be an object or null; no reminder is written");
    return;
  }
  // A bad member in the object keeps its default and the reminder is still set; an empty object
  // asks for one due at once, written at start.
  ReminderRequest reminder;
  readInt(*it, "dueInSeconds", -kMaxMs, kMaxMs, reminder.dueInSeconds, problems);
  readInt(*it, "extra", INT_MIN, INT_MAX, reminder.extra, problems);
  if (auto when = it->find("when"); when != it->end()) {
    if (when->is_string() && (*when == "start" || *when == "exit"))
      reminder.atExit = *when == "exit";
    else
      problems.push_back("\"when\" must be \"start\" or \"exit\"; using \"start\"");
  }
  script.reminder = reminder;
}

}  // namespace

ClientScript parseClientScript(const std::string& text, std::vector<std::string>& problems) {
  ClientScript script;
  // The `false` turns exceptions off, so broken text comes back as a discarded value.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    problems.push_back(doc.is_discarded() ? "not valid JSON; using the defaults"
                                          : "not a JSON object; using the defaults");
    return script;
  }
  // The lower bound is open because every negative number means the same: no scripted end.
  readInt(doc, "runMs", LLONG_MIN, kMaxMs, script.runMs, problems);
  long long exitCode = script.exitCode;
  readInt(doc, "exitCode", 0, 255, exitCode, problems);
  script.exitCode = static_cast<int>(exitCode);
  readCrash(doc, script, problems);
  readInt(doc, "hangAfterMs", LLONG_MIN, kMaxMs, script.hangAfterMs, problems);
  readInt(doc, "sessionAfterMs", LLONG_MIN, kMaxMs, script.sessionAfterMs, problems);
  readReminder(doc, script, problems);
  readBool(doc, "writeDump", script.writeDump, problems);
  readBool(doc, "window", script.window, problems);

  // A new member needs its name here as well as a reader, or it is reported as unknown although it
  // takes effect.
  static const char* const kKnown[] = {"runMs",   "exitCode",      "crash",     "hangAfterMs", "sessionAfterMs",
                                       "writeReminder", "writeDump", "window"};
  for (const auto& [key, value] : doc.items()) {
    bool known = false;
    for (const char* name : kKnown) known = known || key == name;
    if (!known) problems.push_back("unknown member \"" + key + "\" ignored");
  }
  return script;
}

ScriptStep scriptStep(const ClientScript& script, long long elapsedMs, bool inSession) {
  ScriptStep step;
  step.startSession = !inSession && script.sessionAfterMs >= 0 && elapsedMs >= script.sessionAfterMs;
  step.hang = script.hangAfterMs >= 0 && elapsedMs >= script.hangAfterMs;
  step.end = script.runMs >= 0 && elapsedMs >= script.runMs;
  bool sessionPending = !inSession && !step.startSession;
  // The nearest moment wins: at 1200 ms with hangAfterMs 2000 and runMs 5000, waitMs becomes 800
  // and the later 3800 does not replace it. A moment already past gives 0, since a negative wait
  // would mean one without end.
  for (long long at : {sessionPending ? script.sessionAfterMs : -1, script.hangAfterMs, script.runMs})
    if (at >= 0 && (step.waitMs < 0 || at - elapsedMs < step.waitMs)) step.waitMs = std::max(0LL, at - elapsedMs);
  return step;
}

}  // namespace fakeclient
