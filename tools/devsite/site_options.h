// The command line of varnok-devsite and the values the site runs with.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace varnok::devsite {

struct SiteOptions {
  std::string host = "127.0.0.1";  // loopback only
  int port = 0;                    // 0: a free port
  std::string certFile;            // PEM chain of the server certificate
  std::string keyFile;             // PEM private key
  std::string treeDir;             // served at "/autopatcher"; empty: none
  std::string feedsDir;            // served at "/autopatcher/launcher"
  std::string accountsFile;        // empty: nobody can sign in
  std::string heroesFile;          // empty: hero names in memory only
  std::string logFile;             // telemetry lines; empty: memory only
  std::string controlSecret;       // empty: the control surface is closed
  int guestHours = 48;
  int bindDays = 14;
  bool guests = true;

  // Seams for the tests: the clock (ms since 1970) and the access log (one line per request).
  std::function<std::int64_t()> clockMs;
  std::function<void(const std::string&)> accessLog;
};

// The launcher's fallback feed samples, the demo feeds when --feeds is not given.
std::string defaultFeedsDir();

// Reads the options after the program name. False with a message on an unknown option, a
// missing or bad value, a missing certificate or key, or a host that is not a loopback address.
bool parseSiteOptions(const std::vector<std::string>& args, SiteOptions& options, std::string& error);

std::string siteUsage();

}  // namespace varnok::devsite
