// The varnok-publish command line: parses the arguments, runs one subcommand and reports.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace varnok::publish {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// `args` without the program name. Messages go to `out` (results) and `err` (errors, usage).
int runPublishCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace varnok::publish
