// Swapping a freshly unpacked file into place, also when the old one is held by a running game
// client: the plain rename first, else the old file is moved aside under a free ".old" name.
#pragma once

#include <string>

#include "patcher/file_ops.h"

namespace varnok::patcher {

inline constexpr int kSetAsideNames = 20;

// target + ".old" for index 0, target + ".old" + index for 1 ... 19.
std::string setAsideName(const std::string& target, int index);

// Moves `newName` onto `target`, both names in the open folder `folder`. First every set-aside
// name of the target is removed (errors ignored: a name still held stays). When the plain rename
// fails, the target is renamed to the first free set-aside name (never replacing one) and the
// new file moved in; the set-aside copy is removed when possible. On failure `newName` is
// deleted, `error` holds the errno that decided it, and the target is where it was. `newName`
// must already be on disk (fsynced); the caller syncs the folder.
bool replaceFile(int folder, const std::string& newName, const std::string& target, int& error,
                 const FileOps& ops = realFileOps());

}  // namespace varnok::patcher
