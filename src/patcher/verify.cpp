#include "patcher/verify.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/ascii_case.h"
#include "base/files.h"
#include "base/unique_fd.h"

namespace varnok::patcher {
namespace {

constexpr std::size_t kReadChunk = 65536;

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool endsAfterSomething(std::string_view text, std::string_view ending) {
  return text.size() > ending.size() && text.substr(text.size() - ending.size()) == ending;
}

void markForDownload(ManifestEntry& entry, VerifyResult& result) {
  entry.needsDownload = true;
  result.needCount += 1;
  result.needBytes = addSizes(result.needBytes, entry.packedSize);
}

// CRC-32 of the whole file; a read error ends it early (the CRC then differs).
std::uint32_t crcOfFile(int fd, unsigned char* buffer) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::uint32_t crc = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer, kReadChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return crc;
    crc = crc32Update(crc, buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string localPath(const std::string& gameFolder, std::string_view listPath) {
  std::string path = gameFolder + "/";
  for (char c : listPath) path += c == '\\' ? '/' : c;
  return path;
}

std::string normalizePath(std::string_view path) {
  std::string out = base::lowerAscii(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool isPreserved(const ManifestEntry& entry) {
  std::string path = normalizePath(entry.path);
  return startsWith(path, "userdata/") || startsWith(path, "mark/") || startsWith(path, "lib/log/") ||
         endsAfterSomething(path, ".ini") || endsAfterSomething(path, ".cfg") || endsAfterSomething(path, ".txt");
}

bool existsLocally(const std::string& gameFolder, const ManifestEntry& entry) {
  return base::files::fileExists(localPath(gameFolder, entry.path));
}

std::string crc32Hex(std::uint32_t crc) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(8, '0');
  for (int i = 7; i >= 0; --i, crc >>= 4) out[static_cast<std::size_t>(i)] = kHex[crc & 0xF];
  return out;
}

std::uint32_t crc32Update(std::uint32_t crc, const void* data, std::size_t size) {
  // libdeflate's CRC-32 is the same function as zlib's, about twice as fast here (carry-less
  // multiplication where the processor has it).
  return libdeflate_crc32(crc, data, size);
}

bool verifyFiles(const PassContext& pass, std::vector<ManifestEntry>& list, VerifyResult& result) {
  PatchCounters& counters = *pass.counters;
  counters.fileIndex.store(0);
  counters.fileCount.store(static_cast<std::int32_t>(list.size()));
  result = VerifyResult{};
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kReadChunk]);

  for (std::size_t i = 0; i < list.size(); ++i) {
    if (pass.stopped()) return false;
    ManifestEntry& entry = list[i];
    if (pass.setCurrentFile) pass.setCurrentFile(entry.path);
    std::string path = localPath(pass.gameFolder, entry.path);
    if (!base::files::fileExists(path)) {
      markForDownload(entry, result);
    } else if (base::UniqueFd fd{pass.fileOps.openForReading(path)}; !fd.valid()) {
      entry.failed = true;
      entry.reason = "could not open for verification";
      result.openFailures += 1;
    } else {
      struct stat st {};
      bool sameLength = ::fstat(fd.get(), &st) == 0 && st.st_size == entry.size;
      // Files of another length are not read at all.
      if (!sameLength || crc32Hex(crcOfFile(fd.get(), buffer.get())) != entry.crc32) markForDownload(entry, result);
    }
    counters.fileIndex.store(static_cast<std::int32_t>(i + 1));
  }
  return true;
}

}  // namespace varnok::patcher
