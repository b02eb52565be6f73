// The scripts the page view injects into the launcher page.
#pragma once

#include <string>

namespace varnok::platform::linux_layer {

// The private script world that alone can post to the launcher, and its message handler.
inline constexpr const char kBridgeWorld[] = "launcher";
inline constexpr const char kBridgeHandler[] = "bridge";

// Page world: window.chrome.webview.postMessage(value) hands JSON.stringify(value) to the
// private world as a document event.
std::string pageShimScript();
// Page world: marks the page's root element with data-rendering="software" or "hardware", so
// that its canvas effects choose their pixel ratio before they first draw.
std::string renderingScript(bool software);
// Private world: forwards those texts as {origin, kind: "message", data}, and turns a single
// primary press on a drag area (CSS app-region: drag, or data-drag) into {origin, kind: "drag"}.
std::string bridgeWorldScript();

}  // namespace varnok::platform::linux_layer
