// Where the launcher page comes from and where it may go: the page's origin on the launcher's
// own URI scheme, the folder served there, the file URL used without it, and the navigation
// rules of the page, its frames and the windows it asks for.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/web_view.h"

namespace varnok::host {

// The launcher's URI scheme; the page lives at kPageScheme + "://" + product::kPageHost.
inline constexpr const char kPageScheme[] = "varnok";

std::string launcherOrigin();   // "varnok://launcher.varnok"
std::string launcherPageUrl();  // launcherOrigin() + "/launcher.html"
std::string siteOrigin();       // "https://" + the site host

// appDir + "/ui" when it holds launcher.html, else exeDir + "/ui" when that does, else "".
std::string uiFolder(const std::string& appDir, const std::string& exeDir);
// "file://" + the first existing of appDir + "/ui/launcher.html" and exeDir + "/ui/launcher.html"
// (the second even when it does not exist either), every space written as "%20".
std::string fallbackPageUrl(const std::string& appDir, const std::string& exeDir);

// Serves uiFolder at the launcher origin and loads the page there; when there is no folder or
// it cannot be served, loads the fallback file URL. Returns whether the page was loaded from
// the launcher origin (the page's "setEmbedding").
bool loadLauncherPage(platform::WebView& view, const std::string& appDir, const std::string& exeDir);

// The URI is the origin itself or continues with "/" after it (case-sensitive).
bool isOnOrigin(const std::string& uri, const std::string& origin);
// Begins with "http://" or "https://".
bool isWebUrl(const std::string& uri);

enum class Navigation {
  Allow,
  Cancel,          // and nothing opens
  OpenInBrowser,   // cancel, and open the URI in the default browser
};

// The rule of a frame that may show `origin`: file and about: URIs and that origin load;
// any other http or https URI goes to the default browser; other schemes are dropped.
Navigation decideNavigation(const std::string& uri, const std::string& origin);
// A new window is never opened in the launcher; http and https URIs go to the browser.
Navigation decideNewWindow(const std::string& uri);

// What a page view does with the places its page asks to go: the page's own frame, the frames
// inside it, and new windows. The view asks; the policy decides.
struct NavigationPolicy {
  std::function<Navigation(const std::string& uri)> pageFrame;
  std::function<Navigation(const std::string& uri)> innerFrame;
  std::function<Navigation(const std::string& uri)> newWindow;
};
// A navigation action does not say which frame it is for: an address that either the page's
// own frame or a frame inside it may show goes on to its response, where the frame is known; any
// other gets the page frame's verdict.
Navigation decideNavigationAction(const NavigationPolicy& policy, const std::string& uri);
// The response of a main-frame (`mainFrame`) or inner-frame document. A policy without a rule
// lets nothing through.
Navigation decideResponse(const NavigationPolicy& policy, const std::string& uri, bool mainFrame);

// The launcher page's policy: the page stays on `launcherOrigin`, its frames show `siteOrigin`,
// and every other web address opens in the browser.
NavigationPolicy launcherNavigationPolicy(const std::string& launcherOrigin, const std::string& siteOrigin);

// The file of `folder` that a request path on the launcher origin names: the percent-decoded
// path below the folder, which must be a regular file whose real location (symbolic links
// resolved) stays inside the folder. nullopt for anything else ("..", NUL, folders, escapes).
std::optional<std::string> servedFilePath(const std::string& folder, const std::string& requestPath);
// The MIME type the launcher origin serves a file with, by its extension.
std::string contentTypeFor(const std::string& path);

}  // namespace varnok::host
