// Opening a URL or a document with the desktop's default handler, or starting a program.
#pragma once

#include <string>
#include <vector>

#include "platform/desktop.h"

namespace varnok::shell {

// A URL ("https://...", "mailto:...") or a document (a file or folder that is not an
// executable file) opens with the desktop's default handler; `args` are not used then. An
// executable file starts with `args`, passed as they are (no shell), in its own folder.
// True when the handler accepted it or the program started; false for a missing file.
bool runProgram(platform::Desktop& desktop, const std::string& file, const std::vector<std::string>& args);

// True when `text` starts with a URL scheme and ':' ("https:", "mailto:"), not with a path.
bool hasUrlScheme(const std::string& text);

}  // namespace varnok::shell
