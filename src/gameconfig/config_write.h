// Replacing "UserData/kaldor.cfg" so that a crash at any moment leaves the old file or the new
// one under its name, with the old one kept as ".bak": the new text goes to ".tmp" (made anew,
// never through a link), is synced and read back, the old file is copied to ".bak", and one
// rename puts the new file in place; the folder is synced after.
#pragma once

#include <functional>
#include <string>

namespace varnok::gameconfig {

enum class WriteOutcome {
  Written,
  ReadOnly,  // the user may not write the file (nothing was written)
  Backup,    // the old file could not be copied to ".bak"
  Write,     // the new file could not be made, checked or put in place
};

struct WriteResult {
  WriteOutcome outcome = WriteOutcome::Written;
  int error = 0;  // errno; EIO when the new file read back other than written
};

// Runs on the temporary file once it is written and synced, before it is read back: where a
// test makes the disk give back other bytes.
using BeforeReadBack = std::function<void(const std::string& tempPath)>;

WriteResult writeConfigAtomic(const std::string& target, const std::string& bytes,
                              const BeforeReadBack& beforeReadBack = {});

}  // namespace varnok::gameconfig
