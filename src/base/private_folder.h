// Folders only their user may enter: the launcher's data folder holds the sealed sign-in, the
// web view's cookies and the settings.
#pragma once

#include <string>

namespace varnok::base::files {

// Creates each missing level of `folder` with mode 0700 (as the XDG base directory rules ask of
// a missing data home) and takes group and other access off the last level when it is the
// user's own folder. False when the folder is not there afterwards.
bool ensurePrivateFolder(const std::string& folder);

// Takes group and other access off every folder and file below `folder`, the folder included.
// Symbolic links are neither followed nor changed; entries owned by someone else are left.
void makeTreePrivate(const std::string& folder);

}  // namespace varnok::base::files
