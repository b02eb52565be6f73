#include "publish_tree.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <map>
#include <set>
#include <vector>

#include "base/files.h"
#include "base/product.h"
#include "delta_file.h"
#include "packed_file.h"
#include "patcher/delta_list.h"
#include "patcher/file_list.h"
#include "patcher/manifest_signature.h"
#include "patcher/verify.h"
#include "patcher/version_document.h"

namespace fs = std::filesystem;

namespace varnok::publish {
namespace {

// The version document's launcher_size is read as a 32-bit number.
constexpr std::int64_t kLargestLauncherSize = 2147483647;

struct GameFile {
  std::string relative;  // "/" separators, as it goes into the list
  std::string full;
};

// Why a relative name cannot go into a file list, or empty when it can.
std::string unlistableReason(const std::string& relative) {
  if (relative.find('\\') != std::string::npos) return "a back slash would read as a folder separator";
  if (!patcher::isSafeManifestPath(relative))
    return "tabs, line breaks, control bytes, ':' and '..' cannot stand in a file list";
  return {};
}

// Fills `found` with the files below the folder, sorted by relative name; use it only when the
// result is true. Folders are not recorded themselves, so an empty one leaves no trace in the
// list.
bool collectGameFiles(const std::string& gameFolder, std::vector<GameFile>& found, std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(gameFolder, ec)) {
    error = gameFolder + " is not a folder";
    return false;
  }
  const fs::path root(gameFolder);
  // The error_code overloads report through ec instead of throwing. A failed increment also moves
  // the iterator to the end, so the loop stops and the check after it reports the failure.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::string relative = entry.path().lexically_relative(root).generic_string();
    // The iterator does not descend into linked folders by default, so without this refusal their
    // files would be missing from the set with no message. A link to a regular file is accepted,
    // and the content it points to is packed.
    if (entry.is_symlink(ec) && entry.is_directory(ec)) {
      error = "game folder entry " + relative +
              " is a link to a folder, which is not followed; copy the folder instead";
      return false;
    }
    if (entry.is_directory(ec)) continue;
    // This test follows links, so a link whose target is missing is refused here, as are sockets
    // and pipes.
    if (!entry.is_regular_file(ec)) {
      error = "game folder entry " + relative + " is not a regular file";
      return false;
    }
    std::string reason = unlistableReason(relative);
    if (!reason.empty()) {
      error = "game file name \"" + relative + "\" cannot be published: " + reason;
      return false;
    }
    found.push_back({relative, entry.path().string()});
  }
  if (ec) {
    error = "cannot list " + gameFolder + " (" + ec.message() + ")";
    return false;
  }
  if (found.empty()) {
    error = gameFolder + " holds no file; an empty list would read as a failed download";
    return false;
  }
  // Directory iteration has no defined order; sorting gives the same files the same list order on
  // each run. The comparison is by character code, so "B.dat" comes before "a.dat".
  std::sort(found.begin(), found.end(),
            [](const GameFile& a, const GameFile& b) { return a.relative < b.relative; });
  return true;
}

// The ".sig" beside a ".txt": same name with the other extension.
std::string signaturePathOf(const std::string& documentPath) {
  // Cuts exactly four characters, so the path must end in an extension of that length:
  // "t/7/checksums.txt" becomes "t/7/checksums.sig".
  return documentPath.substr(0, documentPath.size() - 4) + ".sig";
}

// Signs `text`, checks the signature as the launcher will, and writes the document and its
// signature, each atomically.
bool writeSignedDocument(const SigningKey& key, const std::string& documentPath, const std::string& text,
                         std::string& error) {
  // An empty signature is how sign() reports failure. Verifying with the public half of the same
  // key stops a signature the launcher's check would refuse before either file is touched.
  std::string signature = key.sign(text);
  if (signature.empty() || !patcher::verifyManifestSignature(text, signature, key.publicKeyPem())) {
    error = "could not sign " + documentPath;
    return false;
  }
  if (!base::files::writeFileAtomic(documentPath, text) ||
      !base::files::writeFileAtomic(signaturePathOf(documentPath), signature)) {
    error = "cannot write " + documentPath + " and its signature";
    return false;
  }
  return true;
}

// Fields are separated by tabs and nothing is escaped, so the path must have passed
// unlistableReason() first. A 10-byte a.dat packed to 30 bytes gives "a.dat", "10", "30", the
// CRC-32 and the SHA-256.
std::string listLine(const std::string& path, const PackedFile& packed) {
  return path + "\t" + std::to_string(packed.size) + "\t" + std::to_string(packed.packedSize) + "\t" +
         packed.crc32 + "\t" + packed.sha256 + "\n";
}

// The list reads back, through the launcher's parser, as exactly what was packed.
bool listReadsBack(const std::string& text, const std::vector<GameFile>& gameFiles,
                   const std::vector<PackedFile>& packed) {
  std::optional<patcher::FileList> parsed = patcher::parseFileList(text);
  // Comparing the counts first keeps entries[i] in range below. Entries are matched by position,
  // so the list must have been built in the order of gameFiles, with `packed` running parallel to
  // it.
  if (!parsed || parsed->entries.size() != gameFiles.size()) return false;
  for (size_t i = 0; i < gameFiles.size(); ++i) {
    const patcher::ManifestEntry& entry = parsed->entries[i];
    if (entry.path != gameFiles[i].relative || entry.size != packed[i].size ||
        entry.packedSize != packed[i].packedSize)
      return false;
  }
  return true;
}

bool isPositiveVersion(std::int32_t version) { return version > 0; }

// The earlier version a set's deltas start from: its verified file list by path.
bool readDeltaBase(const SigningKey& key, const std::string& folder,
                   std::map<std::string, patcher::ManifestEntry>& entries, std::string& error) {
  std::optional<std::string> text = base::files::readFile(folder + base::product::kChecksumsTxt);
  std::optional<std::string> signature = base::files::readFile(folder + base::product::kChecksumsSig);
  if (!text || !signature) {
    error = folder + " holds no published file list to make deltas from";
    return false;
  }
  std::optional<patcher::FileList> list = patcher::parseFileList(*text);
  if (!patcher::verifyManifestSignature(*text, *signature, key.publicKeyPem()) || !list) {
    error = "the file list of " + folder + " is not signed by this key";
    return false;
  }
  for (patcher::ManifestEntry& entry : list->entries) entries.emplace(entry.path, std::move(entry));
  return true;
}

// The delta of one changed file from its earlier version, or nothing when the file gets none.
// False only on an error that stops the publishing.
bool deltaOf(const std::string& baseFolder, const patcher::ManifestEntry& earlier, const GameFile& file,
             const PackedFile& packed, std::optional<std::string>& delta, patcher::DeltaEntry& entry,
             std::string& error) {
  delta.reset();
  if (earlier.size == packed.size && earlier.crc32 == packed.crc32) return true;  // unchanged
  if (earlier.size < 1 || packed.size < 1 || earlier.size > patcher::kMaxDeltaFileBytes ||
      packed.size > patcher::kMaxDeltaFileBytes)
    return true;
  std::string basePath = baseFolder + "/files/" + earlier.path + ".gz";
  std::optional<std::string> base = readPackedFile(basePath, earlier.size);
  if (!base || static_cast<std::int64_t>(base->size()) != earlier.size ||
      patcher::crc32Hex(patcher::crc32Update(0, base->data(), base->size())) != earlier.crc32) {
    error = basePath + " does not unpack to the file its list names";
    return false;
  }
  std::optional<std::string> target = base::files::readFile(file.full);
  if (!target || static_cast<std::int64_t>(target->size()) != packed.size) {
    error = "cannot read " + file.full + " again, or it changed while it was published";
    return false;
  }
  std::optional<std::string> made = makeDelta(*base, *target, error);
  if (!made) return false;
  if (static_cast<std::int64_t>(made->size()) >= packed.packedSize) return true;  // the packed copy is as small
  entry = patcher::DeltaEntry{file.relative, sha256Hex(*base), static_cast<std::int64_t>(made->size()),
                              sha256Hex(*made), packed.size, sha256Hex(*target)};
  delta = std::move(made);
  return true;
}

// The launcher serialises the news lines as JSON, which fails on bytes that are not UTF-8; the
// same library decides here.
bool isUtf8(const std::string& text) {
  // dump() in its default strict mode throws type_error on invalid UTF-8; the resulting text is
  // not needed, only whether it could be made.
  try {
    (void)nlohmann::json(text).dump();
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

}  // namespace

std::string versionFolder(const std::string& tree, std::int32_t version) {
  return tree + "/" + std::to_string(version);
}

// No slash is added after `tree`, so kBasePath has to bring its own.
std::string baseFolder(const std::string& tree, std::int32_t version) {
  return tree + base::product::kBasePath + "/" + std::to_string(version);
}

bool publishFileSet(const SigningKey& key, const std::string& gameFolder, const std::string& targetDir,
                    FileSetSummary& summary, std::string& error, const std::string& deltaFromDir) {
  summary = FileSetSummary{};
  std::error_code ec;
  if (fs::exists(fs::symlink_status(targetDir, ec))) {
    error = targetDir + " is already published; a published folder is never changed";
    return false;
  }
  // Listed completely before anything is written, so a tree inside the game folder is not packed.
  std::vector<GameFile> gameFiles;
  if (!collectGameFiles(gameFolder, gameFiles, error)) return false;
  std::map<std::string, patcher::ManifestEntry> earlier;
  if (!deltaFromDir.empty() && !readDeltaBase(key, deltaFromDir, earlier, error)) return false;

  const std::string parent = base::files::parentOf(targetDir);
  fs::create_directories(parent, ec);
  std::string staging = parent + "/." + fs::path(targetDir).filename().string() + ".partial-XXXXXX";
  if (ec || !::mkdtemp(staging.data()) || ::chmod(staging.c_str(), 0755) != 0) {
    error = "cannot create a folder beside " + targetDir;
    return false;
  }
  auto abandon = [&staging] {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return false;
  };

  std::set<std::string> folders{staging};
  std::string list;
  std::string deltaList;
  std::vector<PackedFile> packedFiles;
  auto addFolders = [&](const std::string& path) {
    for (std::string folder = base::files::parentOf(path); folder.size() > staging.size();
         folder = base::files::parentOf(folder))
      folders.insert(folder);
  };
  for (const GameFile& file : gameFiles) {
    std::string packedPath = staging + "/files/" + file.relative + ".gz";
    if (!base::files::ensureFolders(packedPath)) {
      error = "cannot create the folder of " + packedPath;
      return abandon();
    }
    addFolders(packedPath);
    PackedFile packed;
    if (!packFile(file.full, packedPath, packed, error)) return abandon();
    auto before = earlier.find(file.relative);
    if (before != earlier.end()) {
      std::optional<std::string> delta;
      patcher::DeltaEntry entry;
      if (!deltaOf(deltaFromDir, before->second, file, packed, delta, entry, error)) return abandon();
      std::string deltaPath = staging + "/deltas/" + file.relative + ".zst";
      if (delta && !(base::files::ensureFolders(deltaPath) && base::files::writeFileAtomic(deltaPath, *delta))) {
        error = "cannot write " + deltaPath;
        return abandon();
      }
      if (delta) {
        addFolders(deltaPath);
        deltaList += patcher::deltaListLine(entry);
        ++summary.deltas;
        summary.deltaBytes += entry.deltaSize;
        summary.deltaPackedBytes += packed.packedSize;
      }
    }
    list += listLine(file.relative, packed);
    packedFiles.push_back(packed);
    ++summary.files;
    summary.bytes += packed.size;
    summary.packedBytes += packed.packedSize;
  }
  if (!listReadsBack(list, gameFiles, packedFiles)) {
    error = "the file list does not read back as written";
    return abandon();
  }
  if (!writeSignedDocument(key, staging + base::product::kChecksumsTxt, list, error)) return abandon();
  if (!deltaList.empty()) {
    std::optional<std::vector<patcher::DeltaEntry>> parsed = patcher::parseDeltaList(deltaList);
    if (!parsed || static_cast<int>(parsed->size()) != summary.deltas) {
      error = "the delta list does not read back as written";
      return abandon();
    }
    if (!writeSignedDocument(key, staging + patcher::kDeltasTxt, deltaList, error)) return abandon();
  }
  for (const std::string& folder : folders) base::files::syncFolder(folder);

  // No-replace rename: a folder published meanwhile by someone else is left as it is.
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, targetDir.c_str(), RENAME_NOREPLACE) != 0) {
    int code = errno;
    error = code == EEXIST || code == ENOTEMPTY
                ? targetDir + " is already published; a published folder is never changed"
                : "cannot move the new folder to " + targetDir + " (system error " + std::to_string(code) +
                      ": " + std::strerror(code) + ")";
    return abandon();
  }
  base::files::syncFolder(parent);
  return true;
}

bool publishLatest(const SigningKey& key, const std::string& tree, const LatestOptions& options,
                   std::string& text, std::string& error) {
  // The file list serves as the mark of a published version: it is signed in staging, and the
  // folder gets its final name only after that.
  if (!isPositiveVersion(options.gameVersion) ||
      !base::files::fileExists(versionFolder(tree, options.gameVersion) + base::product::kChecksumsTxt)) {
    error = "game version " + std::to_string(options.gameVersion) + " is not published in " + tree;
    return false;
  }
  if (options.baseVersion &&
      (!isPositiveVersion(*options.baseVersion) ||
       !base::files::fileExists(baseFolder(tree, *options.baseVersion) + base::product::kChecksumsTxt))) {
    error = "base version " + std::to_string(*options.baseVersion) + " is not published in " + tree;
    return false;
  }
  // Only the document and the launcher executable depend on the channel. Version and base folders
  // are looked up under `tree` for both, so a beta document for version 7 still needs `tree`/7.
  const std::string root = options.beta ? tree + "/channels/beta" : tree;

  text = "game_version=" + std::to_string(options.gameVersion) + "\n";
  if (options.baseVersion) text += "base_version=" + std::to_string(*options.baseVersion) + "\n";
  if (options.launcherFile.empty()) {
    // With no launcher file the document carries this tool's own build constant and leaves out the
    // checksum and size lines.
    text += "launcher_version=" + std::to_string(base::product::kLauncherBuild) + "\n";
  } else {
    std::optional<std::string> launcher = base::files::readFile(options.launcherFile);
    if (!launcher || launcher->empty()) {
      error = "cannot read the launcher " + options.launcherFile;
      return false;
    }
    if (static_cast<std::int64_t>(launcher->size()) > kLargestLauncherSize) {
      error = options.launcherFile + " is larger than 2,147,483,647 bytes";
      return false;
    }
    text += "launcher_version=" + std::to_string(options.launcherVersion) + "\n";
    // Checksum, size and the published copy all come from the one buffer read above, so they agree
    // even if the source file changes meanwhile.
    text += "launcher_checksum=" + sha256Hex(*launcher) + "\n";
    text += "launcher_size=" + std::to_string(launcher->size()) + "\n";
    // The executable goes first, so that no document ever offers a file that is not there.
    if (!base::files::writeFileAtomic(root + base::product::kLatestLauncherExe, *launcher)) {
      error = "cannot write " + root + base::product::kLatestLauncherExe;
      return false;
    }
  }

  patcher::VersionInfo info;
  std::string parseError;
  // Reading the text back before signing means a document the parser refuses is never signed or
  // written.
  if (!patcher::readVersionInfo(text, info, parseError) || info.gameVersion != options.gameVersion) {
    error = "the version document does not read back as written";
    return false;
  }
  return writeSignedDocument(key, root + base::product::kLatestTxt, text, error);
}

bool publishNews(const SigningKey& key, const std::string& tree, const std::string& newsFile,
                 std::string& error) {
  std::optional<std::string> text = base::files::readFile(newsFile);
  if (!text || text->empty()) {
    error = "cannot read " + newsFile + " or it is empty";
    return false;
  }
  if (!isUtf8(*text)) {
    error = newsFile + " is not UTF-8 text";
    return false;
  }
  int nonEmptyLines = 0;
  for (size_t start = 0; start < text->size();) {
    size_t end = text->find('\n', start);
    // A last line without a line break ends at the end of the text; `start` then moves past the
    // size and the loop stops.
    if (end == std::string::npos) end = text->size();
    std::string_view line(text->data() + start, end - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Trailing carriage returns are gone by now, so a blank Windows line counts as empty:
    // "A\r\n\r\nB" has two non-empty lines. A line of spaces does count.
    if (!line.empty()) ++nonEmptyLines;
    start = end + 1;
  }
  if (nonEmptyLines < 4) {
    error = newsFile +
            " holds no complete news item (four non-empty lines: title, two lines the launcher skips, address)";
    return false;
  }
  return writeSignedDocument(key, tree + base::product::kNewsTxt, *text, error);
}

}  // namespace varnok::publish
