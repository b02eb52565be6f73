#include "platform/linux/webkit_context.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/files.h"
#include "base/private_folder.h"
#include "base/product.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/webkit_symbols.h"
#include "platform/navigation.h"

namespace varnok::platform::linux_layer {

struct WebKitContext::Scheme {
  std::string folder;
};

namespace {

// g_bytes_new copies the body and the stream takes its own reference to the bytes, so both the
// string and the local reference may go before WebKit has read the stream. Any status other than
// 200 gets the phrase "Not Found".
void finish(WebKitURISchemeRequest* request, std::string body, int status, const std::string& contentType) {
  gsize size = body.size();
  GBytes* bytes = g_bytes_new(body.data(), size);
  GObjectPtr<GInputStream> stream{g_memory_input_stream_new_from_bytes(bytes)};
  GObjectPtr<WebKitURISchemeResponse> response{
      webkit().webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size))};
  webkit().webkit_uri_scheme_response_set_status(response.get(), status, status == 200 ? "OK" : "Not Found");
  webkit().webkit_uri_scheme_response_set_content_type(response.get(), contentType.c_str());
  // The files are rewritten at every start: never serve a stale copy from the cache.
  SoupMessageHeaders* headers = webkit().soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  webkit().soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit().soup_message_headers_set_content_type(headers, contentType.c_str(), nullptr);
  webkit().webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit().webkit_uri_scheme_request_finish_with_response(request, response.get());
  g_bytes_unref(bytes);
}

// The request's path when it is addressed to the launcher host; nullopt for any other host.
std::optional<std::string> launcherPath(const char* uri) {
  // The ENCODED flag leaves percent escapes in the path as they are, so servedFilePath receives
  // "%2F" and not "/".
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed) return std::nullopt;
  std::optional<std::string> path;
  const char* host = g_uri_get_host(parsed);
  // The port is -1 only when the URI names none; a URI with a port or user info is refused even on
  // the right host.
  if (host && std::string(host) == base::product::kPageHost && g_uri_get_port(parsed) == -1 &&
      !g_uri_get_userinfo(parsed))
    path = g_uri_get_path(parsed);
  g_uri_unref(parsed);
  return path;
}

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  const auto* scheme = static_cast<const WebKitContext::Scheme*>(data);
  auto path = launcherPath(webkit().webkit_uri_scheme_request_get_uri(request));
  if (path) {
    if (auto file = platform::servedFilePath(scheme->folder, *path)) {
      if (auto bytes = base::files::readFile(*file)) {
        finish(request, std::move(*bytes), 200, platform::contentTypeFor(*file));
        return;
      }
    }
  }
  finish(request, {}, 404, "text/plain");
}

}  // namespace

WebKitContext::WebKitContext(const std::string& dataDir) {
  std::string base = dataDir + "/webview";
  // WebKit creates its folders and databases with the process's umask. Its folders go inside
  // private ones, and the cookie database is made 0600 before WebKit first opens it (SQLite
  // gives its journal files the database's mode).
  base::files::ensurePrivateFolder(base + "/cache");
  int cookies = ::open((base + "/cookies.sqlite").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (cookies >= 0) ::close(cookies);
  GObjectPtr<WebKitWebsiteDataManager> data{static_cast<WebKitWebsiteDataManager*>(
      g_object_new(webkit().webkit_website_data_manager_get_type(), "base-data-directory", base.c_str(),
                   "base-cache-directory", (base + "/cache").c_str(), nullptr))};
  context_.reset(webkit().webkit_web_context_new_with_website_data_manager(data.get()));
  webkit().webkit_cookie_manager_set_persistent_storage(
      webkit().webkit_website_data_manager_get_cookie_manager(data.get()), (base + "/cookies.sqlite").c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  scheme_ = new Scheme;
  webkit().webkit_web_context_register_uri_scheme(context_.get(), platform::kPageScheme, &onSchemeRequest, scheme_,
                                                  [](gpointer p) { delete static_cast<Scheme*>(p); });
  WebKitSecurityManager* security = webkit().webkit_web_context_get_security_manager(context_.get());
  webkit().webkit_security_manager_register_uri_scheme_as_secure(security, platform::kPageScheme);
  webkit().webkit_security_manager_register_uri_scheme_as_cors_enabled(security, platform::kPageScheme);
}

void WebKitContext::setServedFolder(const std::string& folder) { scheme_->folder = folder; }

}  // namespace varnok::platform::linux_layer
