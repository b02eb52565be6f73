// The crash dump of a run: the newest minidump the client wrote into its log folder
// (game folder + "/lib/log") while it ran.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace varnok::telemetry {

inline constexpr std::int64_t kMaxDumpBytes = 8 * 1024 * 1024;

// The folder the game client writes its dumps into.
std::string dumpFolderOf(const std::string& gameFolder);

// Among the regular files directly in `folder` whose name ends exactly ".dmp", of 1 to
// kMaxDumpBytes bytes, last written no earlier than (runtimeS + 120) s before `nowMs` and not after
// it: the path of the one written last. Links are not followed; entries that cannot be read are
// skipped; a missing folder gives none.
std::optional<std::string> findCrashDump(const std::string& folder, std::int64_t nowMs, std::int64_t runtimeS);

// The dump's bytes when it still is a regular file of at most kMaxDumpBytes that begins with the
// minidump signature "MDMP"; none otherwise.
std::optional<std::string> readSignedDump(const std::string& path);

}  // namespace varnok::telemetry
