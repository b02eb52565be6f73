// The varnok-patch command line: install, update, repair or verify a game folder against any
// https patch site, with the launcher's own patch session.
//
//   varnok-patch install|update|repair|verify --dir FOLDER --site https://HOST[:PORT]
//                --key PUBLIC.pem [--ca CA.pem] [--limit MBPS] [--channel beta]
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace varnok::patchtool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the run ended in an error, or verify found differences
inline constexpr int kExitUsage = 2;
inline constexpr int kExitStopped = 130;  // interrupted; the next run resumes

enum class Command { Install, Update, Repair, Verify };

struct PatchToolOptions {
  Command command = Command::Update;
  std::string folder;
  std::string site;  // "https://host[:port]" without a trailing "/"
  std::string keyFile;
  std::string caFile;
  int limitMBps = 0;
  bool beta = false;
};

// nullopt with `error` set when the arguments are not a valid command line.
std::optional<PatchToolOptions> parsePatchArgs(const std::vector<std::string>& args, std::string& error);

// "host[:port]" of an https address.
std::string siteHost(const std::string& site);

// Runs the command. `args` is without the program name. State lines and the result go to `out`,
// errors to `err`. `terminal`: redraw one progress bar line instead of printing plain lines.
// Setting `interrupted` stops the run cleanly.
int runPatchCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    const std::atomic<bool>& interrupted, bool terminal);

}  // namespace varnok::patchtool
