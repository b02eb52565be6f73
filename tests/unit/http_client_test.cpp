#include "net/http_client.h"

#include <gtest/gtest.h>

#include <set>

#include "base/files.h"
#include "net/tls_trust.h"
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
  std::string body = "stale";
  unsigned status = 99;
};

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
    EXPECT_LT(base::files::monotonicMs() - start, 5000);
    EXPECT_EQ(status, c.statusAfter);
    EXPECT_EQ(body, "");
  }
}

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
    std::string fileField;
    std::string expected;  // "B" stands for the boundary
  };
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
    EXPECT_EQ(boundary.find_first_not_of("0123456789", 18), std::string::npos);
    std::string expected;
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
  test::trustTestCa();
  EXPECT_TRUE(HttpClient::getJson(server.host(), "/api/ok", body, 5000));
}

TEST_F(HttpClientTest, RedirectsAreReturnedNotFollowed) {
  server.setFault("/api/old", Fault::redirect(302, server.url("/api/ok")));
  EXPECT_TRUE(HttpClient::request(server.host(), "/api/old", "GET", std::nullopt, "application/json", 5000, body,
                                  status));
  EXPECT_EQ(status, 302u);
  EXPECT_FALSE(HttpClient::getJson(server.host(), "/api/old", body, 5000));
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(HttpClientTest, PathThatCouldMoveTheHostIsRefused) {
  EXPECT_FALSE(HttpClient::getJson(server.host(), "@example.com/api/ok", body, 5000));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace varnok
