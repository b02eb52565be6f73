#include "net/http_client.h"

#include <algorithm>
#include <memory>

#include "base/ascii_case.h"
#include "base/files.h"
#include "base/product.h"
#include "net/curl_handle.h"
#include "net/transfer.h"  // transferTimings

namespace varnok::net {
namespace {

constexpr int kMaxRedirects = 5;

// Aborts the exchange when neither an upload nor a download byte moved for the timeout, or at
// once when the caller's cancel flag is set.
struct IdleWatch {
  std::int64_t timeoutMs = 0;
  std::int64_t lastMoved = 0;
  std::int64_t lastTotal = 0;
  const std::atomic<bool>* cancel = nullptr;
};

int onProgress(void* data, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto& watch = *static_cast<IdleWatch*>(data);
  if (watch.cancel && watch.cancel->load()) return 1;
  std::int64_t now = base::files::monotonicMs();
  std::int64_t total = downloaded + uploaded;
  if (total != watch.lastTotal) {
    watch.lastTotal = total;
    watch.lastMoved = now;
  }
  return now - watch.lastMoved > watch.timeoutMs ? 1 : 0;
}

struct BodySink {
  std::string* body;
  std::int64_t maxBytes;
};

// Refusing the bytes past the limit makes libcurl end the transfer with an error.
size_t appendBody(char* data, size_t size, size_t count, void* out) {
  auto& sink = *static_cast<BodySink*>(out);
  size_t bytes = size * count;
  if (static_cast<std::int64_t>(sink.body->size() + bytes) > sink.maxBytes) return 0;
  sink.body->append(data, bytes);
  return bytes;
}

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;
using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// Scheme, host (lower case) and port (the default one when none is written) of an absolute URL.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> originOf(const std::string& url) {
  UrlHandle parsed(curl_url(), curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  Origin origin;
  std::string* parts[] = {&origin.scheme, &origin.host, &origin.port};
  const CURLUPart ids[] = {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT};
  for (int i = 0; i < 3; ++i) {
    char* value = nullptr;
    if (curl_url_get(parsed.get(), ids[i], &value, CURLU_DEFAULT_PORT) != CURLUE_OK) return std::nullopt;
    *parts[i] = base::lowerAscii(value);
    curl_free(value);
  }
  return origin;
}

enum class Hop { Done, Follow, Fail };

// What to do with a finished answer: keep it, follow its Location (into `next`), or fail.
Hop nextHop(CURL* h, long code, bool safeMethod, const Origin& asked, std::string& next) {
  bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
  char* location = nullptr;
  curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
  if (!redirect || !location) return Hop::Done;
  // A 301/302/303 would turn the request into a GET; one that carries a body is not re-sent.
  bool keepsMethod = code == 307 || code == 308;
  if (!safeMethod && !keepsMethod) return Hop::Done;
  std::optional<Origin> target = originOf(location);
  if (!target || target->scheme != "https") return Hop::Fail;
  if (!safeMethod && !(*target == asked)) return Hop::Fail;  // the body stays with the host asked
  next = location;
  return Hop::Follow;
}

}  // namespace

bool HttpClient::request(const std::string& host, const std::string& pathAndQuery, const std::string& method,
                         std::optional<std::string_view> body, const std::string& contentType, int timeoutMs,
                         std::string& responseBody, unsigned& status, const std::atomic<bool>* cancel,
                         std::int64_t maxBodyBytes) {
  responseBody.clear();
  status = 0;
  // A path that does not start with "/" could move the host part ("@other.host/...").
  if (pathAndQuery.empty() || pathAndQuery[0] != '/') return false;
  if (cancel && cancel->load()) return false;
  std::string url = "https://" + host + pathAndQuery;
  std::optional<Origin> asked = originOf(url);
  if (!asked) return false;
  CURL* h = detail::threadHandle();
  if (!h) return false;

  curl_easy_setopt(h, CURLOPT_USERAGENT, base::product::kUserAgent);
  // Redirects are followed here, hop by hop, so that a body never leaves the host asked.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
  IdleWatch watch{timeoutMs, 0, 0, cancel};
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &watch);
  BodySink sink{&responseBody, std::min(maxBodyBytes, kMaxMemoryDownloadBytes)};
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  const TransferTimings floor = transferTimings();
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, floor.lowSpeedBytesPerSecond);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, floor.lowSpeedWindowSeconds);
  // The whole exchange, every hop included, ends by this time.
  const std::int64_t sendMs = body ? static_cast<std::int64_t>(body->size()) * 1000 / kSendFloorBytesPerSecond : 0;
  const std::int64_t deadline = base::files::monotonicMs() + timeoutMs + sendMs;

  // With a body: its type and "Accept: application/json". Without: no header of our own, and
  // libcurl's default "Accept: */*" (and its form type for an empty POST) taken away.
  curl_slist* list = nullptr;
  if (body) {
    list = curl_slist_append(list, ("Content-Type: " + contentType).c_str());
    list = curl_slist_append(list, "Accept: application/json");
    list = curl_slist_append(list, "Expect:");
  } else {
    list = curl_slist_append(list, "Accept:");
    list = curl_slist_append(list, "Content-Type:");
  }
  HeaderList headers(list, curl_slist_free_all);
  if (!headers) return false;
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  if (body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
    if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (method == "POST") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  const bool safeMethod = !body && (method == "GET" || method == "HEAD");

  bool ok = false;
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    responseBody.clear();
    watch.lastMoved = base::files::monotonicMs();
    watch.lastTotal = 0;
    const std::int64_t left = deadline - watch.lastMoved;
    if (left <= 0) break;
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // libcurl sends with MSG_NOSIGNAL (TLS too, through its own BIO): a peer that closes while
    // the body goes out gives an error, not SIGPIPE.
    CURLcode rc = curl_easy_perform(h);
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    status = code > 0 ? static_cast<unsigned>(code) : 0;
    if (rc != CURLE_OK) break;
    Hop next = nextHop(h, code, safeMethod, *asked, url);
    if (next == Hop::Done) ok = true;
    if (next != Hop::Follow) break;
  }  // a sixth redirect ends the loop with ok still false
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  if (!ok) responseBody.clear();
  return ok;
}

bool HttpClient::getJson(const std::string& host, const std::string& path, std::string& responseBody,
                         int timeoutMs, const std::atomic<bool>* cancel, std::int64_t maxBodyBytes) {
  unsigned status = 0;
  return request(host, path, "GET", std::nullopt, "application/json", timeoutMs, responseBody, status, cancel,
                 maxBodyBytes) &&
         status == 200;
}

bool HttpClient::postJson(const std::string& host, const std::string& path, const std::string& body,
                          std::string& responseBody, unsigned& status, int timeoutMs,
                          const std::atomic<bool>* cancel) {
  return request(host, path, "POST", body, "application/json", timeoutMs, responseBody, status, cancel);
}

bool HttpClient::postMultipart(const std::string& host, const std::string& path, const FormFields& fields,
                               const std::string& fileFieldName, const std::string& fileName,
                               const std::string& fileBytes, std::string& responseBody, unsigned& status,
                               int timeoutMs, const std::atomic<bool>* cancel) {
  std::string boundary = "----VarnokLauncher" + std::to_string(base::files::monotonicMs());
  std::string body = buildMultipartBody(boundary, fields, fileFieldName, fileName, fileBytes);
  return request(host, path, "POST", body, "multipart/form-data; boundary=" + boundary, timeoutMs,
                 responseBody, status, cancel);
}

std::string buildMultipartBody(const std::string& boundary, const FormFields& fields,
                               const std::string& fileFieldName, const std::string& fileName,
                               const std::string& fileBytes) {
  std::string body;
  for (const auto& [name, value] : fields) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
    body += value;
    body += "\r\n";
  }
  if (!fileFieldName.empty()) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + fileFieldName +
            "\"; filename=\"" + fileName + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    body += fileBytes;
    body += "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  return body;
}

}  // namespace varnok::net
