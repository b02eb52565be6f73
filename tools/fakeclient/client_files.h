// The files the stand-in client keeps in its game folder. Failures are told on stderr and
// never stop the client. The writers are shared (client_files.cpp); each build reads its own way
// (client_files_linux.cpp, win/client_files_win.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client_args.h"

namespace fakeclient {

// Prints "fakeclient: " + message on stderr.
void warn(const std::string& message);

// Appends one JSON line to "fakeclient.log": pid, args, startMs, cwd, exe and the parsed arguments.
void appendLaunchRecord(const std::string& gameFolder, const std::vector<std::string>& args,
                        const ClientArgs& parsed, std::int64_t startMs);

// The control file's text; nullopt when it is missing or cannot be read (told on stderr: the
// defaults apply).
std::optional<std::string> readControlFile(const std::string& path);

// "client_session.dat" and "UserData/last_session.loading".
void writeSessionMarkers(const std::string& gameFolder, std::int64_t startMs);
void removeSessionMarkers(const std::string& gameFolder);

// "UserData/play_reminder.cfg": "%lld %d", the due time in seconds since 1970 and `extra`.
void writePlayReminder(const std::string& gameFolder, long long dueSeconds, int extra);

// A small minidump-shaped file "lib/log/Varnok_<pid>_<ms>.dmp" beginning with "MDMP".
void writeCrashDump(const std::string& gameFolder, std::int64_t nowMs);

// "UserData/kaldor.cfg" as read at start; nullopt when absent or not readable by the game.
struct GameConfigSnapshot {
  std::string text;
  unsigned mode = 0644;
};
std::optional<GameConfigSnapshot> readGameConfig(const std::string& gameFolder);
// Writes the file back the game's way, atomically; a read-only file is left alone.
void writeBackGameConfig(const std::string& gameFolder, const GameConfigSnapshot& snapshot);

}  // namespace fakeclient
