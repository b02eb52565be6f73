// Where the launcher page comes from: the folder served at the launcher origin
// (platform/navigation.h) and the file URL used without it.
#pragma once

#include <string>

#include "platform/navigation.h"
#include "platform/web_view.h"

namespace varnok::host {

// appDir + "/ui" when it holds launcher.html, else exeDir + "/ui" when that does, else "".
std::string uiFolder(const std::string& appDir, const std::string& exeDir);
// "file://" + the first existing of appDir + "/ui/launcher.html" and exeDir + "/ui/launcher.html"
// (the second even when it does not exist either), every space written as "%20".
std::string fallbackPageUrl(const std::string& appDir, const std::string& exeDir);

// Serves uiFolder at the launcher origin and loads the page there; when there is no folder or
// it cannot be served, loads the fallback file URL. Returns whether the page was loaded from
// the launcher origin (the page's "setEmbedding").
bool loadLauncherPage(platform::WebView& view, const std::string& appDir, const std::string& exeDir);

}  // namespace varnok::host
