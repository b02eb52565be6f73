// Making the binary delta that turns a file of an earlier version into this version's: zstd at
// level 19 with the earlier file as the frame's prefix and long-distance matching over a window
// that spans both, the same format as `zstd --patch-from`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace varnok::publish {

inline constexpr int kDeltaLevel = 19;

// The delta, or nullopt with `error`. Both files are held in memory (at most
// patcher::kMaxDeltaFileBytes each; the caller checks).
std::optional<std::string> makeDelta(const std::string& base, const std::string& target, std::string& error);

// The unpacked bytes of a packed ".gz" file of the tree, at most `maxSize` of them; nullopt when
// it cannot be read, is damaged or longer.
std::optional<std::string> readPackedFile(const std::string& path, std::int64_t maxSize);

}  // namespace varnok::publish
