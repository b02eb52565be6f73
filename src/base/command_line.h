// The launcher's command-line switches. Each is a plain, case-sensitive substring of the whole
// command line: no tokenising, so a switch counts even inside another argument.
#pragma once

#include <string>

namespace varnok::base {

inline constexpr const char kSwitchUninstall[] = "-uninstall";
inline constexpr const char kSwitchIgnoreInstances[] = "-ignoreinstances";  // a restarting launcher
inline constexpr const char kSwitchSimple[] = "-simple";                    // native window only
inline constexpr const char kSwitchTray[] = "-tray";                        // start hidden in the tray

struct CommandLineFlags {
  bool uninstall = false;
  bool ignoreInstances = false;
  bool simple = false;
  bool tray = false;
};

bool hasSwitch(const std::string& commandLine, const char* sw);
CommandLineFlags parseCommandLine(const std::string& commandLine);

// The arguments after the program path, joined by single spaces. The program path itself is left
// out so that the name of the folder the launcher sits in cannot turn on a switch.
std::string joinArguments(int argc, const char* const* argv);

}  // namespace varnok::base
