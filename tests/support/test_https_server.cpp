#include "support/test_https_server.h"

#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "base/unique_fd.h"
#include "devsite/tls_connections.h"

namespace varnok::test {
namespace {

constexpr int kPollSliceMs = 50;
constexpr size_t kPieceBytes = 16 * 1024;
// Keep-alive, read and write limits of httplib. A connection idles like the real server's until
// stop(), which wakes every wait at once; these only end waits a test forgot about.
constexpr time_t kIdleLimitSeconds = 60;
constexpr size_t kKeepAliveRequests = 100000;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return text;
}

// "bytes=N-" or "bytes=N-M"; false for anything else.
bool parseRange(const std::string& value, std::int64_t& first, std::int64_t& last) {
  if (value.rfind("bytes=", 0) != 0) return false;
  std::string spec = value.substr(6);
  size_t dash = spec.find('-');
  if (dash == std::string::npos || dash == 0) return false;
  try {
    first = std::stoll(spec.substr(0, dash));
    last = dash + 1 < spec.size() ? std::stoll(spec.substr(dash + 1)) : -1;
  } catch (...) {
    return false;
  }
  return first >= 0 && (last < 0 || last >= first);
}

// Waits up to ms; false when the server stops or the peer went away (or, with anyInput, sent
// anything at all) in that time.
bool pause(int fd, const std::atomic<bool>& stopping, int ms, bool anyInput) {
  for (int waited = 0; waited < ms; waited += kPollSliceMs) {
    if (stopping.load()) return false;
    pollfd p{fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
    if (::poll(&p, 1, std::min(kPollSliceMs, ms - waited)) > 0) {
      if (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return false;
      if (anyInput && (p.revents & POLLIN)) return false;
    }
  }
  return !stopping.load();
}

// Until the server stops or the peer leaves.
void stall(int fd, const std::atomic<bool>& stopping) {
  while (pause(fd, stopping, 1000, true)) {
  }
}

// Ends a connection at once and without a TLS close: httplib's next read or write on it fails and
// it closes the socket. The descriptor stays httplib's.
void cutOff(int fd) { ::shutdown(fd, SHUT_RDWR); }

int socketOf(const httplib::Request& request) { return request.ssl ? SSL_get_fd(request.ssl) : -1; }

void blockSigpipe() {
  // Threads started from here inherit it: a client that leaves while we write must not raise SIGPIPE.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

// The connection the current thread serves (1, 2, ...), set before httplib runs it.
thread_local int currentConnection = 0;

// httplib runs each accepted connection as one task. A thread for each, so that a stalled
// connection holds up no other; enqueue and shutdown both run on the listening thread.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  explicit ThreadPerConnection(std::atomic<int>& accepted) : accepted_(accepted) {}

  void enqueue(std::function<void()> task) override {
    reapFinished();
    int id = accepted_.fetch_add(1) + 1;
    auto worker = std::make_unique<Worker>();
    Worker* raw = worker.get();
    raw->thread = std::thread([raw, id, task = std::move(task)] {
      currentConnection = id;
      task();
      raw->done = true;
    });
    workers_.push_back(std::move(worker));
  }

  void shutdown() override {
    for (auto& worker : workers_) worker->thread.join();
    workers_.clear();
  }

 private:
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void reapFinished() {
    for (auto it = workers_.begin(); it != workers_.end();) {
      if ((*it)->done) {
        (*it)->thread.join();
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::atomic<int>& accepted_;
  std::list<std::unique_ptr<Worker>> workers_;
};

// What goes back for one request: a status, headers and a body held in memory, taken from a
// file range, or endless.
struct Outgoing {
  int status = 200;
  HeaderFields headers;
  std::string contentType;
  std::string text;
  std::shared_ptr<base::UniqueFd> file;
  std::int64_t fileOffset = 0;
  std::int64_t fileLength = 0;
  bool endless = false;

  std::int64_t bodyLength() const { return file ? fileLength : static_cast<std::int64_t>(text.size()); }

  // Up to size bytes of the body from offset; empty when the file cannot be read.
  std::string piece(std::int64_t offset, size_t size) const {
    if (endless) return std::string(size, 'x');
    if (!file) return text.substr(static_cast<size_t>(offset), size);
    std::string bytes(size, '\0');
    ssize_t n = ::pread(file->get(), bytes.data(), size, fileOffset + offset);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
  }
};

}  // namespace
bool RecordedRequest::hasHeader(const std::string& lowerName) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return h.first == lowerName; });
}

std::string RecordedRequest::header(const std::string& lowerName) const {
  for (const auto& [name, value] : headers)
    if (name == lowerName) return value;
  return {};
}

namespace {
Fault makeFault(Fault::Kind kind, int status = 0, std::string location = {}, std::string body = {},
                std::int64_t amount = 0) {
  Fault fault;
  fault.kind = kind;
  fault.status = status;
  fault.location = std::move(location);
  fault.body = std::move(body);
  fault.amount = amount;
  return fault;
}
}  // namespace

Fault Fault::closeOnRequest() { return makeFault(Kind::CloseOnRequest); }
Fault Fault::stallBeforeHeaders() { return makeFault(Kind::StallBeforeHeaders); }
Fault Fault::stallAfterHeaders() { return makeFault(Kind::StallAfterHeaders); }
Fault Fault::trickle(std::int64_t bytesPerSecond) { return makeFault(Kind::Trickle, 0, {}, {}, bytesPerSecond); }
Fault Fault::dropAfter(std::int64_t bytes) { return makeFault(Kind::DropAfter, 0, {}, {}, bytes); }
Fault Fault::ignoreRange() { return makeFault(Kind::IgnoreRange); }
Fault Fault::wrongRangeStart() { return makeFault(Kind::WrongRangeStart); }
Fault Fault::redirect(int status, std::string location) { return makeFault(Kind::Redirect, status, std::move(location)); }
Fault Fault::respond(int status, std::string body) { return makeFault(Kind::Respond, status, {}, std::move(body)); }
Fault Fault::endlessBody() { return makeFault(Kind::EndlessBody); }
Fault Fault::once() const {
  Fault copy = *this;
  copy.times = 1;
  return copy;
}


namespace {
// A request between httplib's two calls into the server, both on its connection's thread: before
// the body is read (the fault is taken there) and after.
struct Pending {
  RecordedRequest record;
  Fault fault;
};
thread_local Pending pending;

bool addedByHttplib(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}
}  // namespace

struct TestHttpsServer::Impl {
  std::string root;
  TestCerts certs;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread listenThread;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::atomic<int> accepted{0};

  mutable std::mutex mutex;  // guards everything below
  std::map<std::string, Route> routes;
  std::map<std::string, Fault> faults;
  Fault globalFault;
  std::vector<RecordedRequest> requests;
  // stop() must wake connections that wait inside httplib (handshake, keep-alive, reads), and
  // httplib keeps their sockets to itself: the stand-in site's tracker learns each one.
  devsite::TlsConnections connections;

  bool setUpTls(SSL_CTX& ctx);
  httplib::Server::HandlerResponse beforeBody(const httplib::Request& req, httplib::Response& res);
  void handle(const httplib::Request& req, httplib::Response& res);
  Fault takeFault(const std::string& path);
  void fileReply(const RecordedRequest& request, const Fault& fault, Outgoing& out) const;
  void transmit(int fd, std::shared_ptr<const Outgoing> out, const Fault& fault, httplib::Response& res);

};

bool TestHttpsServer::Impl::setUpTls(SSL_CTX& ctx) {
  SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
  return SSL_CTX_use_certificate_chain_file(&ctx, certs.serverCertFile.c_str()) == 1 &&
         SSL_CTX_use_PrivateKey_file(&ctx, certs.serverKeyFile.c_str(), SSL_FILETYPE_PEM) == 1 &&
         SSL_CTX_check_private_key(&ctx) == 1 && connections.attach(ctx);
}

Fault TestHttpsServer::Impl::takeFault(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex);
  auto it = faults.find(path);
  Fault* fault = it != faults.end() ? &it->second : &globalFault;
  Fault taken = *fault;
  if (fault->times > 0 && --fault->times == 0) {
    if (it != faults.end()) faults.erase(it);
    else globalFault = Fault{};
  }
  return taken;
}

// Runs once the request headers are in, before httplib reads the body.
httplib::Server::HandlerResponse TestHttpsServer::Impl::beforeBody(const httplib::Request& req,
                                                                   httplib::Response&) {
  RecordedRequest record;
  record.method = req.method;
  record.target = req.target;
  record.path = req.path;  // httplib percent-decodes it
  record.connection = currentConnection;
  for (const auto& [name, value] : req.headers)
    if (!addedByHttplib(name)) record.headers.emplace_back(lower(name), value);

  Fault fault = takeFault(record.path);
  if (fault.kind == Fault::Kind::CloseOnRequest) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      requests.push_back(std::move(record));
    }
    cutOff(socketOf(req));
    return httplib::Server::HandlerResponse::Handled;
  }
  // httplib hands its handlers a const view of a request object of its own (not const itself).
  // The server answers byte ranges itself, as some faults answer them wrongly, and records bodies
  // as sent: without these fields httplib neither slices the reply nor splits a multipart body
  // into parts nor unpacks a compressed one.
  auto& own = const_cast<httplib::Request&>(req);
  own.ranges.clear();
  if (req.is_multipart_form_data()) own.headers.erase("Content-Type");
  own.headers.erase("Content-Encoding");
  pending = Pending{std::move(record), std::move(fault)};
  return httplib::Server::HandlerResponse::Unhandled;
}

// Runs with the body read, for every method.
void TestHttpsServer::Impl::handle(const httplib::Request& req, httplib::Response& res) {
  Pending taken = std::move(pending);
  RecordedRequest& request = taken.record;
  const Fault& fault = taken.fault;
  request.body = req.body;
  Route route;
  {
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(request);
    auto it = routes.find(request.path);
    if (it != routes.end()) route = it->second;
  }
  int fd = socketOf(req);
  if (fault.kind == Fault::Kind::StallBeforeHeaders) {
    stall(fd, stopping);
    cutOff(fd);
    return;
  }

  auto out = std::make_shared<Outgoing>();
  if (fault.kind == Fault::Kind::Redirect) {
    out->status = fault.status;
    out->headers.emplace_back("Location", fault.location);
  } else if (fault.kind == Fault::Kind::Respond) {
    out->status = fault.status;
    out->text = fault.body;
    out->contentType = "application/json";
  } else if (fault.kind == Fault::Kind::EndlessBody) {
    out->endless = true;
    out->contentType = "application/octet-stream";
  } else if (route) {
    Reply reply = route(request);
    out->status = reply.status;
    out->text = std::move(reply.body);
    out->headers = std::move(reply.headers);
    out->contentType = std::move(reply.contentType);
  } else {
    fileReply(request, fault, *out);
  }
  transmit(fd, std::move(out), fault, res);
}

void TestHttpsServer::Impl::fileReply(const RecordedRequest& request, const Fault& fault, Outgoing& out) const {
  auto refuse = [&out](int status) {
    out.status = status;
    out.text = status == 404 ? "not found" : "not allowed";
    out.contentType = "text/plain";
  };
  if (request.method != "GET" && request.method != "HEAD") return refuse(405);
  const std::string& path = request.path;
  bool unsafe = root.empty() || path.empty() || path[0] != '/' || path.find('\0') != std::string::npos ||
                (path + "/").find("/../") != std::string::npos;
  if (unsafe) return refuse(404);
  std::string full = root + path;
  struct stat st {};
  if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse(404);
  int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return refuse(404);
  std::int64_t size = st.st_size;
  out.file = std::make_shared<base::UniqueFd>(fd);
  out.fileOffset = 0;
  out.fileLength = size;
  out.contentType = "application/octet-stream";
  out.headers.emplace_back("Accept-Ranges", "bytes");

  std::int64_t first = 0, last = -1;
  if (!request.hasHeader("range") || fault.kind == Fault::Kind::IgnoreRange ||
      !parseRange(request.header("range"), first, last))
    return;
  if (first >= size) {
    out.status = 416;
    out.fileLength = 0;
    out.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  if (last < 0 || last >= size) last = size - 1;
  if (fault.kind == Fault::Kind::WrongRangeStart) first = first == 0 ? std::min<std::int64_t>(1, last) : 0;
  out.status = 206;
  out.fileOffset = first;
  out.fileLength = last - first + 1;
  out.headers.emplace_back("Content-Range",
                           "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
}

// Hands the reply to httplib: the status and headers, and a body it pulls piece by piece, which
// is where stalls, trickles and drops happen.
void TestHttpsServer::Impl::transmit(int fd, std::shared_ptr<const Outgoing> out, const Fault& fault,
                                     httplib::Response& res) {
  res.status = out->status;
  for (const auto& [name, value] : out->headers) res.set_header(name, value);
  const std::string type = out->contentType.empty() ? "application/octet-stream" : out->contentType;
  const std::atomic<bool>& stop = stopping;

  if (out->endless) {  // no length: the body runs until the client leaves or the server stops
    res.set_header("Connection", "close");
    res.set_content_provider(type, [out, &stop](size_t, httplib::DataSink& sink) {
      std::string piece = out->piece(0, kPieceBytes);
      return !stop.load() && sink.write(piece.data(), piece.size());
    });
    return;
  }

  const std::int64_t length = out->bodyLength();
  const bool stallFirst = fault.kind == Fault::Kind::StallAfterHeaders;
  if (length == 0 && !stallFirst) {  // httplib adds "Content-Length: 0"
    if (!out->contentType.empty()) res.set_header("Content-Type", out->contentType);
    return;
  }
  const bool trickle = fault.kind == Fault::Kind::Trickle && fault.amount > 0;
  const size_t pieceSize = trickle ? static_cast<size_t>(std::max<std::int64_t>(1, fault.amount / 10)) : kPieceBytes;
  const std::int64_t dropAt = fault.kind == Fault::Kind::DropAfter ? std::min(fault.amount, length) : -1;
  // A stall needs a body to hold back, so an empty one announces a single byte it never sends.
  const auto announced = static_cast<size_t>(std::max<std::int64_t>(length, 1));

  res.set_content_provider(
      announced, type,
      [out, fd, &stop, stallFirst, trickle, pieceSize, dropAt](size_t offset, size_t remaining,
                                                               httplib::DataSink& sink) {
        const auto sent = static_cast<std::int64_t>(offset);
        if (stallFirst) stall(fd, stop);
        if (stallFirst || stop.load() || sent == dropAt) {
          cutOff(fd);
          return false;
        }
        size_t size = std::min(pieceSize, remaining);
        if (dropAt >= 0) size = std::min(size, static_cast<size_t>(dropAt - sent));
        std::string piece = out->piece(sent, size);
        if (piece.empty() || !sink.write(piece.data(), piece.size())) return false;
        const bool dropNow = dropAt >= 0 && sent + static_cast<std::int64_t>(piece.size()) >= dropAt;
        if (dropNow || (trickle && !pause(fd, stop, 100, false))) {
          cutOff(fd);
          return false;
        }
        return true;
      });
}

TestHttpsServer::TestHttpsServer(std::string rootFolder, const TestCerts& certs) : impl_(std::make_unique<Impl>()) {
  impl_->root = std::move(rootFolder);
  while (impl_->root.size() > 1 && impl_->root.back() == '/') impl_->root.pop_back();
  impl_->certs = certs;
}

TestHttpsServer::~TestHttpsServer() { stop(); }

bool TestHttpsServer::start() {
  Impl& s = *impl_;
  if (s.server) return true;
  s.stopping = false;
  s.connections.reset();
  auto server = std::make_unique<httplib::SSLServer>([&s](SSL_CTX& ctx) { return s.setUpTls(ctx); });
  if (!server->is_valid()) return false;
  server->new_task_queue = [&s] { return new ThreadPerConnection(s.accepted); };
  server->set_keep_alive_max_count(kKeepAliveRequests);
  server->set_keep_alive_timeout(kIdleLimitSeconds);
  server->set_read_timeout(kIdleLimitSeconds);
  server->set_write_timeout(kIdleLimitSeconds);
  server->set_pre_routing_handler([&s](const httplib::Request& req, httplib::Response& res) {
    return s.beforeBody(req, res);
  });
  const std::string anyPath = "[\\s\\S]*";
  auto handler = [&s](const httplib::Request& req, httplib::Response& res) { s.handle(req, res); };
  server->Get(anyPath, handler).Post(anyPath, handler).Put(anyPath, handler);
  server->Patch(anyPath, handler).Delete(anyPath, handler).Options(anyPath, handler);

  int port = server->bind_to_any_port("127.0.0.1");
  if (port <= 0) return false;
  s.port = port;
  s.server = std::move(server);
  s.listenThread = std::thread([&s] {
    blockSigpipe();
    s.server->listen_after_bind();
  });
  // httplib's stop() does nothing before its loop runs, so stop() may only come after that.
  for (int waited = 0; !s.server->is_running(); ++waited) {
    if (waited >= 5000) {
      stop();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void TestHttpsServer::stop() {
  Impl& s = *impl_;
  if (!s.server) return;
  s.stopping = true;
  s.connections.cutAll();  // wakes every handshake, read and write still blocked on a connection
  s.server->stop();  // closes the listening socket; the loop then joins the connection threads
  if (s.listenThread.joinable()) s.listenThread.join();
  s.server.reset();
}

int TestHttpsServer::port() const { return impl_->port; }

std::string TestHttpsServer::host() const { return "127.0.0.1:" + std::to_string(impl_->port); }

std::string TestHttpsServer::url(const std::string& path) const { return "https://" + host() + path; }

void TestHttpsServer::setRoute(const std::string& path, Route route) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->routes[path] = std::move(route);
}

void TestHttpsServer::setFault(const std::string& path, Fault fault) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->faults[path] = std::move(fault);
}

void TestHttpsServer::setGlobalFault(Fault fault) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->globalFault = std::move(fault);
}

void TestHttpsServer::clearFaults() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->faults.clear();
  impl_->globalFault = Fault{};
}

std::vector<RecordedRequest> TestHttpsServer::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests;
}

int TestHttpsServer::acceptedConnections() const { return impl_->accepted.load(); }

}  // namespace varnok::test
