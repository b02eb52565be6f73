// Where the embedded site pane may go: the site and about: pages stay in it, any other web
// address opens in the default browser, other schemes go nowhere. No window opens from it.
#pragma once

#include <string>

#include "host/page_host.h"

namespace varnok::host {

// `siteOrigin` is "https://" + the site host; its frames follow the rule of the pane's own page.
NavigationPolicy paneNavigationPolicy(const std::string& siteOrigin);

}  // namespace varnok::host
