// The launcher copying itself into an install folder: the whole file, or nothing.
#pragma once

#include <string>

namespace varnok::install {

// Copies `source` to `target` with mode 0755. The bytes go to a temporary file beside the
// target, which is synced and then renamed over it, so a failed copy (a full disk, a folder the
// user cannot write) leaves no half file and an existing target as it was. False on failure.
bool copyLauncher(const std::string& source, const std::string& target);

}  // namespace varnok::install
