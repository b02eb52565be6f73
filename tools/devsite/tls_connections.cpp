/*
 * Tracks the socket of each TLS connection from its first handshake until its SSL is freed, so
 * that another thread can shut them all down. OpenSSL's callbacks drive it: the context leads to
 * this object, and a slot on the SSL marks it as known. The mutex guards the map and orders
 * adoption against cutting.
 */
#include "devsite/tls_connections.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace varnok::devsite {

int TlsConnections::exIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &TlsConnections::onSslFree);
  return index;
}

bool TlsConnections::attach(SSL_CTX& ctx) {
  if (exIndex() < 0) return false;
  SSL_CTX_set_app_data(&ctx, this);
  SSL_CTX_set_info_callback(&ctx, &TlsConnections::onHandshakeInfo);
  return true;
}

void TlsConnections::onHandshakeInfo(const SSL* ssl, int where, int) {
  if (!(where & SSL_CB_HANDSHAKE_START)) return;
  auto* self = static_cast<TlsConnections*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  if (self) self->adopt(const_cast<SSL*>(ssl));
}

// The index is process-wide, so this also runs for an SSL that was never adopted; its slot is
// null.
void TlsConnections::onSslFree(void* parent, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
  if (ptr) static_cast<TlsConnections*>(ptr)->forget(static_cast<const SSL*>(parent));
}

void TlsConnections::adopt(SSL* ssl) {
  if (SSL_get_ex_data(ssl, exIndex())) return;  // a later handshake on a known connection
  SSL_set_ex_data(ssl, exIndex(), this);
  int fd = SSL_get_fd(ssl);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::lock_guard<std::mutex> lock(mutex_);
  sockets_[ssl] = fd;
  // A socket adopted after cutAll released the lock is missing from its loop and is shut down here
  // instead.
  if (cutting_.load()) ::shutdown(fd, SHUT_RDWR);
}

// Waits while cutAll runs, so a descriptor cannot be closed and reused in the middle of its loop.
void TlsConnections::forget(const SSL* ssl) {
  std::lock_guard<std::mutex> lock(mutex_);
  sockets_.erase(ssl);
}

void TlsConnections::cutAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  cutting_ = true;
  for (const auto& [ssl, fd] : sockets_) ::shutdown(fd, SHUT_RDWR);
}

// Only lets new connections live; sockets already shut down stay so.
void TlsConnections::reset() { cutting_ = false; }

}  // namespace varnok::devsite
