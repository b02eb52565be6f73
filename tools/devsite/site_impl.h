// Internals of the stand-in site shared by its source files: the server state and the reply
// helpers of the request handlers.
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "devsite/accounts.h"
#include "devsite/control.h"
#include "devsite/feed_store.h"
#include "devsite/hero_registry.h"
#include "devsite/sessions.h"
#include "devsite/site_server.h"
#include "devsite/telemetry_log.h"
#include "devsite/tls_connections.h"

namespace varnok::devsite {

// 1 MiB. beforeBody holds the Content-Length header against it and jsonBody the bytes that really
// arrived.
inline constexpr std::size_t kMaxJsonBytes = 1 << 20;
// A dump may be 8 MiB; the fields and the part headers come on top.
inline constexpr std::size_t kMaxMultipartBytes = (8 << 20) + (64 << 10);

void sendJson(httplib::Response& res, int status, const nlohmann::json& doc);
void sendMessage(httplib::Response& res, int status, const std::string& message);
void sendText(httplib::Response& res, int status, const std::string& text);
// A JSON object body, or a 413 / 400 reply and nothing.
std::optional<nlohmann::json> jsonBody(const httplib::Request& req, httplib::Response& res);
// A string member, or empty when it is absent or not a string.
std::string stringOf(const nlohmann::json& doc, const char* name);

// State of one site, shared by the listening thread, the connection threads and the thread that
// starts and stops it. The handlers run as its members, so it has to outlive the server.
struct DevSite::Impl {
  // Members are built in the order of their declaration, so options has to stay the first one:
  // heroes, feeds and telemetry are built from it. Sessions count in milliseconds but heroes in
  // seconds, hence the division: 1700000000000 becomes 1700000000.
  explicit Impl(SiteOptions o)
      : options(std::move(o)),
        sessions([this] { return nowMs(); }),
        heroes(options.heroesFile, [this] { return nowMs() / 1000; }),
        feeds(options.feedsDir),
        telemetry(options.logFile) {}

  SiteOptions options;
  AccountBook accounts;
  SessionBook sessions;
  HeroRegistry heroes;
  FeedStore feeds;
  TelemetryLog telemetry;
  FaultTable faults;

  std::unique_ptr<httplib::SSLServer> server;
  std::thread listenThread;
  // Raised by stop() on one thread and polled on others, by pause() and by file replies under way,
  // hence atomic.
  std::atomic<bool> stopping{false};
  // The port really bound, which differs from options.port when that is 0. It stays 0 until
  // start() has bound one.
  int port = 0;
  TlsConnections connections;

  std::int64_t nowMs() const { return options.clockMs ? options.clockMs() : base::files::nowMs(); }
  std::string hostPort() const {
    // An IPv6 address needs brackets before a port: "::1" with port 8443 becomes "[::1]:8443".
    std::string host = options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
    return host + ":" + std::to_string(port);
  }

  bool setUpTls(SSL_CTX& ctx);

  void routes();
  httplib::Server::HandlerResponse beforeBody(const httplib::Request& req, httplib::Response& res);
  // False when the site began to stop during the wait.
  bool pause(int ms) const;

  void serveTree(const httplib::Request& req, httplib::Response& res, const std::string& root,
                 const std::string& relative);
  void serveFeed(const httplib::Request& req, httplib::Response& res);
  void login(const httplib::Request& req, httplib::Response& res);
  void me(const httplib::Request& req, httplib::Response& res);
  void handoff(const httplib::Request& req, httplib::Response& res);
  void sessionPage(const httplib::Request& req, httplib::Response& res);
  void demoPage(const httplib::Request& req, httplib::Response& res);
  void heroQuiz(const httplib::Request& req, httplib::Response& res);
  void heroPost(const httplib::Request& req, httplib::Response& res, const std::string& op);
  void usageReport(const httplib::Request& req, httplib::Response& res);
  // Takes a reader because the body is to be consumed by the handler, piece by piece, instead of
  // arriving in req.body.
  void clientExit(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
  void control(const httplib::Request& req, httplib::Response& res, const std::string& what);
};

}  // namespace varnok::devsite
