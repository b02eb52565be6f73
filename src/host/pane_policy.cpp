/*
 * Builds the pane's navigation rule as one lambda that owns its copy of the origin, so it outlives
 * the caller's string.
 */
#include "host/pane_policy.h"

namespace varnok::host {

NavigationPolicy paneNavigationPolicy(const std::string& siteOrigin) {
  auto onSite = [siteOrigin](const std::string& uri) {
    if (uri.starts_with("about:") || isOnOrigin(uri, siteOrigin)) return Navigation::Allow;
    return isWebUrl(uri) ? Navigation::OpenInBrowser : Navigation::Cancel;
  };
  return {onSite, onSite, &decideNewWindow};
}

}  // namespace varnok::host
