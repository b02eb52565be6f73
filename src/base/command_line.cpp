/*
 * Turns a command line into independent flags by substring search, so several can be set at once;
 * joinArguments builds such a string from argv.
 */
#include "base/command_line.h"

namespace varnok::base {

bool hasSwitch(const std::string& commandLine, const char* sw) {
  // An empty switch is refused because find would report it at position 0 of any text.
  return sw && *sw && commandLine.find(sw) != std::string::npos;
}

CommandLineFlags parseCommandLine(const std::string& commandLine) {
  CommandLineFlags flags;
  flags.uninstall = hasSwitch(commandLine, kSwitchUninstall);
  flags.ignoreInstances = hasSwitch(commandLine, kSwitchIgnoreInstances);
  flags.simple = hasSwitch(commandLine, kSwitchSimple);
  flags.tray = hasSwitch(commandLine, kSwitchTray);
  return flags;
}

std::string joinArguments(int argc, const char* const* argv) {
  std::string joined;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) break;
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  return joined;
}

}  // namespace varnok::base
