#include "platform/linux/socket_instance_lock.h"

#include <glib-unix.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "base/files.h"

namespace varnok::platform::linux_layer {
namespace {

constexpr int kBacklog = 8;
constexpr size_t kMaxConnections = 8;
// Bounds the answer read by readLine() as well as the request collected by serve().
constexpr size_t kMaxRequestBytes = 64;
constexpr int kAnswerTimeoutMs = 2000;  // the asking launcher waits this long for "ok"
constexpr int kServeTimeoutMs = 2000;   // the holder drops a connection that says nothing

struct Address {
  sockaddr_un addr{};
  socklen_t length = 0;
};

// The leading zero byte puts the name in the abstract namespace, so no file is created. Such names
// are not zero-terminated: every byte within the length counts, so the length must stop exactly at
// the name's end. With Linux's 108-byte sun_path, names of 1 to 107 bytes fit.
bool abstractAddress(const std::string& socketName, Address& out) {
  if (socketName.empty() || socketName.size() + 1 > sizeof(out.addr.sun_path)) return false;
  out.addr.sun_family = AF_UNIX;
  out.addr.sun_path[0] = '\0';
  std::memcpy(out.addr.sun_path + 1, socketName.data(), socketName.size());
  out.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + socketName.size());
  return true;
}

// The kernel records these credentials when the connection is made, so the peer cannot choose
// them.
bool peerUid(int fd, uid_t& uid) {
  ucred cred{};
  socklen_t length = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
  uid = cred.uid;
  return true;
}

// A connection to whoever listens on the address; none when nobody does. A full backlog is waited
// for at most kAnswerTimeoutMs.
base::UniqueFd connectTo(const Address& address) {
  base::UniqueFd fd{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (!fd.valid()) return fd;
  // On Linux the send timeout also limits a blocking connect(). 2000 ms becomes 2 s and 0 µs.
  timeval timeout{kAnswerTimeoutMs / 1000, (kAnswerTimeoutMs % 1000) * 1000};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.addr), address.length) != 0) return {};
  return fd;
}

// One line (without its '\n') from the socket within the deadline; empty on timeout or EOF.
std::string readLine(int fd, std::int64_t deadlineMs) {
  // The deadline is absolute, so a peer sending one byte at a time cannot extend the wait. The
  // longest line accepted is 63 bytes; 64 bytes without a '\n' give an empty result.
  std::string line;
  while (line.size() < kMaxRequestBytes) {
    int left = static_cast<int>(deadlineMs - base::files::monotonicMs());
    if (left <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return {};
    char c;
    ssize_t n = ::recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    if (c == '\n') return line;
    line += c;
  }
  return {};
}

}  // namespace

// Abstract names are shared between users, so the uid keeps their instances apart: "app" for uid
// 1000 becomes "app-uid-1000".
std::string instanceSocketName(const std::string& name, unsigned uid) {
  return name + "-uid-" + std::to_string(uid);
}

// Owned by connections_, while both sources hold it as a raw pointer; they must be destroyed
// before it is freed.
struct SocketInstanceLock::Connection {
  SocketInstanceLock* owner;
  int fd;
  std::string request;
  GSource* readSource = nullptr;
  GSource* timeoutSource = nullptr;
};

SocketInstanceLock::SocketInstanceLock(GMainContext* context)
    : context_(g_main_context_ref(context ? context : g_main_context_default())), uid_(::geteuid()) {}

SocketInstanceLock::~SocketInstanceLock() {
  release();
  g_main_context_unref(context_);
}

void SocketInstanceLock::release() {
  while (!connections_.empty()) finish(connections_.front().get());
  if (listenSource_) {
    g_source_destroy(listenSource_);
    g_source_unref(listenSource_);
    listenSource_ = nullptr;
  }
  listenFd_.reset();
  heldName_.clear();
}

void SocketInstanceLock::setActivationHandler(std::function<void()> handler) {
  activationHandler_ = std::move(handler);
}

// Claiming the held name again succeeds without a second socket; a different name fails while one
// is held.
InstanceLock::Claim SocketInstanceLock::claim(const std::string& name) {
  if (listenFd_.valid()) return name == heldName_ ? Claim::Acquired : Claim::Failed;
  Address address;
  if (!abstractAddress(instanceSocketName(name, uid_), address)) return Claim::Failed;

  // Twice: a holder that ends between our bind and our connect leaves the name free.
  for (int attempt = 0; attempt < 2; ++attempt) {
    base::UniqueFd fd{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (!fd.valid()) return Claim::Failed;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address.addr), address.length) == 0) {
      if (::listen(fd.get(), kBacklog) != 0) return Claim::Failed;
      listenFd_ = std::move(fd);
      heldName_ = name;
      listenSource_ = g_unix_fd_source_new(listenFd_.get(), G_IO_IN);
      g_source_set_callback(listenSource_, G_SOURCE_FUNC(&SocketInstanceLock::onListenReady),
                            this, nullptr);
      g_source_attach(listenSource_, context_);
      return Claim::Acquired;
    }
    // Saved first, because closing the socket may change errno.
    int error = errno;
    fd.reset();
    if (error != EADDRINUSE) return Claim::Failed;

    // Abstract names have no owner or permissions: only a launcher of this user is the running
    // instance. A name squatted by another user must not keep ours from starting.
    base::UniqueFd probe = connectTo(address);
    if (!probe.valid()) continue;
    uid_t holder = 0;
    bool ours = peerUid(probe.get(), holder) && holder == uid_;
    return ours ? Claim::HeldByOther : Claim::Failed;
  }
  return Claim::Failed;
}

bool SocketInstanceLock::activateHolder(const std::string& name) {
  Address address;
  if (!abstractAddress(instanceSocketName(name, uid_), address)) return false;
  base::UniqueFd fd = connectTo(address);
  if (!fd.valid()) return false;
  uid_t holder = 0;
  bool answered = false;
  const size_t requestLength = sizeof(kActivateRequest) - 1;
  if (peerUid(fd.get(), holder) && holder == uid_ &&
      ::send(fd.get(), kActivateRequest, requestLength, MSG_NOSIGNAL) == static_cast<ssize_t>(requestLength)) {
    std::string answer = readLine(fd.get(), base::files::monotonicMs() + kAnswerTimeoutMs);
    // readLine() strips the '\n', so it is put back for the comparison.
    answered = answer + "\n" == kActivateAnswer;
  }
  return answered;
}

gboolean SocketInstanceLock::onListenReady(gint, GIOCondition, gpointer self) {
  static_cast<SocketInstanceLock*>(self)->acceptPending();
  return G_SOURCE_CONTINUE;
}

// Accepts until the non-blocking listening socket has nothing left, so one wake-up can take
// several connections.
void SocketInstanceLock::acceptPending() {
  for (;;) {
    int fd = ::accept4(listenFd_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN: all taken; anything else (EMFILE): try again on the next wake-up
    }
    uid_t peer = 0;
    if (!peerUid(fd, peer) || peer != uid_ || connections_.size() >= kMaxConnections) {
      ::close(fd);  // another user's process, or a flood: not answered
      continue;
    }
    auto connection = std::make_unique<Connection>();
    Connection* c = connection.get();
    c->owner = this;
    c->fd = fd;
    c->readSource = g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_set_callback(c->readSource, G_SOURCE_FUNC(&SocketInstanceLock::onConnectionReady),
                          c, nullptr);
    g_source_attach(c->readSource, context_);
    // Runs from the accept and is not restarted by partial data, so it limits the whole exchange.
    c->timeoutSource = g_timeout_source_new(kServeTimeoutMs);
    g_source_set_callback(c->timeoutSource, &SocketInstanceLock::onConnectionTimeout, c, nullptr);
    g_source_attach(c->timeoutSource, context_);
    connections_.push_back(std::move(connection));
  }
}

gboolean SocketInstanceLock::onConnectionReady(gint, GIOCondition, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  connection->owner->serve(connection);
  return G_SOURCE_CONTINUE;  // ignored once serve() finished the connection
}

gboolean SocketInstanceLock::onConnectionTimeout(gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  connection->owner->finish(connection);
  return G_SOURCE_REMOVE;
}

// A request may arrive in pieces, so bytes gather until a '\n'. At most 63 are kept between calls,
// so one more read brings the total to 127 at most.
void SocketInstanceLock::serve(Connection* connection) {
  char buffer[kMaxRequestBytes];
  ssize_t n = ::recv(connection->fd, buffer, sizeof(buffer), 0);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    finish(connection);
    return;
  }
  connection->request.append(buffer, static_cast<size_t>(n));
  size_t end = connection->request.find('\n');
  if (end == std::string::npos) {
    if (connection->request.size() >= kMaxRequestBytes) finish(connection);
    return;
  }
  // The comparison includes the '\n'; bytes after it are ignored.
  bool show = connection->request.substr(0, end + 1) == kActivateRequest;
  if (show) ::send(connection->fd, kActivateAnswer, sizeof(kActivateAnswer) - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  finish(connection);
  // After the connection is gone: the handler may run a nested loop or take its time.
  if (!show || !activationHandler_) return;
  try {
    activationHandler_();
  } catch (...) {
    // Nothing may escape into GLib; the request was answered already.
  }
}

// Frees `connection`, so callers must not touch it afterwards. The sources are destroyed before
// the close so that GLib does not poll a closed or reused descriptor.
void SocketInstanceLock::finish(Connection* connection) {
  for (GSource* source : {connection->readSource, connection->timeoutSource}) {
    g_source_destroy(source);
    g_source_unref(source);
  }
  ::close(connection->fd);
  connections_.remove_if([connection](const std::unique_ptr<Connection>& c) { return c.get() == connection; });
}

}  // namespace varnok::platform::linux_layer
