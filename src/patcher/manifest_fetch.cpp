#include "patcher/manifest_fetch.h"

#include <algorithm>

#include "base/product.h"
#include "net/transfer.h"
#include "patcher/manifest_signature.h"

namespace varnok::patcher {

// The document and its detached signature, both downloaded and the signature checked.
bool fetchSigned(const std::string& textUrl, const std::string& sigUrl, const ManifestSource& source,
                 std::string& text) {
  std::string signature;
  // `text` is filled before the signature is checked, so after a false return it may hold
  // unverified bytes and must not be used.
  if (!net::downloadToMemory(textUrl, text, source.transfer)) return false;
  if (!net::downloadToMemory(sigUrl, signature, source.transfer)) return false;
  return verifyManifestSignature(text, signature, source.publicKeyPem);
}

std::string versionRoot(const std::string& patchRoot, std::int32_t version) {
  return patchRoot + "/" + std::to_string(version);
}

std::string baseRoot(const std::string& patchRoot, std::int32_t version) {
  return patchRoot + base::product::kBasePath + "/" + std::to_string(version);
}

bool fetchLatest(const std::string& root, VersionInfo& info, bool readBase, const ManifestSource& source) {
  std::string text;
  if (!fetchSigned(root + base::product::kLatestTxt, root + base::product::kLatestSig, source, text))
    return false;
  std::string error;  // format errors are not shown to the player: the fetch just fails
  return readVersionInfo(text, info, error, readBase);
}

bool fetchLatestForChannel(VersionInfo& info, std::string& chosenRoot, const ManifestSource& source) {
  VersionInfo stable;
  bool stableOk = fetchLatest(source.patchRoot, stable, true, source);
  if (!source.channelPath.empty()) {
    std::string channelRoot = source.patchRoot + source.channelPath;
    VersionInfo beta;
    bool betaOk = fetchLatest(channelRoot, beta, true, source);
    // A tie goes to the channel: with stable at 12, a beta at 12 is chosen and one at 11 is not,
    // unless the stable fetch failed.
    if (betaOk && (!stableOk || beta.gameVersion >= stable.gameVersion)) {
      info = beta;
      chosenRoot = channelRoot;
      return true;
    }
  }
  // Both outputs are written even when the stable fetch failed, so only the return value tells
  // whether `info` is usable.
  info = stable;
  chosenRoot = source.patchRoot;
  return stableOk;
}

std::vector<ManifestEntry> fetchFileList(const std::string& root, std::atomic<std::int64_t>* totalBytes,
                                         const ManifestSource& source) {
  std::string text;
  if (!fetchSigned(root + base::product::kChecksumsTxt, root + base::product::kChecksumsSig, source, text))
    return {};
  std::optional<FileList> list = parseFileList(text);
  if (!list || list->entries.empty()) return {};  // an empty list counts as a failure: nothing set
  if (totalBytes) totalBytes->store(list->totalSize);
  // The entries belong to the optional and are not a local of their own, so without std::move the
  // whole vector would be copied.
  return std::move(list->entries);
}

std::int64_t publishedGameBytes(const ManifestSource& source) {
  VersionInfo info;
  std::string chosenRoot;
  if (!fetchLatestForChannel(info, chosenRoot, source) || info.gameVersion <= 0) return 0;
  std::atomic<std::int64_t> current{0}, full{0};
  fetchFileList(versionRoot(source.patchRoot, info.gameVersion), &current, source);
  if (info.baseVersion > 0) fetchFileList(baseRoot(source.patchRoot, info.baseVersion), &full, source);
  return std::max(current.load(), full.load());
}

}  // namespace varnok::patcher
