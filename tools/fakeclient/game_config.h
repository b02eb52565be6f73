// The game's own reading and rewriting of "UserData/kaldor.cfg".
// The file's key section runs from the top to the first blank line; everything after it is
// kept byte for byte. The game writes its known keys in its own order and layout (key, tabs,
// value), followed by the key-section lines it does not know, as they were.
#pragma once

#include <cstddef>
#include <string>

namespace fakeclient {

// The game does not read longer files.
inline constexpr std::size_t kGameConfigMaxBytes = 262144;

// The text the game writes back for a file it read as `text`: the same keys and values.
std::string rewriteGameConfig(const std::string& text);

}  // namespace fakeclient
