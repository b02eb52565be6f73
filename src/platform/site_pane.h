// The embedded site pane: a second web view over the launcher page, at the area the page keeps
// for it, that shows pages of the game's web site with the launcher's web data (so the site's
// sign-in cookie stays). It stays on the site: other web addresses open in the default browser.
#pragma once

#include <functional>
#include <string>

namespace varnok::platform {

// A rectangle of the main window's client area, in device pixels.
struct PaneRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const PaneRect&) const = default;
};

// The pane's page process failed.
struct PaneFailure {
  enum Kind : int {
    kBrowserExited = 0,       // the process behind every view ended, or the launcher ended it
    kRenderExited = 1,        // the page's process crashed or went over its memory limit
    kRenderUnresponsive = 2,  // the page's process stopped answering
  };
  int kind = kRenderExited;
  int exitCode = 0;
  std::string description;  // empty when the platform says nothing more
};

class SitePane {
 public:
  using FailureHandler = std::function<void(const PaneFailure& failure)>;

  virtual ~SitePane() = default;
  // Places the pane at `area`; the caller passes only areas at least one pixel wide and high.
  virtual void place(const PaneRect& area) = 0;
  // Shows or hides the pane over the page; hidden, its page is not seen.
  virtual void setVisible(bool visible) = 0;
  virtual void navigate(const std::string& uri) = 0;
  virtual void reload() = 0;
  virtual void setFailureHandler(FailureHandler handler) = 0;
  // Removes every cookie of `host` (a host name, with or without ":port") from the web data.
  virtual void clearSiteCookies(const std::string& host) = 0;
};

}  // namespace varnok::platform
