// When a client's end is a crash worth offering a restart for.
#pragma once

#include <cstdint>
#include <functional>

namespace varnok::clients {

inline constexpr std::uint32_t kExitClosed = 0xC000013A;     // console close / Ctrl+C
inline constexpr std::uint32_t kExitTerminated = 0xCFFFFFFF;  // ended from outside
inline constexpr std::uint32_t kExitBreakpoint = 0x80000003;

// 2 to 5, an exception status (top four bits 0xC) or a breakpoint; never the two "closed" codes.
bool isCrashExitCode(std::uint32_t code);

struct ClientEnd {
  std::uint32_t pid = 0;
  std::uint32_t exitCode = 0;
  std::int64_t startMs = 0;  // 0 when unknown
  // More than one client was open at some list of the session this client ended in (the
  // session ends with the empty list that reports its last client's end).
  bool multiClientSession = false;
};

struct CrashContext {
  std::int64_t nowMs = 0;         // ms since 1970
  std::uint32_t resumedPid = 0;   // the last client started to resume a crash
  bool othersRunning = false;     // other clients are still open
  bool multiClientSeen = false;   // more than one client was open since the list was last empty
  // Whether the game left a session marker in its folder; asked only when it matters.
  std::function<bool()> sessionMarkerExists;
};

// A crash after at least 30 s of play (3 minutes for a client that was itself a resume), with a
// game session under way: a marker file, or other clients open, or several seen this session.
bool offersCrashResume(const ClientEnd& end, const CrashContext& context);

}  // namespace varnok::clients
