/*
 * Serves a local HTTPS site: patch files and feeds, a sign-in API, browser pages and a control
 * surface. start() loads accounts and heroes, prepares TLS, registers the routes, binds the port
 * and runs httplib's loop on its own thread, with one more thread for each connection. A request
 * meets beforeBody first, which may refuse it or answer with an injected fault, and then its
 * route's handler. Sign-in is a chain: login issues a token, handoff trades it for a nonce,
 * sessionPage trades the nonce for a cookie and demoPage reads the cookie. stop() undoes start()
 * in an order that lets blocked threads finish.
 */
#include "devsite/site_server.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "base/product.h"
#include "base/unique_fd.h"
#include "devsite/site_crypto.h"
#include "devsite/site_impl.h"
#include "devsite/static_tree.h"

namespace varnok::devsite {
namespace {

using nlohmann::json;

// The most a file reply reads at once. It bounds the memory per download and sets how often the
// stop flag is looked at.
constexpr std::size_t kPieceBytes = 64 * 1024;
// Longest single sleep in pause(), and so roughly how late a delayed request notices that the site
// is stopping.
constexpr int kSliceMs = 20;
constexpr char kControlPrefix[] = "/_control/";
constexpr char kSessionPrefix[] = "/launcher/session/";
constexpr char kPagePrefix[] = "/launcher/page/";
constexpr char kCookieName[] = "varnok_session";
// Marks an answer the control surface made up, which the error pages leave as it is.
constexpr char kInjectedHeader[] = "X-Injected-Fault";

// Works on one input character at a time, so the "&" of an entity it has just written is not
// escaped again. Both kinds of quotes are covered as well.
std::string htmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Title and text are escaped here, so callers pass plain text; escaping beforehand would show
// entities on the page. The policy blocks scripts, images and other loads and leaves only the
// inline style written below.
void sendPage(httplib::Response& res, int status, const std::string& title, const std::string& text) {
  res.status = status;
  res.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
  res.set_header("Cache-Control", "no-store");
  res.set_content("<!doctype html><html><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) +
                      "</title><style>body{font:15px sans-serif;background:#101418;color:#e8e2d0;"
                      "margin:40px}h1{color:#d9b45a}</style></head><body><h1>" +
                      htmlEscape(title) + "</h1><p>" + htmlEscape(text) + "</p></body></html>\n",
                  "text/html; charset=utf-8");
}

// Accepts 1 to 32 letters, digits, "_" or "-". Keys that pass go unescaped into a query string and
// a Location header, so a wider set would need encoding there. The unsigned char matters:
// std::isalnum is undefined for negative values.
bool isPageKey(const std::string& key) {
  if (key.empty() || key.size() > 32) return false;
  for (unsigned char c : key)
    if (!std::isalnum(c) && c != '_' && c != '-') return false;
  return true;
}

std::string cookieValue(const httplib::Request& req, const std::string& name) {
  std::string header = req.get_header_value("Cookie");
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find(';', at);
    std::string pair = header.substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::size_t start = pair.find_first_not_of(' ');
    // The comparison includes the "=", so a cookie whose name merely begins with the wanted one
    // does not match. In "a=1; varnok_session=x" the second piece starts with a space, start is 1,
    // and the value is what follows the 15 characters compared. The first match wins.
    if (start != std::string::npos && pair.compare(start, name.size() + 1, name + "=") == 0)
      return pair.substr(start + name.size() + 1);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

void blockSigpipe() {
  // Threads started from the listening thread inherit the mask: a client that leaves while a
  // reply is written must not end the process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

// One thread per accepted connection, so that a delayed or slow request holds up no other.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> task) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Counted before the thread exists; otherwise shutdown() could see zero while an accepted
      // task had not begun.
      ++running_;
    }
    std::thread([this, task = std::move(task)] {
      task();
      std::lock_guard<std::mutex> lock(mutex_);
      // Notifying with the lock still held keeps a waiting shutdown() from returning, and the
      // queue from being destroyed, before notify_all() is done.
      if (--running_ == 0) idle_.notify_all();
    }).detach();
  }

  // The threads are detached and cannot be joined, so waiting for the count to reach zero takes
  // the place of a join. The tasks use the server and the site's state, which must not go away
  // before that.
  void shutdown() override {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;
};

// Null for a key without a title of its own; demoPage then builds one from the key.
const char* pageTitle(const std::string& key) {
  static const std::pair<const char*, const char*> titles[] = {
      {"account", "Account overview"}, {"shop", "Korrim shop"},  {"vote", "Vote for prizes"},
      {"events", "Events"},            {"news", "News"},         {"changelog", "Update notes"},
      {"support", "Support"},          {"characters", "Characters"}};
  for (const auto& [name, title] : titles)
    if (key == name) return title;
  return nullptr;
}

}  // namespace

void sendJson(httplib::Response& res, int status, const json& doc) {
  res.status = status;
  // Texts may echo what a client sent. With the replace handler, invalid UTF-8 becomes the
  // replacement character, where the default would make dump() throw.
  res.set_content(doc.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void sendMessage(httplib::Response& res, int status, const std::string& message) {
  sendJson(res, status, json{{"message", message}});
}

void sendText(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

// A JSON object body, or a 413 / 400 reply and nothing.
std::optional<json> jsonBody(const httplib::Request& req, httplib::Response& res) {
  // Catches a body sent without Content-Length, which the header check in beforeBody lets through.
  // httplib's own limit does not help here, as it is set to the larger multipart size.
  if (req.body.size() > kMaxJsonBytes) {
    sendMessage(res, 413, "The request body is too large.");
    return std::nullopt;
  }
  // The false turns off exceptions: broken JSON comes back as a discarded value. Valid JSON that
  // is an array or a bare number is refused by the same test.
  json doc = json::parse(req.body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    sendMessage(res, 400, "The request body is not a JSON object.");
    return std::nullopt;
  }
  return doc;
}

std::string stringOf(const json& doc, const char* name) {
  auto it = doc.find(name);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An empty result means admitted; otherwise the text is the message beforeBody sends with its 403.
// The peer is checked first, so a remote caller learns nothing about its secret.
std::string controlRefusal(const std::string& peerAddress, const std::string& expectedSecret,
                           const std::string& sentSecret) {
  if (!isLoopbackPeer(peerAddress)) return "The control surface answers loopback peers only.";
  if (!controlSecretMatches(expectedSecret, sentSecret)) return "Wrong or missing X-Control-Secret.";
  return {};
}


bool DevSite::Impl::setUpTls(SSL_CTX& ctx) {
  SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
  // Certificate and key have to be loaded before they can be checked as a pair, and the connection
  // tracking is attached only when they match. A false here leaves the server invalid, which
  // start() reports.
  return SSL_CTX_use_certificate_chain_file(&ctx, options.certFile.c_str()) == 1 &&
         SSL_CTX_use_PrivateKey_file(&ctx, options.keyFile.c_str(), SSL_FILETYPE_PEM) == 1 &&
         SSL_CTX_check_private_key(&ctx) == 1 && connections.attach(ctx);
}

bool DevSite::Impl::pause(int ms) const {
  // Sleeps in slices so that stopping is noticed soon: 50 ms becomes 20, 20 and 10. Zero or less
  // does not sleep at all.
  for (int waited = 0; waited < ms && !stopping.load(); waited += kSliceMs)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kSliceMs, ms - waited)));
  return !stopping.load();
}

// Runs once the request headers are in, before httplib reads the body.
httplib::Server::HandlerResponse DevSite::Impl::beforeBody(const httplib::Request& req, httplib::Response& res) {
  using Answer = httplib::Server::HandlerResponse;
  // httplib hands a const view of its own (non-const) request. The tree answers byte ranges
  // itself; without the parsed ranges httplib leaves the reply as it is.
  const_cast<httplib::Request&>(req).ranges.clear();

  std::string encoding = req.get_header_value("Content-Encoding");
  // Content-Length counts the bytes as sent, so the limit below would say nothing about the
  // unpacked size of a compressed body.
  if (!encoding.empty() && encoding != "identity") {
    sendMessage(res, 415, "Compressed request bodies are not accepted.");
    return Answer::Handled;
  }
  const bool multipart = req.path == base::product::kApiClientExit;
  // Only the client exit path gets the multipart limit, 8454144 bytes; every other path gets
  // 1048576.
  std::size_t limit = multipart ? kMaxMultipartBytes : kMaxJsonBytes;
  // A request without the header, such as a chunked one, passes here and is measured while or
  // after its body is read.
  if (req.has_header("Content-Length") && req.get_header_value<std::uint64_t>("Content-Length") > limit) {
    sendMessage(res, 413, "The request body is too large.");
    return Answer::Handled;
  }

  // Control requests return from this block either way, before the fault table is asked, so an
  // injected fault cannot shut out the calls that manage the site. Unhandled lets httplib go on to
  // the routes.
  if (req.path.rfind(kControlPrefix, 0) == 0 || req.path == "/_control") {
    std::string refusal = controlRefusal(req.remote_addr, options.controlSecret,
                                         req.get_header_value("X-Control-Secret"));
    if (refusal.empty()) return Answer::Unhandled;
    sendMessage(res, 403, refusal);
    return Answer::Handled;
  }

  auto fault = faults.take(req.path);
  if (!fault) return Answer::Unhandled;
  // A delay cut short by stop() turns into a dropped connection, so the thread ends without
  // writing a reply.
  if (fault->delayMs > 0 && !pause(fault->delayMs)) fault->drop = true;
  if (fault->drop) {
    // No answer at all: httplib's write fails on the cut connection and it closes it.
    if (req.ssl) ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
    return Answer::Handled;
  }
  // A fault that only delays has done its work by now, and the request goes on to its normal
  // handler.
  if (!fault->body && fault->status <= 0) return Answer::Unhandled;
  // Answered before the request's body was read: what is left of it would be taken for the next
  // request on a kept connection.
  res.set_header("Connection", "close");
  // A body without a status goes out as 200, and a status without a body gets a generic message.
  // The header set with the body tells the error handler in routes() to leave the reply alone,
  // even for an error status with an empty body.
  if (fault->body) {
    res.status = fault->status > 0 ? fault->status : 200;
    res.set_header(kInjectedHeader, "body");  // even an empty body stays empty
    res.set_content(*fault->body, "application/json");
  } else {
    sendMessage(res, fault->status, "Injected fault.");
  }
  return Answer::Handled;
}

namespace {
std::string contentTypeOf(const std::string& path) {
  if (path.ends_with(".txt")) return "text/plain; charset=utf-8";
  if (path.ends_with(".json")) return "application/json";
  if (path.ends_with(".html")) return "text/html; charset=utf-8";
  return "application/octet-stream";
}
}  // namespace

void DevSite::Impl::serveTree(const httplib::Request& req, httplib::Response& res, const std::string& root,
                              const std::string& relative) {
  // A path that does not resolve, a file that cannot be opened and a directory all end in the same
  // 404.
  auto path = resolveInTree(root, relative);
  int fd = path ? ::open(path->c_str(), O_RDONLY | O_CLOEXEC) : -1;
  struct stat st {};
  // The type and size come from the open descriptor, not from the path, so they describe the very
  // file that is sent even if the name is replaced meanwhile.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    return sendText(res, 404, "not found\n");
  }
  // The content provider below runs after this function has returned, so the descriptor needs an
  // owner that the lambda can share. It closes with the last copy of the lambda.
  auto file = std::make_shared<base::UniqueFd>(fd);
  const std::int64_t size = st.st_size;
  const std::string type = contentTypeOf(*path);
  res.set_header("Accept-Ranges", "bytes");

  ByteRange range{0, size - 1};
  RangeAnswer answer = req.has_header("Range") ? parseRangeHeader(req.get_header_value("Range"), size, range)
                                               : RangeAnswer::Whole;
  if (answer == RangeAnswer::Unsatisfiable) {
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    return sendText(res, 416, "range not satisfiable\n");
  }
  if (answer == RangeAnswer::Partial) {
    res.status = 206;
    // Both ends are inclusive: bytes 200 to 299 of a 1000-byte file give "bytes 200-299/1000" and
    // a length of 100.
    res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                                        std::to_string(size));
  } else {
    res.status = 200;
    // The parser got range by reference and may have changed it, so it is set back to the whole
    // file.
    range = {0, size - 1};
  }
  const std::int64_t length = range.last - range.first + 1;
  // An empty file ends here: size 0 makes the last byte -1 and the length 0, and no provider is
  // needed.
  if (length <= 0) return res.set_content("", type);
  const std::int64_t start = range.first;
  const std::atomic<bool>& stop = stopping;
  res.set_content_provider(static_cast<std::size_t>(length), type,
                           [file, start, &stop](std::size_t offset, std::size_t remaining, httplib::DataSink& sink) {
                             // Returning false makes httplib give up the reply, so a long download
                             // does not hold up stop().
                             if (stop.load()) return false;
                             std::string piece(std::min(kPieceBytes, remaining), '\0');
                             // The offset counts from the start of the reply, not of the file:
                             // with a range from 200, offset 65536 reads at 65736. A short read is
                             // fine, as httplib asks again for the rest. Zero bytes, when the file
                             // has shrunk, ends the reply because the announced length can no
                             // longer be met.
                             ssize_t n = ::pread(file->get(), piece.data(), piece.size(),
                                                 start + static_cast<std::int64_t>(offset));
                             return n > 0 && sink.write(piece.data(), static_cast<std::size_t>(n));
                           });
}

void DevSite::Impl::serveFeed(const httplib::Request& req, httplib::Response& res) {
  // The extra 1 skips the slash after the prefix, leaving the bare feed name.
  const std::string name = req.path.substr(std::string(base::product::kLauncherFilesPath).size() + 1);
  if (auto body = feeds.get(name)) {
    res.set_header("Cache-Control", "no-store");
    return res.set_content(*body, "application/json");
  }
  // Has to come before the fallback: a removed feed would otherwise be answered by a file of the
  // same name in the tree.
  if (feeds.removed(name)) return sendText(res, 404, "not found\n");
  // Anything else below the feeds comes from the tree, like every other patch file.
  serveTree(req, res, options.treeDir, req.path.substr(std::string(base::product::kPatchRootPath).size()));
}

void DevSite::Impl::login(const httplib::Request& req, httplib::Response& res) {
  auto body = jsonBody(req, res);
  if (!body) return;
  std::string username = stringOf(*body, "username"), password = stringOf(*body, "password");
  // stringOf gives an empty string for a missing member and for one of another type, so both land
  // here with a 422.
  if (username.empty() || password.empty())
    return sendJson(res, 422, {{"message", "Enter your username and password."}, {"error", "validation"}});
  const Account* account = accounts.signIn(username, password);
  // One answer for whatever made signIn fail, so the reply does not tell whether the username
  // exists.
  if (!account) return sendJson(res, 401, {{"message", "Wrong username or password."}, {"error", "credentials"}});
  std::string token = sessions.issueToken(account->username);
  if (token.empty()) return sendMessage(res, 503, "Sign-in is unavailable right now.");
  sendJson(res, 200,
           {{"ok", true}, {"name", account->name}, {"coins", account->coins}, {"avatarUrl", account->avatar},
            {"token", token}});
}

void DevSite::Impl::me(const httplib::Request& req, httplib::Response& res) {
  auto body = jsonBody(req, res);
  if (!body) return;
  auto user = sessions.userOfToken(stringOf(*body, "token"));
  // A token whose account can no longer be found is treated like an ended session.
  const Account* account = user ? accounts.find(*user) : nullptr;
  if (!account) return sendMessage(res, 401, "Your session has ended. Sign in again.");
  sendJson(res, 200, AccountBook::accountObject(*account));
}

void DevSite::Impl::handoff(const httplib::Request& req, httplib::Response& res) {
  auto body = jsonBody(req, res);
  if (!body) return;
  std::string nonce = sessions.issueNonce(stringOf(*body, "token"));
  if (nonce.empty()) return sendMessage(res, 401, "Your session has ended. Sign in again.");
  // The launcher builds the session address from the nonce; "url" is the same address for a
  // caller that names its page, and "page" and "ext" echo what it sent.
  std::string page = stringOf(*body, "page");
  bool external = body->contains("ext") && (*body)["ext"].is_boolean() && (*body)["ext"].get<bool>();
  std::string url = "https://" + hostPort() + kSessionPrefix + nonce;
  // A page name that fails the check is left out, here and in the reply. The bare address then
  // needs a "to" added by the caller, as sessionPage answers 400 without one.
  if (isPageKey(page)) url += "?to=" + page + (external ? "&ext=1" : "");
  sendJson(res, 200, {{"nonce", nonce}, {"url", url}, {"page", isPageKey(page) ? page : ""}, {"ext", external}});
}

void DevSite::Impl::sessionPage(const httplib::Request& req, httplib::Response& res) {
  const std::string nonce = req.path.substr(std::string(kSessionPrefix).size());
  const std::string key = req.get_param_value("to");
  // Tested before takeNonce, so a link with a bad page name is refused without using up its nonce.
  if (!isPageKey(key)) return sendPage(res, 400, "Unknown page", "This link does not name a page of the site.");
  auto user = sessions.takeNonce(nonce);
  if (!user)
    return sendPage(res, 403, "Link expired",
                    "This sign-in link was already used or has expired. Open the page again from the launcher.");
  std::string cookie = sessions.openBrowserSession(*user);
  if (cookie.empty()) return sendPage(res, 503, "Try again", "The site cannot sign you in right now.");
  // HttpOnly hides the cookie from page scripts and Secure keeps it to HTTPS. Lax still sends it
  // when a link from elsewhere opens a page.
  res.set_header("Set-Cookie", std::string(kCookieName) + "=" + cookie + "; Path=/; HttpOnly; Secure; SameSite=Lax");
  res.set_header("Cache-Control", "no-store");
  // The redirect takes the browser to an address without the nonce, so reloading the page does not
  // present it a second time.
  res.set_redirect(std::string(kPagePrefix) + key, 302);
}

void DevSite::Impl::demoPage(const httplib::Request& req, httplib::Response& res) {
  const std::string key = req.path.substr(std::string(kPagePrefix).size());
  if (!isPageKey(key)) return sendPage(res, 404, "Not found", "There is no such page.");
  const char* title = pageTitle(key);
  // Without a cookie, or with one that matches no session, the page is still served and just says
  // that nobody is signed in.
  auto user = sessions.userOfBrowserSession(cookieValue(req, kCookieName));
  const Account* account = user ? accounts.find(*user) : nullptr;
  std::string who = account ? "Signed in as " + account->name + "." : "Not signed in.";
  sendPage(res, 200, title ? title : "Page " + key, who + " This is the stand-in site's \"" + key + "\" page.");
}

// Order counts, as httplib takes the first pattern that matches the path. The feed route comes
// before the patch tree, whose ".*" would also match feed names. Feed names hold no slash, so
// deeper paths below the feeds go straight to the tree.
void DevSite::Impl::routes() {
  httplib::SSLServer& s = *server;
  // Wraps a member function as an httplib handler. The result holds this, so the site's state has
  // to outlive the server.
  auto bind = [this](void (Impl::*handler)(const httplib::Request&, httplib::Response&)) {
    return [this, handler](const httplib::Request& req, httplib::Response& res) { (this->*handler)(req, res); };
  };
  const std::string launcherFiles = base::product::kLauncherFilesPath;
  const std::string patchRoot = base::product::kPatchRootPath;
  s.Get(launcherFiles + "/[^/]+", bind(&Impl::serveFeed));
  s.Get(patchRoot + "/.*", [this, patchRoot](const httplib::Request& req, httplib::Response& res) {
    serveTree(req, res, options.treeDir, req.path.substr(patchRoot.size()));
  });
  s.Post(base::product::kApiLogin, bind(&Impl::login));
  s.Post(base::product::kApiMe, bind(&Impl::me));
  s.Post(base::product::kApiHandoff, bind(&Impl::handoff));
  s.Post(base::product::kApiHeartbeat, bind(&Impl::usageReport));
  s.Post(base::product::kApiDownload, bind(&Impl::usageReport));
  s.Post(base::product::kApiClientExit,
         [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
           clientExit(req, res, reader);
         });
  s.Get(std::string(kSessionPrefix) + "[^/]+", bind(&Impl::sessionPage));
  s.Get(std::string(kPagePrefix) + "[^/]+", bind(&Impl::demoPage));
  const std::string hero = base::product::kHeroApiPrefix;
  s.Get(hero + "quiz", bind(&Impl::heroQuiz));
  // The group limits the operations to these five and hands the matched word to heroPost; another
  // word matches no route and ends as a 404.
  s.Post(hero + "(state|check|reserve|bind|release)", [this](const httplib::Request& req, httplib::Response& res) {
    heroPost(req, res, req.matches[1]);
  });
  // One handler for both methods. The peer and the secret have already passed beforeBody when it
  // runs.
  auto controlRoute = [this](const httplib::Request& req, httplib::Response& res) {
    control(req, res, req.matches[1]);
  };
  s.Get(std::string(kControlPrefix) + "(.+)", controlRoute);
  s.Post(std::string(kControlPrefix) + "(.+)", controlRoute);

  s.set_pre_routing_handler(
      [this](const httplib::Request& req, httplib::Response& res) { return beforeBody(req, res); });
  // Answers of httplib's own (404 for an unknown path, 413, 400 for a broken request) get a
  // {"message"} body like every other refusal.
  s.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    // httplib calls this for error statuses, including those set by the handlers here. A reply
    // that already has a body or a content provider, or that was injected, is kept.
    if (!res.body.empty() || res.content_length_ > 0 || res.has_header(kInjectedHeader))
      return httplib::Server::HandlerResponse::Unhandled;
    sendMessage(res, res.status, res.status == 404 ? "Not found." : "The request was refused.");
    return httplib::Server::HandlerResponse::Handled;
  }));
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    sendMessage(res, 500, "Internal error.");
  });
  // Method, path and status only: no query (it may carry a nonce's page), no body, no header.
  s.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    if (options.accessLog) options.accessLog(req.method + " " + req.path + " " + std::to_string(res.status));
  });
}

DevSite::DevSite(SiteOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// The listening thread has to be joined before Impl goes: destroying a std::thread that is still
// joinable ends the process.
DevSite::~DevSite() { stop(); }

bool DevSite::start(std::string& error) {
  Impl& s = *impl_;
  // A second call while the site runs changes nothing. After stop() the server is gone and the
  // whole sequence runs again.
  if (s.server) return true;
  if (!isLoopbackHost(s.options.host)) {
    error = "refusing to listen on " + s.options.host + ": only loopback addresses are allowed";
    return false;
  }
  if (!s.options.accountsFile.empty()) {
    auto text = base::files::readFile(s.options.accountsFile);
    if (!text) {
      error = "cannot read the accounts file " + s.options.accountsFile;
      return false;
    }
    if (!s.accounts.load(*text, error)) return false;
  }
  if (!s.heroes.load(error)) return false;
  // Read, changed and written back, so that settings other than these three stay as they were.
  HeroConfig hero = s.heroes.config();
  hero.guestHours = s.options.guestHours;
  hero.days = s.options.bindDays;
  hero.guests = s.options.guests;
  s.heroes.setConfig(hero);

  // Clears what an earlier stop() left behind. This has to precede the server's construction,
  // which calls setUpTls and attaches the connections.
  s.stopping = false;
  s.connections.reset();
  auto server = std::make_unique<httplib::SSLServer>([&s](SSL_CTX& ctx) { return s.setUpTls(ctx); });
  if (!server->is_valid()) {
    error = "cannot use the certificate " + s.options.certFile + " with the key " + s.options.keyFile;
    return false;
  }
  // httplib owns the queue it gets from here and deletes it when its loop ends.
  server->new_task_queue = [] { return new ThreadPerConnection(); };
  server->set_payload_max_length(kMaxMultipartBytes);
  server->set_read_timeout(10);
  server->set_write_timeout(30);
  // Stored before routes(), which registers everything on this member.
  s.server = std::move(server);
  s.routes();
  // Binds the IPv4 address outright, since "localhost" may also resolve to ::1. hostPort() still
  // shows the name as given.
  const std::string address = s.options.host == "localhost" ? "127.0.0.1" : s.options.host;
  // Both ways of binding end in one number: the port in use, or -1 on failure.
  int port = s.options.port == 0 ? s.server->bind_to_any_port(address)
                                 : (s.server->bind_to_port(address, s.options.port) ? s.options.port : -1);
  if (port <= 0) {
    s.server.reset();
    error = "cannot listen on " + s.options.host + ":" + std::to_string(s.options.port);
    return false;
  }
  // Set before the thread starts, so a handler that builds an address with hostPort() finds the
  // real port.
  s.port = port;
  s.listenThread = std::thread([&s] {
    blockSigpipe();
    s.server->listen_after_bind();
  });
  // httplib's stop() does nothing before its loop runs, so start() returns only once it runs.
  for (int waited = 0; !s.server->is_running(); ++waited) {
    // 5000 rounds of at least 1 ms, so about five seconds or more before giving up.
    if (waited >= 5000) {
      stop();
      error = "the server did not start";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The flag goes first, so pauses and file replies end by themselves; cutting the connections then
// wakes threads blocked on a socket. Only then can httplib's loop finish, because it waits for the
// task queue to drain. A repeated call returns at once, as the server is already gone.
void DevSite::stop() {
  Impl& s = *impl_;
  if (!s.server) return;
  s.stopping = true;
  s.connections.cutAll();  // wakes every handshake, read and write still blocked
  s.server->stop();
  // The thread runs inside the server object, so the join has to come before the reset.
  if (s.listenThread.joinable()) s.listenThread.join();
  s.server.reset();
}

int DevSite::port() const { return impl_->port; }
std::string DevSite::hostPort() const { return impl_->hostPort(); }
std::string DevSite::baseUrl() const { return "https://" + impl_->hostPort(); }

}  // namespace varnok::devsite
