// The name an install folder is registered under: "Varnok_" and a hash of the folder, so that
// the same folder always gets the same record and two folders get two.
#pragma once

#include <string>

namespace varnok::install {

// The folder as a full path ('.' and '..' resolved lexically against the working folder, links
// not followed), with trailing '/' removed while it is longer than "/".
std::string normalizeInstallFolder(const std::string& folder);

// "Varnok_" + the 32-bit FNV-1a hash, as 8 upper-case hex digits, of the normalised folder's
// UTF-16 code units, exactly as they are.
std::string installKeyName(const std::string& folder);

}  // namespace varnok::install
