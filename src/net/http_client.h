// The launcher's small synchronous HTTPS client of its web API: JSON GET and POST and one
// multipart upload, always "https://" + host + path, user agent "VarnokLauncher/2.0".
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/transfer.h"  // kMaxMemoryDownloadBytes

namespace varnok::net {

// The slowest upload a request body is given time for, on top of the request's timeout: the
// crash dump of a client-exit report (up to 8 MiB) gets about eight and a half minutes.
inline constexpr std::int64_t kSendFloorBytesPerSecond = 16 * 1024;

using FormFields = std::vector<std::pair<std::string, std::string>>;

class HttpClient {
 public:
  // True when the request was sent and the whole response (any status) was read. On false the
  // body is empty; status stays 0 unless a status line had arrived. The timeout bounds the whole
  // exchange, redirects included, from the first connection to the last byte of the answer; a
  // request body adds the time it takes to send at kSendFloorBytesPerSecond. Within it, the
  // connection (name lookup, TCP, TLS) and any stretch in which no byte moves are bounded by the
  // timeout too, and the exchange fails when it averages less than the file transfers' low-speed
  // floor over their window (transferTimings()). A server that holds the answer back or trickles
  // it thus fails the request as an unreachable one does. A body above maxBodyBytes fails. host
  // may carry ":port"; pathAndQuery must start with "/". While `cancel` is set the request ends at
  // once with false.
  //
  // Redirects, at most five, https to https only (more, or one to another scheme, fail):
  // - a GET or HEAD follows 301, 302, 303, 307 and 308 to any https host;
  // - any other request (a POST, anything with a body) is sent again only on 307 or 308, with
  //   its method and body, and only to the host it was asked of: its body may hold the sign-in
  //   token or the hero claim. A 307/308 to another host fails; a 301, 302 or 303 comes back as
  //   it is (true with that status), never turned into a GET.
  static bool request(const std::string& host, const std::string& pathAndQuery, const std::string& method,
                      std::optional<std::string_view> body, const std::string& contentType, int timeoutMs,
                      std::string& responseBody, unsigned& status, const std::atomic<bool>* cancel = nullptr,
                      std::int64_t maxBodyBytes = kMaxMemoryDownloadBytes);

  // GET without a body; true only when the request succeeded with status 200.
  static bool getJson(const std::string& host, const std::string& path, std::string& responseBody,
                      int timeoutMs = 10000, const std::atomic<bool>* cancel = nullptr,
                      std::int64_t maxBodyBytes = kMaxMemoryDownloadBytes);

  // POST of a JSON body; returns request's flag, the caller judges the status.
  static bool postJson(const std::string& host, const std::string& path, const std::string& body,
                       std::string& responseBody, unsigned& status, int timeoutMs = 15000,
                       const std::atomic<bool>* cancel = nullptr);

  // POST of multipart form data: the fields in order, then the file part when fileFieldName is
  // not empty.
  static bool postMultipart(const std::string& host, const std::string& path, const FormFields& fields,
                            const std::string& fileFieldName, const std::string& fileName,
                            const std::string& fileBytes, std::string& responseBody, unsigned& status,
                            int timeoutMs = 60000, const std::atomic<bool>* cancel = nullptr);
};

// The multipart body postMultipart sends. Names, values and the file name go in as given.
std::string buildMultipartBody(const std::string& boundary, const FormFields& fields,
                               const std::string& fileFieldName, const std::string& fileName,
                               const std::string& fileBytes);

}  // namespace varnok::net
