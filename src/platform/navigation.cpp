#include "platform/navigation.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "base/ascii_case.h"
#include "base/product.h"

namespace varnok::platform {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding of a URI path; nullopt for a broken escape.
std::optional<std::string> percentDecoded(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
    int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::optional<std::string> realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

}  // namespace

std::string launcherOrigin() { return std::string(kPageScheme) + "://" + base::product::kPageHost; }
std::string launcherPageUrl() { return launcherOrigin() + "/launcher.html"; }
std::string siteOrigin() { return base::product::siteBaseUrl(); }

bool isOnOrigin(const std::string& uri, const std::string& origin) {
  return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
}

bool isWebUrl(const std::string& uri) { return uri.starts_with("http://") || uri.starts_with("https://"); }

Navigation decideNavigation(const std::string& uri, const std::string& origin) {
  if (uri.starts_with("file://") || uri.starts_with("about:") || isOnOrigin(uri, origin)) return Navigation::Allow;
  return isWebUrl(uri) ? Navigation::OpenInBrowser : Navigation::Cancel;
}

Navigation decideNewWindow(const std::string& uri) {
  return isWebUrl(uri) ? Navigation::OpenInBrowser : Navigation::Cancel;
}

std::optional<std::string> servedFilePath(const std::string& folder, const std::string& requestPath) {
  if (folder.empty() || !requestPath.starts_with("/")) return std::nullopt;
  auto decoded = percentDecoded(requestPath);
  if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
  // Every segment must name an entry: no "..", no ".", no empty segment ("//" or a trailing "/").
  std::size_t start = 1;
  while (start <= decoded->size()) {
    std::size_t end = decoded->find('/', start);
    if (end == std::string::npos) end = decoded->size();
    std::string segment = decoded->substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    start = end + 1;
  }
  auto root = realPath(folder);
  auto target = realPath(folder + *decoded);
  if (!root || !target || !target->starts_with(*root + "/")) return std::nullopt;
  struct stat info{};
  if (::stat(target->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return target;
}

std::string contentTypeFor(const std::string& path) {
  static const struct {
    const char* extension;
    const char* type;
  } kTypes[] = {
      {".html", "text/html"},      {".htm", "text/html"},        {".js", "text/javascript"},
      {".mjs", "text/javascript"}, {".css", "text/css"},         {".json", "application/json"},
      {".txt", "text/plain"},      {".png", "image/png"},        {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},     {".gif", "image/gif"},        {".webp", "image/webp"},
      {".svg", "image/svg+xml"},   {".ico", "image/x-icon"},     {".woff2", "font/woff2"},
      {".woff", "font/woff"},      {".ttf", "font/ttf"},         {".otf", "font/otf"},
      {".mp3", "audio/mpeg"},      {".ogg", "audio/ogg"},        {".webm", "video/webm"},
      {".mp4", "video/mp4"},       {".wasm", "application/wasm"},
  };
  std::size_t slash = path.find_last_of('/');
  std::size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    std::string extension = base::lowerAscii(path.substr(dot));
    for (const auto& row : kTypes)
      if (extension == row.extension) return row.type;
  }
  return "application/octet-stream";
}

namespace {

Navigation verdict(const std::function<Navigation(const std::string&)>& rule, const std::string& uri) {
  return rule ? rule(uri) : Navigation::Cancel;
}

}  // namespace

Navigation decideNavigationAction(const NavigationPolicy& policy, const std::string& uri) {
  const Navigation page = verdict(policy.pageFrame, uri);
  if (page == Navigation::Allow || verdict(policy.innerFrame, uri) == Navigation::Allow) return Navigation::Allow;
  return page;
}

Navigation decideResponse(const NavigationPolicy& policy, const std::string& uri, bool mainFrame) {
  return verdict(mainFrame ? policy.pageFrame : policy.innerFrame, uri);
}

NavigationPolicy launcherNavigationPolicy(const std::string& launcherOrigin, const std::string& siteOrigin) {
  NavigationPolicy policy;
  policy.pageFrame = [launcherOrigin](const std::string& uri) { return decideNavigation(uri, launcherOrigin); };
  policy.innerFrame = [siteOrigin](const std::string& uri) { return decideNavigation(uri, siteOrigin); };
  policy.newWindow = [](const std::string& uri) { return decideNewWindow(uri); };
  return policy;
}


NavigationPolicy paneNavigationPolicy(const std::string& siteOrigin) {
  auto onSite = [siteOrigin](const std::string& uri) {
    if (uri.starts_with("about:") || isOnOrigin(uri, siteOrigin)) return Navigation::Allow;
    return isWebUrl(uri) ? Navigation::OpenInBrowser : Navigation::Cancel;
  };
  auto inFrame = [](const std::string& uri) {
    return uri.starts_with("about:") || isWebUrl(uri) ? Navigation::Allow : Navigation::Cancel;
  };
  return {onSite, inFrame, &decideNewWindow};
}

}  // namespace varnok::platform
