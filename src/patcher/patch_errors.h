// Why a patch run ended in an error, as a code: its title on the page and its short code in the
// download report come from one table. The message beside the title carries the details (the
// host, the files that failed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varnok::patcher {

enum class PatchError : std::int32_t {
  None = 0,
  CannotReach,        // the version document could not be had, or made no sense
  InstallerNotReady,  // the server has no full-install set for a first install
  InstallInfoFailed,  // the full-install file list could not be had
  InstallNotWritten,  // a first install could not write its files
  ConnectionLost,     // files could not be downloaded
  UpdateInfoFailed,   // the version's file list could not be had
  NotVerified,        // files could not be opened for verification
  UpdateNotWritten,   // an update could not write its files
  InsecureAddress,    // the server sent files on to an address that is not https
};

// The page's title: "CANNOT REACH UPDATE SERVER", ...; "" for None.
const char* errorTitle(PatchError error);
// The key of the page's own text for the error in the player's language ("err_" + key for the
// title, "err_" + key + "_detail" for its explanation); "" where the page shows the title and
// message as they come.
const char* errorPageKey(PatchError error);
// The download report's code: "manifest", "base", "disk", "download" or "verify"; "" for None.
const char* errorReportCode(PatchError error);

// What the session's snapshot tells of its last error.
struct PatchErrorDetails {
  PatchError code = PatchError::None;
  int systemError = 0;                   // errno of the last local failure, 0 when none
  std::vector<std::string> failedFiles;  // list paths of the entries that failed, in list order
};

}  // namespace varnok::patcher
