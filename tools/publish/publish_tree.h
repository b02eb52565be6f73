// Builds the static tree that the web server serves at "/autopatcher": version folders and the
// full-install set with their signed file lists, the signed version documents of the channels,
// the launcher executable and the signed news. Every file is written atomically, and a version
// folder appears whole or not at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "signing_key.h"

namespace varnok::publish {

struct FileSetSummary {
  int files = 0;
  std::int64_t bytes = 0;
  std::int64_t packedBytes = 0;
  int deltas = 0;                  // files with a delta from the earlier version
  std::int64_t deltaBytes = 0;     // the deltas' bytes
  std::int64_t deltaPackedBytes = 0;  // the packed bytes of the same files
};

// Packs every file under `gameFolder` into `targetDir`/files/PATH.gz and writes
// `targetDir`/checksums.txt and checksums.sig. Refuses when `targetDir` exists (a published
// folder is never changed), when the folder holds no file, or when a name or size could not be
// listed safely.
//
// With `deltaFromDir` (an earlier version's published folder, its list signed by the same key),
// every file that changed since that version also gets a delta, `targetDir`/deltas/PATH.zst,
// listed in the signed `targetDir`/deltas.txt: files of either version larger than
// patcher::kMaxDeltaFileBytes, new files, and files whose delta is not smaller than their packed
// copy get none (no list at all when no file has one).
bool publishFileSet(const SigningKey& key, const std::string& gameFolder, const std::string& targetDir,
                    FileSetSummary& summary, std::string& error, const std::string& deltaFromDir = {});

// `tree`/N, `tree`/base/B.
std::string versionFolder(const std::string& tree, std::int32_t version);
std::string baseFolder(const std::string& tree, std::int32_t version);

struct LatestOptions {
  std::int32_t gameVersion = 0;
  std::optional<std::int32_t> baseVersion;
  std::string launcherFile;          // empty: no launcher is offered
  std::int32_t launcherVersion = 0;  // with launcherFile
  bool beta = false;                 // under channels/beta instead of the tree's root
};

// Writes latest.txt and latest.sig (and latest_kaldor.exe with a launcher) in the channel's
// root. The game version (and the base version, when given) must already be published.
// Returns the document written in `text`.
bool publishLatest(const SigningKey& key, const std::string& tree, const LatestOptions& options,
                   std::string& text, std::string& error);

// Copies the news text to news.txt and signs it as news.sig. The text must be UTF-8 and hold
// at least one complete item (four non-empty lines).
bool publishNews(const SigningKey& key, const std::string& tree, const std::string& newsFile,
                 std::string& error);

}  // namespace varnok::publish
