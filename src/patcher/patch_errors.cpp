#include "patcher/patch_errors.h"

namespace varnok::patcher {
namespace {

struct ErrorRow {
  PatchError code;
  const char* title;
  const char* report;
  const char* pageKey = "";
};

// The dash of the connection title is an em dash.
constexpr ErrorRow kErrors[] = {
    {PatchError::None, "", ""},
    {PatchError::CannotReach, "CANNOT REACH UPDATE SERVER", "manifest"},
    {PatchError::InstallerNotReady, "INSTALLER NOT READY", "base"},
    {PatchError::InstallInfoFailed, "INSTALL INFO DOWNLOAD FAILED", "manifest"},
    {PatchError::InstallNotWritten, "INSTALL COULD NOT BE WRITTEN", "disk"},
    {PatchError::ConnectionLost, "DOWNLOAD FAILED \u2014 CONNECTION LOST", "download"},
    {PatchError::UpdateInfoFailed, "UPDATE INFO DOWNLOAD FAILED", "manifest"},
    {PatchError::NotVerified, "SOME FILES COULD NOT BE VERIFIED", "verify"},
    {PatchError::UpdateNotWritten, "UPDATE COULD NOT BE WRITTEN", "disk"},
    {PatchError::InsecureAddress, "DOWNLOAD REFUSED \u2014 INSECURE ADDRESS", "download", "insecure"},
};

const ErrorRow& rowOf(PatchError error) {
  for (const ErrorRow& row : kErrors)
    if (row.code == error) return row;
  // A code without a row gets the first one, None, so both accessors give "" instead of a null
  // pointer; that row has to stay at the top of the table.
  return kErrors[0];
}

}  // namespace

const char* errorTitle(PatchError error) { return rowOf(error).title; }

const char* errorReportCode(PatchError error) { return rowOf(error).report; }

const char* errorPageKey(PatchError error) { return rowOf(error).pageKey; }

}  // namespace varnok::patcher
