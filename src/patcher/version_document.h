// The signed version document ("latest.txt"): which game version is current, where the
// full-install set lives and which launcher build is current. Line-oriented key = value text
// with optional nested sections; only the keys before the first section header are used.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace varnok::patcher {

struct VersionInfo {
  std::int32_t gameVersion = 0;      // 0 or less: the document is unusable
  std::int32_t launcherVersion = 0;  // build number (this launcher is 279)
  std::string launcherChecksum;      // SHA-256 of the launcher executable, as written
  std::int64_t launcherSize = 0;     // bytes, read as 32-bit; for the progress bar only
  std::int32_t baseVersion = 0;      // version whose base folder holds the full-install set
};

// The number rule of every numeric field of the patch documents and of the installed version
// file: leading white space, an optional sign, decimal digits up to the first other character.
// No digits, or a value outside the signed 32-bit range, reads as 0.
std::int32_t readManifestNumber(std::string_view text);

// The same rule over the signed 64-bit range, for the file sizes of a file list (game packs of
// several GiB are common).
std::int64_t readManifestSize(std::string_view text);

// Top-level keys (those before the first section header) and their values.
using DocumentKeys = std::map<std::string, std::string>;

// Parses the document. On a format error returns false and sets `error` to the reason followed
// by " on line #" and the line number (first line is 1).
bool parseVersionDocument(std::string_view text, DocumentKeys& topLevel, std::string& error);

// Parses and reads the fields. A missing key reads as empty text (a number as 0). `baseVersion`
// is only written when `readBase` is set. False (with `error`) on a format error.
bool readVersionInfo(std::string_view text, VersionInfo& info, std::string& error, bool readBase = true);

}  // namespace varnok::patcher
