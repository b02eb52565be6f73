#include "net/curl_handle.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <mutex>

#include "build_config.h"

namespace varnok::net {
namespace {

std::mutex trustMutex;
std::string extraCaPath = build::kExtraCaFile;
// Bumped by every change of the extra CA, so that kept handles (and their cached CA stores and
// TLS sessions) made under the old trust are replaced.
std::atomic<unsigned> trustGeneration{0};

struct ThreadHandle {
  CURL* handle = nullptr;
  unsigned generation = 0;
  std::string caFile;  // the extra CA this handle trusts; its address is the TLS hook's data
  ~ThreadHandle() {
    if (handle) curl_easy_cleanup(handle);
  }
};
thread_local ThreadHandle current;

// Called by libcurl for every new TLS context, after the system bundle was loaded into it.
CURLcode addExtraCa(CURL*, void* sslContext, void* data) {
  const auto* path = static_cast<const std::string*>(data);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  // A file that cannot be read adds nothing; the system store still applies.
  if (store) X509_STORE_load_file(store, path->c_str());
  ERR_clear_error();
  return CURLE_OK;
}

// HTTPS only, for the request and every redirect. The launcher runs with the system's libcurl,
// and one older than 7.85 (Ubuntu 22.04 has 7.81, RHEL 9 7.76) knows only the bit-mask options:
// without them it would follow a redirect to plain HTTP.
void allowHttpsOnly(CURL* h) {
  if (curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK)
    return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  curl_easy_setopt(h, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS));
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS));
#pragma GCC diagnostic pop
}

void applySharedOptions(CURL* h, const std::string* caFile) {
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  allowHttpsOnly(h);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // The system bundle (CURLOPT_CAINFO's default) holds every system CA; without a CA folder
  // libcurl may keep the parsed store for the next connection instead of parsing it again.
  curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 86400L);
  if (!caFile->empty()) {
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, addExtraCa);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, caFile);
  }
}

}  // namespace

void setExtraCaFile(const std::string& pemPath) {
  std::lock_guard<std::mutex> lock(trustMutex);
  if (extraCaPath == pemPath) return;
  extraCaPath = pemPath;
  trustGeneration.fetch_add(1);
}

std::string extraCaFile() {
  std::lock_guard<std::mutex> lock(trustMutex);
  return extraCaPath;
}

namespace detail {

void applySharedOptions(CURL* h, const std::string* caFile) { net::applySharedOptions(h, caFile); }

CURL* threadHandle() {
  unsigned generation = trustGeneration.load();
  if (current.handle && current.generation != generation) {
    curl_easy_cleanup(current.handle);
    current.handle = nullptr;
  }
  if (current.handle) {
    curl_easy_reset(current.handle);  // keeps live connections and the TLS session cache
  } else {
    current.handle = curl_easy_init();
    if (!current.handle) return nullptr;
    current.generation = generation;
    current.caFile = extraCaFile();
  }
  applySharedOptions(current.handle, &current.caFile);
  return current.handle;
}

}  // namespace detail
}  // namespace varnok::net
