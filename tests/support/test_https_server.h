// A real HTTPS server for the tests, on cpp-httplib: HTTP/1.1 with keep-alive on 127.0.0.1 and a
// free port, serving a folder of static files (a published tree) with byte ranges, plus routes
// with reply functions, faults injected per path or for every path, and a record of every request.
//
//   TestHttpsServer server(dir.path());
//   ASSERT_TRUE(server.start());
//   trustTestCa();                                   // test_certs.h
//   net::downloadToMemory(server.url("/a.txt"), body);
//
// Every connection runs on its own thread; stop() (and the destructor) ends them all promptly,
// also while a fault stalls or trickles.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/test_certs.h"

namespace varnok::test {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;   // path and query as sent
  std::string path;     // target without the query, percent-decoded
  HeaderFields headers;  // names in lower case, by name (values of one name in the order sent)
  std::string body;      // as sent: a multipart or compressed body is not taken apart
  int connection = 0;  // 1 for the first accepted connection, 2 for the next, ...

  bool hasHeader(const std::string& lowerName) const;
  std::string header(const std::string& lowerName) const;  // first value, or empty
};

struct Reply {
  Reply(int status = 200, std::string body = {}, std::string contentType = "application/json")
      : status(status), body(std::move(body)), contentType(std::move(contentType)) {}
  int status;
  std::string body;
  std::string contentType;
  HeaderFields headers;  // extra response headers
};

struct Fault {
  enum class Kind {
    None,
    CloseOnRequest,      // close the connection once the request headers arrived, body unread
    StallBeforeHeaders,  // read the request, then send nothing
    StallAfterHeaders,   // send the headers, then nothing
    Trickle,             // send the body at `amount` bytes per second
    DropAfter,           // send `amount` bytes of the body, then close the connection
    IgnoreRange,         // answer a range request with 200 and the whole file
    WrongRangeStart,     // answer a range request with 206 from byte 0 (or 1 when 0 was asked)
    Redirect,            // `status` (301, 302, ...) to `location`
    Respond,             // `status` with `body`
    EndlessBody,         // 200 with a body that never ends
  };
  Kind kind = Kind::None;
  int status = 0;
  std::string location;
  std::string body;
  std::int64_t amount = 0;
  int times = 0;  // 0: every request; N: only the next N requests, then the fault is gone

  static Fault closeOnRequest();
  static Fault stallBeforeHeaders();
  static Fault stallAfterHeaders();
  static Fault trickle(std::int64_t bytesPerSecond);
  static Fault dropAfter(std::int64_t bytes);
  static Fault ignoreRange();
  static Fault wrongRangeStart();
  static Fault redirect(int status, std::string location);
  static Fault respond(int status, std::string body);
  static Fault endlessBody();
  Fault once() const;  // the same fault for the next request only
};

class TestHttpsServer {
 public:
  using Route = std::function<Reply(const RecordedRequest&)>;

  // rootFolder: the served files ("/a/b.txt" is rootFolder + "/a/b.txt"); empty serves none.
  explicit TestHttpsServer(std::string rootFolder = {}, const TestCerts& certs = testCerts());
  ~TestHttpsServer();
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;

  bool start();
  void stop();

  int port() const;
  std::string host() const;                        // "127.0.0.1:PORT"
  std::string url(const std::string& path) const;  // "https://127.0.0.1:PORT" + path

  // A reply function for a path (any method); it wins over the files. Faults still apply.
  void setRoute(const std::string& path, Route route);
  // A fault for one path wins over the fault for every path.
  void setFault(const std::string& path, Fault fault);
  void setGlobalFault(Fault fault);
  void clearFaults();

  std::vector<RecordedRequest> requests() const;
  int acceptedConnections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace varnok::test
