// A tiny program around the real single-instance lock, for the tests of several processes:
//   instance_probe NAME
// Holding the name: prints "holding", then "activated" for each request to show, until SIGTERM.
// Otherwise: asks the holder and prints "answered" or "no answer" (exit 0), or "failed" (exit 2).
#include <glib-unix.h>

#include <csignal>
#include <cstdio>

#include "platform/linux/glib_event_loop.h"
#include "platform/linux/socket_instance_lock.h"

using varnok::platform::InstanceLock;
using varnok::platform::linux_layer::GlibEventLoop;
using varnok::platform::linux_layer::SocketInstanceLock;

namespace {
void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  GlibEventLoop loop;
  SocketInstanceLock lock;
  switch (lock.claim(argv[1])) {
    case InstanceLock::Claim::HeldByOther:
      say(lock.activateHolder(argv[1]) ? "answered" : "no answer");
      return 0;
    case InstanceLock::Claim::Failed:
      say("failed");
      return 2;
    case InstanceLock::Claim::Acquired:
      break;
  }
  lock.setActivationHandler([] { say("activated"); });
  g_unix_signal_add(
      SIGTERM, [](gpointer l) { static_cast<GlibEventLoop*>(l)->quit(0); return G_SOURCE_REMOVE; }, &loop);
  say("holding");
  return loop.run();
}
