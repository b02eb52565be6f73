#include "net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "base/files.h"
#include "net/tls_trust.h"
#include "net/transfer.h"
#include "support/test_https_server.h"

namespace varnok {
namespace {

using net::HttpClient;
using test::Fault;
using test::Reply;

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::trustTestCa();
    ASSERT_TRUE(server.start());
    server.setRoute("/api/ok", [](const test::RecordedRequest&) { return Reply{200, R"({"ok":true})"}; });
  }
  test::TestHttpsServer server;
  // Starts as text no reply contains, and status as a number no reply uses, so a call that leaves
  // its outputs untouched cannot pass for one that cleared them.
  std::string body = "stale";
  unsigned status = 99;
};

// getJson has no status to hand back, so an HTTP error is a failure there. postJson returns true
// for the same 404, so its true alone does not mean that the server accepted the request.
TEST_F(HttpClientTest, NotFoundWithJsonBodyFailsGetButIsReturnedByPost) {
  server.setFault("/api/missing", Fault::respond(404, R"({"error":"no such thing"})"));
  EXPECT_FALSE(HttpClient::getJson(server.host(), "/api/missing", body, 5000));
  EXPECT_TRUE(HttpClient::postJson(server.host(), "/api/missing", "{}", body, status, 5000));
  EXPECT_EQ(status, 404u);
  EXPECT_EQ(body, R"({"error":"no such thing"})");
}

TEST_F(HttpClientTest, EmptyBodyIsSuccessWithEmptyText) {
  server.setRoute("/api/empty", [](const test::RecordedRequest&) { return Reply{200, ""}; });
  EXPECT_TRUE(HttpClient::getJson(server.host(), "/api/empty", body, 5000));
  EXPECT_EQ(body, "");
}

TEST_F(HttpClientTest, StallLongerThanTheTimeoutFails) {
  struct Case {
    const char* name;
    Fault fault;
    unsigned statusAfter;  // a stall after the headers has read the status
  };
  const Case cases[] = {{"before headers", Fault::stallBeforeHeaders(), 0},
                        {"after headers", Fault::stallAfterHeaders(), 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.setFault("/api/ok", c.fault);
    std::int64_t start = base::files::monotonicMs();
    EXPECT_FALSE(HttpClient::request(server.host(), "/api/ok", "GET", std::nullopt, "application/json", 500, body,
                                     status));
    // The call has a timeout of 500 ms; the wide bound leaves room for a busy machine and still
    // shows that the call did not hang.
    EXPECT_LT(base::files::monotonicMs() - start, 5000);
    // Without headers the status is 0. After headers it stays 200 although the call failed, so a
    // status of 200 is no proof of success.
    EXPECT_EQ(status, c.statusAfter);
    EXPECT_EQ(body, "");
  }
}

// A server that keeps every byte moving, just above the low-speed floor, still gets no more than
// the timeout for the whole exchange, as one that never answers.
TEST_F(HttpClientTest, TheTimeoutBoundsTheWholeExchangeAndRedirects) {
  server.setRoute("/api/slow", [](const test::RecordedRequest&) { return Reply{200, std::string(100000, ' ') + "{}"}; });
  server.setFault("/api/slow", Fault::trickle(4096));  // 25 s for the whole body
  const std::int64_t start = base::files::monotonicMs();
  EXPECT_FALSE(HttpClient::getJson(server.host(), "/api/slow", body, 1500));
  EXPECT_FALSE(HttpClient::postJson(server.host(), "/api/slow", "{}", body, status, 1500));
  EXPECT_LT(base::files::monotonicMs() - start, 15000);
  EXPECT_EQ(body, "");

  // Each hop answers at once, but the chain as a whole is slower than the timeout.
  for (int i = 0; i < 5; ++i) {
    const std::string next = server.url(i < 4 ? "/api/hop" + std::to_string(i + 1) : "/api/ok");
    server.setRoute("/api/hop" + std::to_string(i), [next](const test::RecordedRequest&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      Reply hop{302, ""};
      hop.headers.emplace_back("Location", next);
      return hop;
    });
  }
  EXPECT_TRUE(HttpClient::getJson(server.host(), "/api/hop0", body, 10000));
  EXPECT_FALSE(HttpClient::getJson(server.host(), "/api/hop0", body, 1000));
}

TEST_F(HttpClientTest, ABodyAboveTheCallersLimitFails) {
  server.setRoute("/api/big", [](const test::RecordedRequest&) { return Reply{200, "[" + std::string(2000, ' ') + "]"}; });
  EXPECT_FALSE(HttpClient::getJson(server.host(), "/api/big", body, 5000, nullptr, 2001));
  EXPECT_EQ(body, "");
  EXPECT_TRUE(HttpClient::getJson(server.host(), "/api/big", body, 5000, nullptr, 2002));
  EXPECT_EQ(body.size(), 2002u);
}

// Writing to a connection the peer has closed raises SIGPIPE, which by default ends the process,
// so the test run surviving this call is part of the check.
TEST_F(HttpClientTest, PeerClosingDuringTheUploadFailsWithoutEndingTheProcess) {
  server.setFault("/api/ok", Fault::closeOnRequest());
  std::string upload(8 << 20, 'u');  // far more than the socket buffers take
  EXPECT_FALSE(HttpClient::postJson(server.host(), "/api/ok", upload, body, status, 5000));
  EXPECT_EQ(status, 0u);
}

TEST_F(HttpClientTest, HeaderRulesWithAndWithoutBody) {
  std::string large(3000, 'j');  // above the size at which libcurl would add "Expect: 100-continue"
  ASSERT_TRUE(HttpClient::getJson(server.host(), "/api/ok?x=1", body, 5000));
  EXPECT_EQ(body, R"({"ok":true})");
  ASSERT_TRUE(HttpClient::postJson(server.host(), "/api/ok", large, body, status, 5000));
  EXPECT_EQ(status, 200u);

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto& get = requests[0];
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.target, "/api/ok?x=1");
  std::set<std::string> names;
  for (const auto& header : get.headers) names.insert(header.first);
  // The names are compared as a whole set, so one header more fails the test. libcurl sends an
  // Accept header by default, so the client has to suppress it here.
  EXPECT_EQ(names, (std::set<std::string>{"host", "user-agent"}));
  EXPECT_EQ(get.header("user-agent"), "VarnokLauncher/2.0");

  const auto& post = requests[1];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.header("content-type"), "application/json");
  EXPECT_EQ(post.header("accept"), "application/json");
  EXPECT_FALSE(post.hasHeader("expect"));
  EXPECT_EQ(post.body, large);
}

TEST_F(HttpClientTest, MultipartBodyByteForByte) {
  struct Case {
    const char* name;
    // When empty, the body must hold no file part, although the file name and bytes are still
    // passed.
    std::string fileField;
    std::string expected;  // "B" stands for the boundary
  };
  // The length is given because the text holds a NUL: without it the string would end after bin, 3
  // bytes instead of 9. The line break and dashes inside look like a delimiter and must still
  // arrive unchanged.
  const std::string fileBytes("bin\0\r\n--x", 9);
  const Case cases[] = {
      {"with a file part", "dump",
       "--B\r\nContent-Disposition: form-data; name=\"build\"\r\n\r\n279\r\n"
       "--B\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\na \"quoted\" value\r\n"
       "--B\r\nContent-Disposition: form-data; name=\"dump\"; filename=\"crash 1.dmp\"\r\n"
       "Content-Type: application/octet-stream\r\n\r\n" +
           fileBytes + "\r\n--B--\r\n"},
      {"without a file part", "",
       "--B\r\nContent-Disposition: form-data; name=\"build\"\r\n\r\n279\r\n"
       "--B\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\na \"quoted\" value\r\n"
       "--B--\r\n"},
  };
  const net::FormFields fields = {{"build", "279"}, {"note", "a \"quoted\" value"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(HttpClient::postMultipart(server.host(), "/api/ok", fields, c.fileField, "crash 1.dmp", fileBytes,
                                          body, status, 5000));
    auto sent = server.requests().back();
    const std::string prefix = "multipart/form-data; boundary=";
    std::string type = sent.header("content-type");
    ASSERT_EQ(type.rfind(prefix, 0), 0u) << type;
    std::string boundary = type.substr(prefix.size());
    ASSERT_EQ(boundary.rfind("----VarnokLauncher", 0), 0u);
    // The prefix checked above is 18 characters long (4 dashes and 14 letters), so the search
    // starts right behind it, where only digits may follow.
    EXPECT_EQ(boundary.find_first_not_of("0123456789", 18), std::string::npos);
    std::string expected;
    // Each capital B is swapped for the boundary the client chose, so the expected texts may not
    // use that letter for anything else.
    for (char ch : c.expected) expected += ch == 'B' ? boundary : std::string(1, ch);
    EXPECT_EQ(sent.body, expected);
  }
}

TEST_F(HttpClientTest, ServerOfAnUnknownCaIsRefused) {
  for (const std::string& ca : {test::testCerts().otherCaFile, std::string()}) {
    SCOPED_TRACE(ca);
    net::setExtraCaFile(ca);
    EXPECT_FALSE(HttpClient::getJson(server.host(), "/api/ok", body, 5000));
  }
  EXPECT_TRUE(server.requests().empty());
  // With the right CA back the same call works, which shows that the certificate was what stopped
  // the two before.
  test::trustTestCa();
  EXPECT_TRUE(HttpClient::getJson(server.host(), "/api/ok", body, 5000));
}

// The same server under its other name: a different host as far as the client can tell.
std::string otherHostUrl(const test::TestHttpsServer& server, const std::string& path) {
  return "https://localhost:" + std::to_string(server.port()) + path;
}

TEST_F(HttpClientTest, GetFollowsUpToFiveHttpsRedirects) {
  struct Case {
    const char* name;
    int hops;
    bool ok;
  };
  const Case cases[] = {{"one", 1, true}, {"five", 5, true}, {"six", 6, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearFaults();
    for (int i = 1; i <= c.hops; ++i) {
      // The last hop leads to the real route. With 5 hops the client goes from /hop/1 to /hop/5
      // and on to /api/ok, which is five redirects; 6 hops need one more than it follows.
      std::string next = i == c.hops ? server.url("/api/ok") : server.url("/hop/" + std::to_string(i + 1));
      server.setFault("/hop/" + std::to_string(i), Fault::redirect(i % 2 ? 302 : 301, next));
    }
    EXPECT_EQ(HttpClient::getJson(server.host(), "/hop/1", body, 5000), c.ok);
    EXPECT_EQ(body, c.ok ? R"({"ok":true})" : "");
  }
}

// A GET may move to another host as long as the target is https. A refused target fails the call
// and leaves body empty.
TEST_F(HttpClientTest, RedirectTargetsAGetMayAndMayNotReach) {
  const std::string port = std::to_string(server.port());
  struct Case {
    const char* name;
    int status;
    std::string location;
    bool ok;
  };
  const Case cases[] = {
      {"303 on the same host", 303, server.url("/api/ok"), true},
      {"307 to another https host", 307, otherHostUrl(server, "/api/ok"), true},
      {"to http", 302, "http://127.0.0.1:" + port + "/api/ok", false},
      {"to another scheme", 301, "ftp://127.0.0.1:" + port + "/api/ok", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.setFault("/api/old", Fault::redirect(c.status, c.location));
    EXPECT_EQ(HttpClient::getJson(server.host(), "/api/old", body, 5000), c.ok);
    EXPECT_EQ(body, c.ok ? R"({"ok":true})" : "");
  }
}

// A 301, 302 or 303 counts as the answer: the call returns true with that status and sends nothing
// on, so the caller must read status. A 307 to another host returns false, yet status still holds
// 307.
TEST_F(HttpClientTest, PostIsSentAgainOnlyOn307And308ToTheSameHost) {
  struct Case {
    const char* name;
    int status;
    bool toOtherHost;
    bool ok;
    unsigned finalStatus;
    std::size_t requests;  // how many reached the server
  };
  const Case cases[] = {
      {"307", 307, false, true, 200, 2},
      {"308", 308, false, true, 200, 2},
      {"301 comes back", 301, false, true, 301, 1},
      {"302 comes back", 302, false, true, 302, 1},
      {"303 comes back", 303, false, true, 303, 1},
      {"307 to another host fails", 307, true, false, 307, 1},
  };
  const std::string claim = R"({"token":"secret-token","claim":"hero-claim"})";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.setFault("/api/moved",
                    Fault::redirect(c.status, c.toOtherHost ? otherHostUrl(server, "/api/ok") : server.url("/api/ok")));
    // Requests add up over the rounds: the 307 case goes from 0 to 2, the 308 case from 2 to 4.
    // The other host name leads to this same server, so a body sent on to it would be counted too.
    std::size_t before = server.requests().size();
    EXPECT_EQ(HttpClient::postJson(server.host(), "/api/moved", claim, body, status, 5000), c.ok);
    EXPECT_EQ(status, c.finalStatus);
    auto requests = server.requests();
    ASSERT_EQ(requests.size() - before, c.requests);
    // The repeated request must again be a POST with the whole body; a client that turned it into
    // a GET would fail here.
    for (std::size_t i = before; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].method, "POST");
      EXPECT_EQ(requests[i].body, claim);
      EXPECT_EQ(requests[i].header("host"), server.host());
    }
  }
}

TEST_F(HttpClientTest, BodyAboveTheMemoryLimitFails) {
  server.setRoute("/api/huge", [](const test::RecordedRequest&) {
    return Reply{200, std::string(static_cast<std::size_t>(net::kMaxMemoryDownloadBytes) + 1, 'x')};
  });
  EXPECT_FALSE(HttpClient::getJson(server.host(), "/api/huge", body, 10000));
  EXPECT_TRUE(body.empty()) << body.size() << " bytes kept";
  server.setFault("/api/endless", Fault::endlessBody());
  EXPECT_FALSE(HttpClient::request(server.host(), "/api/endless", "GET", std::nullopt, "application/json", 10000,
                                   body, status));
  EXPECT_TRUE(body.empty()) << body.size() << " bytes kept";
}

TEST_F(HttpClientTest, CancelEndsAStalledRequestQuickly) {
  server.setFault("/api/ok", Fault::stallBeforeHeaders());
  std::atomic<bool> cancel{false};
  std::atomic<std::int64_t> cancelledAt{0};
  std::thread canceller([&] {
    // Once the server has the request, the client is waiting for the answer (on a busy machine
    // the request may take a while to get there).
    for (int i = 0; i < 1000 && server.requests().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The time is taken before the flag is set; the other way round, the client could return
    // before the time was noted and fail the check below.
    cancelledAt = base::files::monotonicMs();
    cancel = true;
  });
  // The 60-second timeout lies far above the 10 seconds allowed below, so it cannot explain a
  // prompt return. The checks before join must not be ASSERTs: leaving early would destroy a
  // joinable thread, which ends the process.
  EXPECT_FALSE(HttpClient::postJson(server.host(), "/api/ok", "{}", body, status, 60000, &cancel));
  const std::int64_t returned = base::files::monotonicMs();
  canceller.join();
  EXPECT_GE(returned, cancelledAt.load());  // it was waiting for the answer until the flag was set
  EXPECT_LT(returned - cancelledAt.load(), 10000);
  EXPECT_EQ(server.requests().size(), 1u);

  // Already set: nothing is sent.
  std::size_t before = server.requests().size();
  EXPECT_FALSE(HttpClient::getJson(server.host(), "/api/ok", body, 60000, &cancel));
  EXPECT_EQ(server.requests().size(), before);
}

TEST_F(HttpClientTest, PathThatCouldMoveTheHostIsRefused) {
  // Joined directly to the host, this path would turn what stands before the @ into user info and
  // the name after it into the host to connect to.
  EXPECT_FALSE(HttpClient::getJson(server.host(), "@example.com/api/ok", body, 5000));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace varnok
