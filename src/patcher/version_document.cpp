#include "patcher/version_document.h"

#include <set>
#include <vector>

namespace varnok::patcher {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view trimBlanks(std::string_view text) {
  auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// One section of the document tree; the root is the unnamed level before any header.
struct Section {
  std::map<std::string, size_t> children;  // name -> index into the section table
  std::set<std::string> keys;
};

std::string lineError(const char* reason, size_t lineNumber) {
  return std::string(reason) + " on line #" + std::to_string(lineNumber);
}

// The number rule over the range -(largest + 1) .. largest; 0 outside it or without digits.
std::int64_t readDecimal(std::string_view text, std::uint64_t largest) {
  size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  const std::uint64_t limit = negative ? largest + 1 : largest;
  std::uint64_t value = 0;
  bool anyDigit = false;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    anyDigit = true;
    const unsigned digit = static_cast<unsigned>(text[pos] - '0');
    if (value > (limit - digit) / 10) return 0;  // checked before the accumulator could overflow
    value = value * 10 + digit;
  }
  if (!anyDigit) return 0;
  // Unsigned to signed wraps by definition, so the magnitude of INT64_MIN comes out right.
  return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

}  // namespace

std::int32_t readManifestNumber(std::string_view text) {
  return static_cast<std::int32_t>(readDecimal(text, INT32_MAX));
}

std::int64_t readManifestSize(std::string_view text) { return readDecimal(text, INT64_MAX); }

bool parseVersionDocument(std::string_view text, DocumentKeys& topLevel, std::string& error) {
  topLevel.clear();
  error.clear();
  std::vector<Section> sections(1);
  std::vector<size_t> open{0};  // path from the root to the current section
  size_t lineNumber = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;

    // A comment only when the marker is the very first byte: an indented "#" is a normal line.
    if (!raw.empty() && (raw[0] == '#' || raw[0] == ';')) continue;
    std::string_view line = trimBlanks(raw);
    if (line.empty()) continue;

    if (line[0] == '[') {
      size_t depth = line.find_first_not_of('[');
      if (depth == std::string_view::npos) depth = line.size();
      if (depth > open.size()) {  // open.size() - 1 is the current depth
        error = lineError("section with wrong depth", lineNumber);
        return false;
      }
      // The name drops as many bytes at the end as there are "[" in front ("[[a]]" is "a").
      std::string name(line.size() > 2 * depth ? line.substr(depth, line.size() - 2 * depth) : "");
      open.resize(depth);
      Section& parent = sections[open.back()];
      if (parent.children.count(name)) {
        error = lineError("duplicate section name on the same level", lineNumber);
        return false;
      }
      size_t index = sections.size();
      parent.children.emplace(std::move(name), index);
      sections.emplace_back();
      open.push_back(index);
      continue;
    }

    size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      error = lineError("no '=' found", lineNumber);
      return false;
    }
    std::string key(trimBlanks(line.substr(0, equals)));
    std::string_view value = trimBlanks(line.substr(equals + 1));
    // The cut after a comment marker is not trimmed again: "abc #x" keeps "abc ".
    size_t cut = value.find('#');
    if (cut == std::string_view::npos) cut = value.find(';');
    if (cut != std::string_view::npos) value = value.substr(0, cut);

    Section& current = sections[open.back()];
    if (!current.keys.insert(key).second) {
      error = lineError("duplicated key found", lineNumber);
      return false;
    }
    if (open.size() == 1) topLevel.emplace(std::move(key), std::string(value));
  }
  return true;
}

bool readVersionInfo(std::string_view text, VersionInfo& info, std::string& error, bool readBase) {
  DocumentKeys keys;
  if (!parseVersionDocument(text, keys, error)) return false;
  auto valueOf = [&keys](const char* key) -> std::string {
    auto it = keys.find(key);
    return it == keys.end() ? std::string() : it->second;
  };
  info.gameVersion = readManifestNumber(valueOf("game_version"));
  info.launcherVersion = readManifestNumber(valueOf("launcher_version"));
  info.launcherChecksum = valueOf("launcher_checksum");
  info.launcherSize = readManifestNumber(valueOf("launcher_size"));
  if (readBase) info.baseVersion = readManifestNumber(valueOf("base_version"));
  return true;
}

}  // namespace varnok::patcher
