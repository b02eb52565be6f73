// The signed file list ("checksums.txt") as the patch session reads it once its signature
// verified (the target calls the parser directly): every entry it keeps is a path inside the
// game folder, and its download address carries that path and nothing more.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "patcher/download_engine.h"
#include "patcher/file_list.h"
#include "patcher/verify.h"

namespace {

// The path part of a packed file's address, percent-decoded.
std::string decoded(std::string_view encoded) {
  std::string out;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      out += encoded[i];
      continue;
    }
    FUZZ_CHECK(i + 2 < encoded.size());
    out += static_cast<char>(std::stoi(std::string(encoded.substr(i + 1, 2)), nullptr, 16));
    i += 2;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<varnok::patcher::FileList> list = varnok::patcher::parseFileList(text);
  if (!list) return 0;

  const std::string game = "/home/player/Games/Varnok";
  const std::string root = "https://varnok.example/autopatcher/102";
  std::int64_t total = 0;
  for (const varnok::patcher::ManifestEntry& entry : list->entries) {
    FUZZ_CHECK(varnok::patcher::isSafeManifestPath(entry.path));
    // Inside the game folder, whatever its separators and dots.
    const std::string local = varnok::patcher::localPath(game, entry.path);
    const std::string normal = std::filesystem::path(local).lexically_normal().string();
    FUZZ_CHECK(normal.rfind(game + "/", 0) == 0);
    FUZZ_CHECK(entry.sha256.size() <= 64 && entry.crc32.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos);
    FUZZ_CHECK(!entry.needsDownload && !entry.failed);

    const std::string url = varnok::patcher::packedFileUrl(root, entry.path);
    const std::string prefix = root + "/files/";
    FUZZ_CHECK(url.rfind(prefix, 0) == 0 && url.size() >= prefix.size() + 3 && url.ends_with(".gz"));
    const std::string_view part = std::string_view(url).substr(prefix.size(), url.size() - prefix.size() - 3);
    for (unsigned char c : part) FUZZ_CHECK(c > 0x20 && c < 0x7F && c != '#' && c != '?');
    FUZZ_CHECK(decoded(part) == entry.path);
    total = varnok::patcher::addSizes(total, entry.size);
  }
  FUZZ_CHECK(total == list->totalSize);
  return 0;
}
