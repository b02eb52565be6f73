#include "patcher/delta_list.h"

#include <set>

#include "base/url_path.h"
#include "patcher/file_list.h"
#include "patcher/verify.h"

namespace varnok::patcher {
namespace {

bool isSha256Hex(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// 1 ... kMaxDeltaFileBytes in decimal digits, nothing else.
std::optional<std::int64_t> deltaSize(std::string_view text) {
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::int64_t value = std::stoll(std::string(text));
  if (value < 1 || value > kMaxDeltaFileBytes) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::vector<DeltaEntry>> parseDeltaList(std::string_view text) {
  std::vector<DeltaEntry> entries;
  std::set<std::string> paths;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    std::vector<std::string_view> pieces = splitAtTabs(line);
    if (pieces.size() < 6 || !isSafeManifestPath(pieces[0])) return std::nullopt;
    std::optional<std::int64_t> delta = deltaSize(pieces[2]);
    std::optional<std::int64_t> result = deltaSize(pieces[4]);
    if (!delta || !result || !isSha256Hex(pieces[1]) || !isSha256Hex(pieces[3]) || !isSha256Hex(pieces[5]))
      return std::nullopt;
    DeltaEntry entry{std::string(pieces[0]), std::string(pieces[1]), *delta, std::string(pieces[3]), *result,
                     std::string(pieces[5])};
    if (!paths.insert(normalizePath(entry.path)).second) return std::nullopt;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<DeltaEntry> fetchDeltaList(const std::string& root, const ManifestSource& source) {
  std::string text;
  if (!fetchSigned(root + kDeltasTxt, root + kDeltasSig, source, text)) return {};
  return parseDeltaList(text).value_or(std::vector<DeltaEntry>{});
}

std::string deltaFileUrl(const std::string& root, const std::string& listPath) {
  return root + "/deltas/" + base::encodeUrlPath(listPath) + ".zst";
}

std::string deltaListLine(const DeltaEntry& entry) {
  return entry.path + "\t" + entry.baseSha256 + "\t" + std::to_string(entry.deltaSize) + "\t" + entry.deltaSha256 +
         "\t" + std::to_string(entry.resultSize) + "\t" + entry.resultSha256 + "\n";
}

}  // namespace varnok::patcher
