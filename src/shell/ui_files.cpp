/*
 * Copies the launcher's built-in page files to disk: each row's relative path is both the key to
 * load its bytes from the resources and the place below appDir to write them.
 */
#include "shell/ui_files.h"

#include "base/files.h"
#include "base/private_folder.h"

namespace varnok::shell {

std::span<const UiFile> uiFiles() {
  static constexpr UiFile kFiles[] = {
#include "ui_file_rows.inc"
  };
  // The table is static, so the returned span stays valid after the call.
  return kFiles;
}

bool writeUiFiles(const platform::Resources& resources, const std::string& appDir) {
  bool ok = true;
  for (const UiFile& file : uiFiles()) {
    auto bytes = resources.load(file.relativePath);
    const std::string path = appDir + "/" + file.relativePath;
    // Inside the private data folder: only the launcher itself reads them.
    if (!bytes || bytes->empty() || !base::files::ensurePrivateFolder(base::files::parentOf(path)) ||
        !base::files::writeFileAtomic(path, *bytes, 0600))
      ok = false;
  }
  return ok;
}

}  // namespace varnok::shell
