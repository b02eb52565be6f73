// The rules every web view of the launcher follows, whatever engine shows it: the launcher
// page's origin on its own URI scheme, where the page, its frames and the site pane may go, and
// which file of the page's folder a request on that origin names. Pure functions of their
// arguments and the product's constants.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace varnok::platform {

// The launcher's URI scheme; the page lives at kPageScheme + "://" + product::kPageHost.
inline constexpr const char kPageScheme[] = "varnok";

std::string launcherOrigin();   // "varnok://launcher.varnok"
std::string launcherPageUrl();  // launcherOrigin() + "/launcher.html"
std::string siteOrigin();       // "https://" + the site host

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

// Where the embedded site pane may go: its own page stays on the site (and about: pages), any
// other web address opens in the default browser, other schemes go nowhere. The frames inside a
// site page (a video, a captcha, a payment form) may show any web address: the site chose to
// embed them, its own Content-Security-Policy is the place to limit them, and they run in their
// own origins. No window opens from the pane. `siteOrigin` is "https://" + the site host.
NavigationPolicy paneNavigationPolicy(const std::string& siteOrigin);

}  // namespace varnok::platform
