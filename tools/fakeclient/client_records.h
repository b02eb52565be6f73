// The bytes of the files the stand-in client writes, the same on every system it runs on; only
// how they are written differs (platform_files.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client_args.h"

namespace fakeclient {

// Relative to the game folder, with '/' as the separator.
inline constexpr const char kControlFile[] = "/fakeclient.json";
inline constexpr const char kLaunchLog[] = "/fakeclient.log";
inline constexpr const char kGameConfig[] = "/UserData/kaldor.cfg";
inline constexpr const char kDumpFolder[] = "/lib/log";

// The process as the launcher knows it: the pid it waits for, its working folder, its file.
struct ProcessFacts {
  std::uint32_t pid = 0;
  std::string cwd;
  std::string exe;
};

// One line of "fakeclient.log", newline included: pid, args, startMs, cwd, exe, crashResume,
// hero and ignored. Arguments that are not UTF-8 are replaced, never thrown on.
std::string launchRecordLine(const ProcessFacts& process, const std::vector<std::string>& args,
                             const ClientArgs& parsed, std::int64_t startMs);

// "client_session.dat" and "UserData/last_session.loading": "PID START_MS\n".
std::string sessionMarkerText(std::uint32_t pid, std::int64_t startMs);

// "UserData/play_reminder.cfg": "%lld %d", the due time in seconds since 1970 and `extra`.
std::string playReminderText(long long dueSeconds, int extra);

// "/Varnok_<pid>_<ms>.dmp" in kDumpFolder, and its 4 KiB beginning with the minidump header.
std::string crashDumpName(std::uint32_t pid, std::int64_t nowMs);
std::string crashDumpBytes(std::uint32_t pid, std::int64_t nowMs);

}  // namespace fakeclient
