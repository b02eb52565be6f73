// Where the Windows program a Wine process runs lives on the Unix side. Wine shows the program
// as the process's argv[0]: a Unix path, a drive path ("C:\Games\Varnok\Varnok.exe") or a path
// relative to the working folder.
#pragma once

#include <string>
#include <string_view>

namespace varnok::platform::linux_layer {

// The Unix path of `program` (argv[0] of a Wine process) for the Wine prefix `prefix` (holding
// the drive links "dosdevices/c:", "dosdevices/z:", ...) and the process's working folder `cwd`.
// A drive path goes through its drive link, resolved; backslashes become slashes. Empty when
// the drive has no link or the path has no form Wine maps (a UNC path, an empty one). The rest
// of the path is not resolved: the file may be gone.
std::string unixPathOfWineProgram(std::string_view program, const std::string& prefix, const std::string& cwd);

// The prefix a Wine process uses: its WINEPREFIX, else "$HOME/.wine" of the same environment.
// `environment` is the NUL-separated block of /proc/PID/environ. Empty when neither is set.
std::string winePrefixOf(std::string_view environment);

}  // namespace varnok::platform::linux_layer
