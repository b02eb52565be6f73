#include "shell/ui_files.h"

#include "shell/files.h"
#include "shell/private_folder.h"

namespace varnok {

const std::array<UiFile, 20>& uiFiles() {
  static constexpr std::array<UiFile, 20> kFiles = {{
      {200, "ui/launcher.html"},
      {201, "ui/assets/avatar-default.webp"},
      {202, "ui/assets/bg.jpg"},
      {203, "ui/assets/logo.png"},
      {204, "ui/assets/news-1.png"},
      {205, "ui/assets/news-2.png"},
      {206, "ui/assets/news-3.png"},
      {207, "ui/fonts/cinzel-latin.woff2"},
      {208, "ui/fonts/cinzel-latin-ext.woff2"},
      {209, "ui/fonts/manrope-latin.woff2"},
      {210, "ui/fonts/manrope-latin-ext.woff2"},
      {211, "feeds-samples/status.json"},
      {212, "feeds-samples/news.json"},
      {213, "feeds-samples/changelog.json"},
      {214, "feeds-samples/season.json"},
      {215, "feeds-samples/features.json"},
      {216, "feeds-samples/tips.json"},
      {217, "feeds-samples/fx.json"},
      {218, "feeds-samples/nav.json"},
      {219, "ui/festive.js"},
  }};
  return kFiles;
}

bool writeUiFiles(const platform::Resources& resources, const std::string& appDir) {
  bool ok = true;
  for (const UiFile& file : uiFiles()) {
    auto bytes = resources.load(file.relativePath);
    const std::string path = appDir + "/" + file.relativePath;
    // Inside the private data folder: only the launcher itself reads them.
    if (!bytes || bytes->empty() || !files::ensurePrivateFolder(files::parentOf(path)) ||
        !files::writeFileAtomic(path, *bytes, 0600))
      ok = false;
  }
  return ok;
}

}  // namespace varnok
