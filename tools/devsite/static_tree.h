// Static files under a root folder, served without listings and without escapes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace varnok::devsite {

// The real path of the regular file that `relative` (a request path below the mount point,
// already percent-decoded once, with or without a leading "/") names under `root`. Nothing for
// an empty, "." or ".." segment, a NUL byte, a folder, a missing file, or a file whose real path
// (symbolic links resolved) lies outside the root.
std::optional<std::string> resolveInTree(const std::string& root, const std::string& relative);

struct ByteRange {
  std::int64_t first = 0;
  std::int64_t last = 0;  // inclusive
};

enum class RangeAnswer { Whole, Partial, Unsatisfiable };

// One "bytes=" range of a file of `size` bytes: "N-M", "N-" or "-SUFFIX". A header that is
// malformed or asks for several ranges is ignored (Whole); a range starting at or past the end
// cannot be met.
RangeAnswer parseRangeHeader(const std::string& value, std::int64_t size, ByteRange& range);

}  // namespace varnok::devsite
