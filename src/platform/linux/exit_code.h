// The 32-bit exit code the launcher reads for a game client, from a Linux wait status: a plain
// exit keeps its status, a crash reads as the Windows exception status of its signal, so that
// the crash rules of the client tracker hold for both.
#pragma once

#include <cstdint>

namespace varnok::platform::linux_layer {

// The code a console close or an outside end reads as (STATUS_CONTROL_C_EXIT): never a crash.
inline constexpr std::uint32_t kClosedExitCode = 0xC000013A;

// `waitStatus` as waitpid gives it. `killedByLauncher`: this launcher sent the SIGKILL itself,
// so a death by SIGKILL reads as 0, the code the launcher ends a client with.
std::uint32_t exitCodeOf(int waitStatus, bool killedByLauncher = false);

}  // namespace varnok::platform::linux_layer
