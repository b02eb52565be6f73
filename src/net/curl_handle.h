// What every libcurl call of the launcher shares: one easy handle per thread, kept between calls
// so that calls made one after another reuse the connection, the TLS session and the parsed CA
// store, and the options that make every call https-only with full certificate checks.
#pragma once

#include <curl/curl.h>

#include <string>

#include "net/tls_trust.h"

namespace varnok::net::detail {

// The calling thread's easy handle, reset to libcurl's defaults and given the shared options:
// https only (redirects too), peer and host verification against the system CA bundle plus the
// extra CA, CA store cache, HTTP/1.1, no signals. Every option of the call must be set after
// this. nullptr when libcurl cannot make a handle.
CURL* threadHandle();

// The shared options on a handle of the caller's own (a transfer pool's); `caFile` is the extra
// CA it trusts (extraCaFile() when the handle was made) and must outlive the handle.
void applySharedOptions(CURL* h, const std::string* caFile);

}  // namespace varnok::net::detail
