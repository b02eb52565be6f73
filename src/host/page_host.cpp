#include "host/page_host.h"

#include "base/files.h"

namespace varnok::host {
namespace {

constexpr const char kPageFile[] = "/ui/launcher.html";

}  // namespace

std::string uiFolder(const std::string& appDir, const std::string& exeDir) {
  if (base::files::fileExists(appDir + kPageFile)) return appDir + "/ui";
  if (base::files::fileExists(exeDir + kPageFile)) return exeDir + "/ui";
  return {};
}

std::string fallbackPageUrl(const std::string& appDir, const std::string& exeDir) {
  std::string path = base::files::fileExists(appDir + kPageFile) ? appDir + kPageFile : exeDir + kPageFile;
  std::string url = "file://";
  for (char c : path) {
    if (c == ' ')
      url += "%20";
    else
      url += c;
  }
  return url;
}

bool loadLauncherPage(platform::WebView& view, const std::string& appDir, const std::string& exeDir) {
  bool embedding = false;
  std::string folder = uiFolder(appDir, exeDir);
  if (!folder.empty() && view.serveFolder(folder)) embedding = view.navigate(platform::launcherPageUrl());
  if (!embedding) view.navigate(fallbackPageUrl(appDir, exeDir));
  return embedding;
}

}  // namespace varnok::host
