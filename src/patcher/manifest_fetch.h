// Fetches of the signed patch documents: the version document of a root, the stable / beta
// channel choice and the file list of a version or base folder. Nothing is cached on disk.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/process_values.h"
#include "base/product.h"
#include "net/transfer.h"
#include "patcher/file_list.h"
#include "patcher/version_document.h"

namespace varnok::patcher {

// Where the documents come from and who signs them. The launcher uses the defaults (read when
// the value is made); a headless tool may point them at another tree and key.
struct ManifestSource {
  std::string patchRoot = base::product::patchRoot();  // version and base folders always live here
  std::string publicKeyPem = base::product::kManifestPublicKeyPem;
  std::string channelPath = varnok::base::channelPath();  // "/channels/beta" or empty
  net::TransferOptions transfer;  // the fetching run's cancel token and timings
};

// A document and its detached signature, both downloaded and the signature checked under the
// source's key. False on any failure.
bool fetchSigned(const std::string& textUrl, const std::string& sigUrl, const ManifestSource& source,
                 std::string& text);

// root + "/" + version and root + "/base/" + version.
std::string versionRoot(const std::string& patchRoot, std::int32_t version);
std::string baseRoot(const std::string& patchRoot, std::int32_t version);

// root + "/latest.txt" and its signature, verified and parsed. False on a download, signature or
// format failure. A document without a usable game version still succeeds (gameVersion 0).
// `baseVersion` is only written when `readBase` is set.
bool fetchLatest(const std::string& root, VersionInfo& info, bool readBase = true,
                 const ManifestSource& source = {});

// Stable from the patch root; with a channel also the channel's document, which wins when it
// was fetched and either stable failed or its gameVersion is not lower.
bool fetchLatestForChannel(VersionInfo& info, std::string& chosenRoot, const ManifestSource& source = {});

// root + "/checksums.txt" and its signature, verified and parsed; empty on any failure or when
// the list has no valid line. On success `totalBytes` (when given) is set to the sum of sizes.
std::vector<ManifestEntry> fetchFileList(const std::string& root, std::atomic<std::int64_t>* totalBytes,
                                         const ManifestSource& source = {});

// What the published game takes once installed and updated to the current version: the larger
// of the sizes of the full-install set and of the current version's files, as their signed
// lists give them. 0 when the version document or both lists cannot be had.
std::int64_t publishedGameBytes(const ManifestSource& source = {});

}  // namespace varnok::patcher
