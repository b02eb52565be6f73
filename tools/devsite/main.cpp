// varnok-devsite: the stand-in web site for the tests and the demo (see README.md).
#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include "devsite/site_crypto.h"
#include "devsite/site_server.h"

namespace {

int hashPasswordCommand() {
  // From standard input, so that the password shows in no process list or shell history.
  std::string password;
  if (!std::getline(std::cin, password) || password.empty()) {
    std::cerr << "varnok-devsite hash-password: give the password as one line on standard input\n";
    return 2;
  }
  std::string hash = varnok::devsite::hashPassword(password);
  if (hash.empty()) {
    std::cerr << "varnok-devsite hash-password: cannot hash the password\n";
    return 1;
  }
  std::cout << hash << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "hash-password") return hashPasswordCommand();
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << varnok::devsite::siteUsage();
    return 0;
  }
  varnok::devsite::SiteOptions options;
  std::string error;
  if (!varnok::devsite::parseSiteOptions(args, options, error)) {
    std::cerr << "varnok-devsite: " << error << "\n" << varnok::devsite::siteUsage();
    return 2;
  }
  options.accessLog = [](const std::string& line) { std::cerr << line << std::endl; };

  // Ctrl-C and SIGTERM are taken by sigwait below; every thread inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  varnok::devsite::DevSite site(options);
  if (!site.start(error)) {
    std::cerr << "varnok-devsite: " << error << "\n";
    return 1;
  }
  std::cout << "listening on " << site.baseUrl() << std::endl;
  int received = 0;
  sigwait(&stopSignals, &received);
  std::cerr << "varnok-devsite: stopping\n";
  site.stop();
  return 0;
}
