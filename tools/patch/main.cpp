// varnok-patch: installs, updates, repairs or verifies a game folder from any https patch site,
// headless, with the launcher's own patch session.
#include <curl/curl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iostream>

#include "patch_command.h"

namespace {

std::atomic<bool> interrupted{false};

void onSignal(int) { interrupted.store(true); }

}  // namespace

int main(int argc, char** argv) {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = varnok::patchtool::runPatchCommand(args, std::cout, std::cerr, interrupted, ::isatty(STDOUT_FILENO) == 1);
  curl_global_cleanup();
  return code;
}
