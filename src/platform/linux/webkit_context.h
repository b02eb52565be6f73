// The one web context of the launcher: its website data under the data folder, and the
// launcher's URI scheme, which serves the page files at the launcher origin.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/linux/gobject_ptr.h"

namespace varnok::platform::linux_layer {

class WebKitContext {
 public:
  // Website data in dataDir + "/webview", its cache in dataDir + "/webview/cache", cookies kept
  // in dataDir + "/webview/cookies.sqlite". The scheme answers the launcher host alone.
  explicit WebKitContext(const std::string& dataDir);
  WebKitContext(const WebKitContext&) = delete;
  WebKitContext& operator=(const WebKitContext&) = delete;

  WebKitWebContext* context() const { return context_.get(); }
  // The folder the launcher origin serves from now on; empty serves nothing (404).
  void setServedFolder(const std::string& folder);

  struct Scheme;  // what the scheme's handler reads

 private:
  // Views still alive keep the context, and with it the scheme's folder, until they go.
  GObjectPtr<WebKitWebContext> context_;
  Scheme* scheme_ = nullptr;  // owned by the context's scheme registration
};

}  // namespace varnok::platform::linux_layer
