#include "platform/linux/exit_code.h"

#include <signal.h>
#include <sys/wait.h>

namespace varnok::platform::linux_layer {

std::uint32_t exitCodeOf(int waitStatus, bool killedByLauncher) {
  if (WIFEXITED(waitStatus)) return static_cast<std::uint32_t>(WEXITSTATUS(waitStatus));
  if (!WIFSIGNALED(waitStatus)) return kClosedExitCode;
  switch (WTERMSIG(waitStatus)) {
    case SIGSEGV: return 0xC0000005;  // access violation
    case SIGILL: return 0xC000001D;   // illegal instruction
    case SIGFPE: return 0xC0000094;   // integer division by zero
    case SIGBUS: return 0xC0000006;   // in-page error
    case SIGABRT: return 0xC0000409;  // stack buffer overrun / fail-fast, what abort() raises
    case SIGTRAP: return 0x80000003;  // breakpoint
    case SIGKILL: return killedByLauncher ? 0 : kClosedExitCode;
    // SIGINT, SIGTERM, SIGHUP and every other signal sent from outside (SIGPIPE, SIGUSR1, ...):
    // the client was ended, it did not crash. A 128 + N code would be taken for a plain exit
    // status the client could have given itself.
    default: return kClosedExitCode;
  }
}

}  // namespace varnok::platform::linux_layer
