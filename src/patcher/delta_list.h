// The signed delta list ("deltas.txt") of a version: for files that changed since an earlier
// version, a binary delta (zstd, the earlier file as its prefix) that turns the earlier file into
// this version's. A launcher that finds no list, or one that does not verify, fetches whole
// files as before; the file list stays the one source of what the folder must hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "patcher/manifest_fetch.h"

namespace varnok::patcher {

inline constexpr char kDeltasTxt[] = "/deltas.txt";
inline constexpr char kDeltasSig[] = "/deltas.sig";

// Deltas are made and applied only for files up to this size, old and new: applying one holds
// the old file and the decoder's window (up to the new file's size) in memory.
inline constexpr std::int64_t kMaxDeltaFileBytes = 256 << 20;
// The largest window a delta may ask of the decoder: one that spans the largest base (the
// publisher sizes it as the next power of two above the larger of the two files).
inline constexpr int kMaxDeltaWindowLog = 29;

struct DeltaEntry {
  std::string path;          // as in the file list
  std::string baseSha256;    // of the earlier version's file, unpacked
  std::int64_t deltaSize = 0;
  std::string deltaSha256;   // of the delta file as served
  std::int64_t resultSize = 0;
  std::string resultSha256;  // of this version's file, unpacked
};

// One line per delta, six pieces between tabs: path, base SHA-256, delta size, delta SHA-256,
// result size, result SHA-256 (further pieces are ignored). Unlike the file list nothing is
// skipped: a line that is not exactly right, an unsafe path, a size out of range or a path named
// twice refuses the whole list (nullopt), and the launcher then uses no delta at all.
std::optional<std::vector<DeltaEntry>> parseDeltaList(std::string_view text);

// root + "/deltas.txt" and its signature, verified and parsed; empty when the version has none or
// anything fails.
std::vector<DeltaEntry> fetchDeltaList(const std::string& root, const ManifestSource& source);

// root + "/deltas/" + the list path (percent-encoded) + ".zst".
std::string deltaFileUrl(const std::string& root, const std::string& listPath);

// The list line of one delta, as the publisher writes it.
std::string deltaListLine(const DeltaEntry& entry);

}  // namespace varnok::patcher
