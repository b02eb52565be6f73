// How the game client is started: a Windows program (a PE image, beginning with "MZ") through
// Wine in the launcher's own prefix, any other executable directly.
#pragma once

#include <string>
#include <vector>

#include "platform/processes.h"

namespace varnok::clients {

struct WineSettings {
  std::string command = "wine";  // a bare name is looked up in PATH
  std::string prefix;            // WINEPREFIX; Wine creates it on first use
};

// True when the file begins with the PE image's "MZ".
bool isWindowsImage(const std::string& path);

// The start of `clientPath` with `args` in the folder `gamePath`. A Windows image runs as
// `wine.command clientPath args...` with WINEPREFIX set and Wine's Mono and Gecko installers
// turned off, so that a first start makes the prefix without any dialog.
struct ClientStart {
  platform::StartRequest request;
  bool throughWine = false;
};
ClientStart clientStart(const std::string& clientPath, const std::string& gamePath,
                        const std::vector<std::string>& args, const WineSettings& wine);

}  // namespace varnok::clients
