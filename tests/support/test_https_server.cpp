#include "support/test_https_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <thread>

namespace varnok::test {
namespace {

constexpr int kPollSliceMs = 50;
constexpr size_t kMaxHeadBytes = 64 * 1024;
constexpr size_t kPieceBytes = 16 * 1024;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return text;
}

std::string trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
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

// What goes back for one request: a status, headers and a body held in memory, taken from a
// file range, or endless.
struct Outgoing {
  int status = 200;
  HeaderFields headers;
  std::string text;
  int fileFd = -1;
  std::int64_t fileOffset = 0;
  std::int64_t fileLength = 0;
  bool endless = false;
  bool headOnly = false;

  Outgoing() = default;
  Outgoing(const Outgoing&) = delete;
  Outgoing& operator=(const Outgoing&) = delete;
  ~Outgoing() {
    if (fileFd >= 0) ::close(fileFd);
  }
  std::int64_t bodyLength() const {
    return fileFd >= 0 ? fileLength : static_cast<std::int64_t>(text.size());
  }
};

struct Connection {
  int fd = -1;  // guarded by the server's mutex once the thread runs
  int id = 0;
  std::thread thread;
  bool done = false;
};

// One TLS connection's reading and writing, every wait cut short by the server's stop.
class Link {
 public:
  Link(SSL* ssl, int fd, const std::atomic<bool>& stopping) : ssl_(ssl), fd_(fd), stopping_(stopping) {}

  bool readHead(std::string& head) {
    for (;;) {
      size_t end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) {
        head = buffer_.substr(0, end);
        buffer_.erase(0, end + 4);
        return true;
      }
      if (buffer_.size() > kMaxHeadBytes || !fill()) return false;
    }
  }

  bool readBody(size_t length, std::string& body) {
    while (buffer_.size() < length)
      if (!fill()) return false;
    body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return true;
  }

  bool send(const char* data, size_t size) {
    while (size > 0) {
      int n = SSL_write(ssl_, data, static_cast<int>(std::min<size_t>(size, 1 << 20)));
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  bool send(const std::string& text) { return send(text.data(), text.size()); }

  // Waits up to ms; false when the server stops or the peer went away (or, with anyInput, sent
  // anything at all) in that time.
  bool pause(int ms, bool anyInput) {
    for (int waited = 0; waited < ms; waited += kPollSliceMs) {
      if (stopping_.load()) return false;
      pollfd p{fd_, static_cast<short>(POLLIN | POLLRDHUP), 0};
      int slice = std::min(kPollSliceMs, ms - waited);
      if (::poll(&p, 1, slice) > 0) {
        if (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return false;
        if (anyInput && (p.revents & POLLIN)) return false;
      }
    }
    return !stopping_.load();
  }

  // Until the server stops or the peer leaves.
  void stall() {
    while (pause(1000, true)) {
    }
  }

 private:
  bool fill() {
    while (SSL_pending(ssl_) == 0) {
      if (stopping_.load()) return false;
      pollfd p{fd_, POLLIN, 0};
      int r = ::poll(&p, 1, kPollSliceMs);
      if (r < 0 && errno != EINTR) return false;
      if (r > 0) break;
    }
    char chunk[16384];
    int n = SSL_read(ssl_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  SSL* ssl_;
  int fd_;
  const std::atomic<bool>& stopping_;
  std::string buffer_;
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

struct TestHttpsServer::Impl {
  std::string root;
  TestCerts certs;
  SSL_CTX* ctx = nullptr;
  int listenFd = -1;
  int wakeFd = -1;  // written by stop() to end the accept loop's wait at once
  int port = 0;
  std::atomic<bool> stopping{false};
  std::thread acceptThread;
  std::atomic<int> accepted{0};

  mutable std::mutex mutex;  // guards everything below
  std::map<std::string, Route> routes;
  std::map<std::string, Fault> faults;
  Fault globalFault;
  std::vector<RecordedRequest> requests;
  std::list<std::unique_ptr<Connection>> connections;

  void acceptLoop();
  void reapFinished();
  void serve(Connection& connection);
  bool handleOne(Link& link, int connectionId, bool& abrupt);
  Fault takeFault(const std::string& path);
  void fileReply(const RecordedRequest& request, const Fault& fault, Outgoing& out) const;
  bool transmit(Link& link, Outgoing& out, const Fault& fault, bool keepAlive, bool& abrupt) const;
};

void TestHttpsServer::Impl::acceptLoop() {
  // Connection threads inherit this: a client that leaves while we write must not raise SIGPIPE.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  while (!stopping.load()) {
    pollfd p[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int ready = ::poll(p, 2, kPollSliceMs);
    reapFinished();
    if (ready <= 0 || !(p[0].revents & POLLIN)) continue;
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->id = accepted.fetch_add(1) + 1;
    Connection* raw = connection.get();
    std::lock_guard<std::mutex> lock(mutex);
    connections.push_back(std::move(connection));
    raw->thread = std::thread([this, raw] { serve(*raw); });
  }
}

void TestHttpsServer::Impl::reapFinished() {
  std::list<std::unique_ptr<Connection>> finished;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = connections.begin(); it != connections.end();) {
      if ((*it)->done) {
        finished.push_back(std::move(*it));
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& connection : finished) connection->thread.join();
}

void TestHttpsServer::Impl::serve(Connection& connection) {
  int fd;
  {
    std::lock_guard<std::mutex> lock(mutex);
    fd = connection.fd;
  }
  SSL* ssl = SSL_new(ctx);
  if (ssl && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1) {
    Link link(ssl, fd, stopping);
    bool abrupt = false;
    while (!stopping.load() && handleOne(link, connection.id, abrupt)) {
    }
    if (!abrupt) SSL_shutdown(ssl);
  }
  if (ssl) SSL_free(ssl);
  ERR_clear_error();
  std::lock_guard<std::mutex> lock(mutex);
  ::close(connection.fd);
  connection.fd = -1;
  connection.done = true;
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

// Returns whether the connection stays open for the next request.
bool TestHttpsServer::Impl::handleOne(Link& link, int connectionId, bool& abrupt) {
  std::string head;
  if (!link.readHead(head)) return false;

  RecordedRequest request;
  request.connection = connectionId;
  size_t lineEnd = head.find("\r\n");
  std::string requestLine = head.substr(0, lineEnd);
  size_t space1 = requestLine.find(' ');
  size_t space2 = requestLine.find(' ', space1 == std::string::npos ? space1 : space1 + 1);
  if (space1 == std::string::npos || space2 == std::string::npos) return false;
  request.method = requestLine.substr(0, space1);
  request.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
  request.path = percentDecode(request.target.substr(0, request.target.find('?')));
  for (size_t pos = lineEnd; pos != std::string::npos && pos < head.size();) {
    size_t start = pos + 2;
    size_t end = head.find("\r\n", start);
    std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t colon = line.find(':');
    if (colon != std::string::npos)
      request.headers.emplace_back(lower(line.substr(0, colon)), trim(line.substr(colon + 1)));
    pos = end;
  }

  Fault fault = takeFault(request.path);
  if (fault.kind == Fault::Kind::CloseOnRequest) {
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(request);
    abrupt = true;
    return false;
  }
  if (lower(request.header("expect")) == "100-continue" && !link.send("HTTP/1.1 100 Continue\r\n\r\n"))
    return false;
  std::string length = request.header("content-length");
  if (!length.empty()) {
    size_t size = 0;
    try {
      size = std::stoull(length);
    } catch (...) {
      return false;
    }
    if (!link.readBody(size, request.body)) return false;
  }

  Route route;
  {
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(request);
    auto it = routes.find(request.path);
    if (it != routes.end()) route = it->second;
  }
  bool keepAlive = lower(request.header("connection")) != "close";

  if (fault.kind == Fault::Kind::StallBeforeHeaders) {
    link.stall();
    abrupt = true;
    return false;
  }
  Outgoing out;
  out.headOnly = request.method == "HEAD";
  if (fault.kind == Fault::Kind::Redirect) {
    out.status = fault.status;
    out.headers.emplace_back("Location", fault.location);
  } else if (fault.kind == Fault::Kind::Respond) {
    out.status = fault.status;
    out.text = fault.body;
    out.headers.emplace_back("Content-Type", "application/json");
  } else if (fault.kind == Fault::Kind::EndlessBody) {
    out.endless = true;
    out.headers.emplace_back("Content-Type", "application/octet-stream");
  } else if (route) {
    Reply reply = route(request);
    out.status = reply.status;
    out.text = std::move(reply.body);
    out.headers = std::move(reply.headers);
    if (!reply.contentType.empty()) out.headers.emplace_back("Content-Type", reply.contentType);
  } else {
    fileReply(request, fault, out);
  }
  return transmit(link, out, fault, keepAlive, abrupt);
}

void TestHttpsServer::Impl::fileReply(const RecordedRequest& request, const Fault& fault, Outgoing& out) const {
  auto notFound = [&out](int status) {
    out.status = status;
    out.text = status == 404 ? "not found" : "not allowed";
    out.headers.emplace_back("Content-Type", "text/plain");
  };
  if (request.method != "GET" && request.method != "HEAD") return notFound(405);
  const std::string& path = request.path;
  bool unsafe = root.empty() || path.empty() || path[0] != '/' || path.find('\0') != std::string::npos ||
                (path + "/").find("/../") != std::string::npos;
  if (unsafe) return notFound(404);
  std::string full = root + path;
  struct stat st {};
  if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return notFound(404);
  int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return notFound(404);
  std::int64_t size = st.st_size;
  out.fileFd = fd;
  out.fileOffset = 0;
  out.fileLength = size;
  out.headers.emplace_back("Content-Type", "application/octet-stream");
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

bool TestHttpsServer::Impl::transmit(Link& link, Outgoing& out, const Fault& fault, bool keepAlive,
                                     bool& abrupt) const {
  if (out.endless) keepAlive = false;
  std::string head = "HTTP/1.1 " + std::to_string(out.status) + " " + reasonPhrase(out.status) + "\r\n";
  for (const auto& [name, value] : out.headers) head += name + ": " + value + "\r\n";
  if (!out.endless) head += "Content-Length: " + std::to_string(out.bodyLength()) + "\r\n";
  if (!keepAlive) head += "Connection: close\r\n";
  head += "\r\n";
  if (!link.send(head)) return false;
  if (fault.kind == Fault::Kind::StallAfterHeaders) {
    link.stall();
    abrupt = true;
    return false;
  }
  if (out.headOnly) return keepAlive;

  bool trickle = fault.kind == Fault::Kind::Trickle && fault.amount > 0;
  size_t pieceSize = trickle ? static_cast<size_t>(std::max<std::int64_t>(1, fault.amount / 10)) : kPieceBytes;
  std::int64_t dropAt = fault.kind == Fault::Kind::DropAfter ? fault.amount : -1;
  std::int64_t total = out.endless ? INT64_MAX : out.bodyLength();
  std::string piece;
  for (std::int64_t sent = 0; sent < total;) {
    if (stopping.load()) {
      abrupt = true;
      return false;
    }
    size_t size = static_cast<size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(pieceSize), total - sent));
    if (dropAt >= 0) size = static_cast<size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(size), dropAt - sent));
    if (size == 0) {  // the drop point: end the connection without a TLS close
      abrupt = true;
      return false;
    }
    if (out.endless) {
      piece.assign(size, 'x');
    } else if (out.fileFd >= 0) {
      piece.resize(size);
      ssize_t n = ::pread(out.fileFd, piece.data(), size, out.fileOffset + sent);
      if (n <= 0) return false;
      piece.resize(static_cast<size_t>(n));
    } else {
      piece = out.text.substr(static_cast<size_t>(sent), size);
    }
    if (!link.send(piece)) return false;
    sent += static_cast<std::int64_t>(piece.size());
    if (trickle && !link.pause(100, false)) {
      abrupt = true;
      return false;
    }
  }
  if (dropAt >= 0) {
    abrupt = true;
    return false;
  }
  return keepAlive;
}

TestHttpsServer::TestHttpsServer(std::string rootFolder, const TestCerts& certs) : impl_(std::make_unique<Impl>()) {
  impl_->root = std::move(rootFolder);
  while (impl_->root.size() > 1 && impl_->root.back() == '/') impl_->root.pop_back();
  impl_->certs = certs;
}

TestHttpsServer::~TestHttpsServer() { stop(); }

bool TestHttpsServer::start() {
  Impl& s = *impl_;
  if (s.acceptThread.joinable()) return true;
  s.ctx = SSL_CTX_new(TLS_server_method());
  if (!s.ctx) return false;
  SSL_CTX_set_min_proto_version(s.ctx, TLS1_2_VERSION);
  if (SSL_CTX_use_certificate_chain_file(s.ctx, s.certs.serverCertFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(s.ctx, s.certs.serverKeyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(s.ctx) != 1) {
    stop();
    return false;
  }
  s.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  s.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s.listenFd < 0 || s.wakeFd < 0) {
    stop();
    return false;
  }
  int one = 1;
  ::setsockopt(s.listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(s.listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s.listenFd, 64) != 0 ||
      ::getsockname(s.listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    stop();
    return false;
  }
  s.port = ntohs(address.sin_port);
  s.stopping = false;
  s.acceptThread = std::thread([&s] { s.acceptLoop(); });
  return true;
}

void TestHttpsServer::stop() {
  Impl& s = *impl_;
  s.stopping = true;
  if (s.wakeFd >= 0) {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(s.wakeFd, &one, sizeof one);
  }
  if (s.acceptThread.joinable()) s.acceptThread.join();
  std::list<std::unique_ptr<Connection>> open;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Wakes every read, write and handshake still blocked on a connection.
    for (auto& connection : s.connections)
      if (connection->fd >= 0) ::shutdown(connection->fd, SHUT_RDWR);
    open.swap(s.connections);
  }
  for (auto& connection : open) connection->thread.join();
  if (s.listenFd >= 0) ::close(s.listenFd);
  if (s.wakeFd >= 0) ::close(s.wakeFd);
  s.listenFd = -1;
  s.wakeFd = -1;
  if (s.ctx) SSL_CTX_free(s.ctx);
  s.ctx = nullptr;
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
