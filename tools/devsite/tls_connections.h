// The sockets of an httplib TLS server's connections, so that a stop can wake every one of them:
// httplib keeps its sockets to itself and would wait out handshakes, keep-alive pauses and reads.
// The handshake callback learns each socket (and sets TCP_NODELAY, as httplib writes a reply's
// head and body apart); the free callback of the SSL, which httplib frees before it closes the
// socket, forgets it again.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <map>
#include <mutex>

namespace varnok::devsite {

class TlsConnections {
 public:
  // Installs the callbacks on the server's context; false when OpenSSL cannot give an index.
  // The context's app data is taken for this object.
  bool attach(SSL_CTX& ctx);
  // Shuts down every known socket, and every one that starts a handshake from now on, until reset().
  void cutAll();
  void reset();

 private:
  static int exIndex();
  static void onHandshakeInfo(const SSL* ssl, int where, int value);
  static void onSslFree(void* parent, void* ptr, CRYPTO_EX_DATA* data, int index, long argl, void* argp);
  void adopt(SSL* ssl);
  void forget(const SSL* ssl);

  std::mutex mutex_;
  std::map<const SSL*, int> sockets_;
  std::atomic<bool> cutting_{false};
};

}  // namespace varnok::devsite
