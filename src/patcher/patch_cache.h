// Removing the packed ".gz" copies and ".delta" files that downloads leave in the game folder for
// resuming.
#pragma once

#include <optional>
#include <string>

namespace varnok::patcher {

class PatchSession;

// Removes every regular file under `gameFolder` (recursively) whose name ends in ".gz" or
// ".delta" (case matters: ".GZ" stays) and returns how many were removed. Folders that cannot be entered for
// lack of permission are skipped; any other error ends the walk. nullopt, with nothing removed,
// while a run of `session` is under way: the engine may be writing one of them.
std::optional<int> clearCache(const std::string& gameFolder, const PatchSession& session);

// The same walk without the session check.
int removePackedFiles(const std::string& gameFolder);

}  // namespace varnok::patcher
