#include "net/http_client.h"

#include <memory>

#include "base/files.h"
#include "base/product.h"
#include "net/curl_handle.h"

namespace varnok::net {
namespace {

// Aborts the exchange when neither an upload nor a download byte moved for the timeout.
struct IdleWatch {
  std::int64_t timeoutMs = 0;
  std::int64_t lastMoved = 0;
  std::int64_t lastTotal = 0;
};

int onProgress(void* data, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto& watch = *static_cast<IdleWatch*>(data);
  std::int64_t now = base::files::monotonicMs();
  std::int64_t total = downloaded + uploaded;
  if (total != watch.lastTotal) {
    watch.lastTotal = total;
    watch.lastMoved = now;
  }
  return now - watch.lastMoved > watch.timeoutMs ? 1 : 0;
}

size_t appendBody(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

}  // namespace

bool HttpClient::request(const std::string& host, const std::string& pathAndQuery, const std::string& method,
                         std::optional<std::string_view> body, const std::string& contentType, int timeoutMs,
                         std::string& responseBody, unsigned& status) {
  responseBody.clear();
  status = 0;
  // A path that does not start with "/" could move the host part ("@other.host/...").
  if (pathAndQuery.empty() || pathAndQuery[0] != '/') return false;
  CURL* h = detail::threadHandle();
  if (!h) return false;

  std::string url = "https://" + host + pathAndQuery;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_USERAGENT, base::product::kUserAgent);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
  IdleWatch watch{timeoutMs, base::files::monotonicMs(), 0};
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &watch);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &responseBody);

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

  // libcurl sends with MSG_NOSIGNAL (TLS too, through its own BIO): a peer that closes while
  // the body goes out gives an error, not SIGPIPE.
  CURLcode rc = curl_easy_perform(h);
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  status = code > 0 ? static_cast<unsigned>(code) : 0;
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  if (rc != CURLE_OK) {
    responseBody.clear();
    return false;
  }
  return true;
}

bool HttpClient::getJson(const std::string& host, const std::string& path, std::string& responseBody,
                         int timeoutMs) {
  unsigned status = 0;
  return request(host, path, "GET", std::nullopt, "application/json", timeoutMs, responseBody, status) &&
         status == 200;
}

bool HttpClient::postJson(const std::string& host, const std::string& path, const std::string& body,
                          std::string& responseBody, unsigned& status, int timeoutMs) {
  return request(host, path, "POST", body, "application/json", timeoutMs, responseBody, status);
}

bool HttpClient::postMultipart(const std::string& host, const std::string& path, const FormFields& fields,
                               const std::string& fileFieldName, const std::string& fileName,
                               const std::string& fileBytes, std::string& responseBody, unsigned& status,
                               int timeoutMs) {
  std::string boundary = "----VarnokLauncher" + std::to_string(base::files::monotonicMs());
  std::string body = buildMultipartBody(boundary, fields, fileFieldName, fileName, fileBytes);
  return request(host, path, "POST", body, "multipart/form-data; boundary=" + boundary, timeoutMs,
                 responseBody, status);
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
