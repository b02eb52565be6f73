// The stand-in web site: one HTTPS server on a loopback address that serves the patch tree, the
// launcher feeds, the launcher API, the session pages, the hero API, the usage reports and the
// control surface. Every request runs on its own thread.
//
//   DevSite site(options);
//   if (!site.start(error)) ...;
//   site.baseUrl();  // "https://127.0.0.1:PORT"
#pragma once

#include <memory>
#include <string>

#include "devsite/site_options.h"

namespace varnok::devsite {

// Why a control request is refused ("" when it may go on): not from a loopback peer, or without
// the right "X-Control-Secret".
std::string controlRefusal(const std::string& peerAddress, const std::string& expectedSecret,
                           const std::string& sentSecret);

class DevSite {
 public:
  explicit DevSite(SiteOptions options);
  ~DevSite();
  DevSite(const DevSite&) = delete;
  DevSite& operator=(const DevSite&) = delete;

  // Loads the accounts and hero names, binds and starts serving. False with a reason.
  bool start(std::string& error);
  // Ends every connection and waits for the request threads. Idempotent.
  void stop();

  int port() const;
  std::string hostPort() const;  // "127.0.0.1:PORT" ("[::1]:PORT" for IPv6)
  std::string baseUrl() const;   // "https://" + hostPort()

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace varnok::devsite
