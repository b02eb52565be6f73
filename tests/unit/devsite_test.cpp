// The stand-in web site, run in-process and spoken to with the launcher's own HTTPS code, so that
// what it answers is checked from the launcher's side.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "devsite/site_crypto.h"
#include "devsite/site_server.h"
#include "net/http_client.h"
#include "net/transfer.h"
#include "support/temp_dir.h"
#include "support/test_certs.h"

namespace varnok::devsite {
namespace {

using nlohmann::json;
using test::TempDir;

constexpr char kSecret[] = "control-secret-for-tests";
// Milliseconds since the Unix epoch. The hero records count in seconds, so the tests divide this
// by 1000.
constexpr std::int64_t kStartMs = 1'800'000'000'000;

// Keeps a completed exchange apart from its status: a 404 has done set, while a dropped connection
// leaves it false.
struct Answer {
  bool done = false;
  unsigned status = 0;
  std::string body;
  // With exceptions off, a malformed body gives a discarded value instead of throwing.
  json doc() const { return json::parse(body, nullptr, false); }
};

// SetUp only prepares files. Each test calls start() itself, after any changes to the feeds or
// options that the site should see.
class DevSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The launcher's HTTPS client has to accept the test certificate before the first request.
    test::trustTestCa();
    dir.write("tree/100/files/data/pack.bin.gz", packBytes());
    dir.write("tree/latest.txt", "game_version = 100\n");
    dir.write("outside.txt", "not for the web");
    // The link sits inside the served tree but leads to a file outside it, for the test of refused
    // paths.
    std::filesystem::create_symlink(dir.at("outside.txt"), dir.at("tree/escape.txt"));
    dir.write("feeds/status.json", R"({"online": true, "players": 12, "maintenance": false,
                                        "maintenanceUntil": null, "message": null, "stats": []})");
    dir.write("feeds/news.json", R"([{"tag": "NEWS", "title": "English"}])");
    dir.write("feeds/news.de.json", R"([{"tag": "NEWS", "title": "Deutsch"}])");
    // Passwords are stored as hashes, the form the site's accounts file requires. The second
    // account leaves out the optional members.
    json accounts = json::array({{{"username", "mira"},
                                  {"password", hashPassword("north-star", 1000)},
                                  {"name", "Mira of the North"},
                                  {"coins", 1250},
                                  {"avatar", "https://varnok.example/a/mira.png"},
                                  {"characters", json::array({{{"name", "Brakka"}, {"level", 42}}})},
                                  {"weekly", {{"done", 3}, {"total", 7}}},
                                  {"vote", {{"ready", true}, {"done", 1}, {"total", 3}}}},
                                 {{"username", "olek"}, {"password", hashPassword("second", 1000)}}});
    dir.write("accounts.json", accounts.dump());
    dir.write("heroes.json", R"({"taken": ["Thorgal"], "banned": ["admin"], "holds": []})");
  }

  // Computing the bytes lets a test rebuild whichever slice it needs. The i / 13 term breaks the
  // 256-byte cycle of i * 7, so data from a wrong offset is likely to differ; byte 13, for
  // instance, is 91 + 1 = 92.
  static std::string packBytes() {
    std::string bytes;
    for (int i = 0; i < 5000; ++i) bytes += static_cast<char>((i * 7 + i / 13) & 0xff);
    return bytes;
  }

  SiteOptions options() {
    const test::TestCerts& certs = test::testCerts();
    SiteOptions o;
    o.certFile = certs.serverCertFile;
    o.keyFile = certs.serverKeyFile;
    o.treeDir = dir.at("tree");
    o.feedsDir = dir.at("feeds");
    o.accountsFile = dir.at("accounts.json");
    o.heroesFile = dir.at("heroes.json");
    o.logFile = dir.at("telemetry.log");
    o.controlSecret = kSecret;
    // The site reads time from the test, which can then jump hours ahead without waiting. The
    // lambda captures the fixture, so the fixture has to outlive the site.
    o.clockMs = [this] { return clock.load(); };
    return o;
  }

  // ASSERT_TRUE only returns from this helper; the calling test carries on after a failed start.
  void start(SiteOptions o) {
    site = std::make_unique<DevSite>(std::move(o));
    std::string error;
    ASSERT_TRUE(site->start(error)) << error;
  }
  void start() { start(options()); }

  // A request without a body passes an empty optional, which is different from sending an empty
  // string.
  Answer request(const std::string& method, const std::string& path, std::optional<std::string> body = {},
                 const std::string& type = "application/json") {
    Answer a;
    a.done = net::HttpClient::request(site->hostPort(), path, method, body, type, 5000, a.body, a.status);
    return a;
  }
  Answer post(const std::string& path, const json& body) { return request("POST", path, body.dump()); }
  Answer get(const std::string& path) { return request("GET", path); }

  // The control surface, through httplib: the launcher's client sends no extra headers.
  int control(const std::string& what, const json& body, const std::string& secret = kSecret) {
    httplib::SSLClient client("127.0.0.1", site->port());
    client.set_ca_cert_path(test::testCerts().caFile.c_str());
    httplib::Headers headers;
    // An empty secret sends no header at all, so callers can test a missing secret apart from a
    // wrong one.
    if (!secret.empty()) headers.emplace("X-Control-Secret", secret);
    auto res = client.Post(("/_control/" + what).c_str(), headers, body.dump(), "application/json");
    // 0 stands for no answer; no expected status equals it.
    return res ? res->status : 0;
  }

  // A fatal assertion needs a void function, so this uses EXPECT. A reply without a token gives an
  // empty string.
  std::string signIn(const std::string& user = "mira", const std::string& password = "north-star") {
    Answer a = post("/api/launcher/login", {{"username", user}, {"password", password}, {"remember", true}});
    EXPECT_EQ(a.status, 200u) << a.body;
    return a.doc().value("token", std::string());
  }

  // Members are destroyed in reverse order: the site goes first, while the clock it reads and the
  // folder it serves still exist. The clock is atomic because server code may read it while the
  // test advances it.
  TempDir dir;
  std::atomic<std::int64_t> clock{kStartMs};
  std::unique_ptr<DevSite> site;
};

TEST_F(DevSiteTest, TreeFilesWholeResumedAndRefused) {
  start();
  std::string body;
  // The tree folder appears under /autopatcher/ in the URL.
  ASSERT_TRUE(net::downloadToMemory(site->baseUrl() + "/autopatcher/100/files/data/pack.bin.gz", body));
  // Comparing inside EXPECT_TRUE keeps 5000 raw bytes out of a failure message.
  EXPECT_TRUE(body == packBytes());

  // A resumed download asks for the rest with a range and must get exactly that.
  std::string target = dir.write("resume.part", packBytes().substr(0, 1234));
  // The partial file holds the first 1234 bytes and the last argument gives that offset, so 3766
  // bytes remain to fetch.
  std::atomic<std::int64_t> fileCounter{0};
  EXPECT_EQ(net::downloadToFile(site->baseUrl() + "/autopatcher/100/files/data/pack.bin.gz", target, &fileCounter,
                                nullptr, 1234),
            net::TransferResult::Ok);
  // Comparing the whole file catches a gap or an overlap at byte 1234 as well as wrong data.
  EXPECT_TRUE(base::files::readFile(target).value_or("") == packBytes());

  // "%2e%2e" decodes to "..", which would climb out of the tree. "%252e" decodes once to the
  // literal text "%2e", which names nothing here. A doubled slash is refused too, although the
  // same path with a single slash is served.
  for (const char* path : {"/autopatcher/100/files/data/missing.gz", "/autopatcher/100/files",  // no listing
                           "/autopatcher/escape.txt",                                       // symlink out
                           "/autopatcher/%2e%2e/outside.txt", "/autopatcher/100/%2E%2E/%2e%2e/outside.txt",
                           "/autopatcher/%252e%252e/outside.txt",  // decoded once only
                           "/autopatcher/100//files/data/pack.bin.gz"}) {
    Answer a = get(path);
    EXPECT_TRUE(a.done) << path;
    EXPECT_EQ(a.status, 404u) << path;
    // The status alone is not enough: the answer must not carry the outside file's text either.
    EXPECT_EQ(a.body.find("not for the web"), std::string::npos) << path;
  }
}

TEST_F(DevSiteTest, RangeAnswersCarryContentRange) {
  start();
  httplib::SSLClient client("127.0.0.1", site->port());
  client.set_ca_cert_path(test::testCerts().caFile.c_str());
  // The file has 5000 bytes, so positions run from 0 to 4999. "-5" means the last five, starting
  // at 4995; an end of 9999 is cut to 4999, leaving 1000 bytes; a start of 5000 is already past
  // the end and gives 416.
  struct Case {
    const char* range;
    int status;
    const char* contentRange;
    std::size_t first, length;
  } cases[] = {
      {"bytes=10-19", 206, "bytes 10-19/5000", 10, 10},
      {"bytes=4990-", 206, "bytes 4990-4999/5000", 4990, 10},
      {"bytes=-5", 206, "bytes 4995-4999/5000", 4995, 5},
      {"bytes=4000-9999", 206, "bytes 4000-4999/5000", 4000, 1000},
      {"bytes=5000-", 416, "bytes */5000", 0, 0},
      {"bytes=0-1,5-6", 200, "", 0, 0},  // several ranges: the whole file
  };
  for (const Case& c : cases) {
    auto res = client.Get("/autopatcher/100/files/data/pack.bin.gz", {{"Range", c.range}});
    ASSERT_TRUE(res) << c.range;
    EXPECT_EQ(res->status, c.status) << c.range;
    // An absent header reads as an empty string, so the 200 case also proves that Content-Range is
    // not sent.
    EXPECT_EQ(res->get_header_value("Content-Range"), c.contentRange) << c.range;
    if (c.status == 206) {
      EXPECT_TRUE(res->body == packBytes().substr(c.first, c.length)) << c.range;
    } else if (c.status == 200) {
      EXPECT_TRUE(res->body == packBytes()) << c.range << ": " << res->body.size() << " bytes";
    }
  }
}

TEST_F(DevSiteTest, FeedsWithLanguageVariantsAndControlledStatus) {
  start();
  std::string body;
  ASSERT_TRUE(net::HttpClient::getJson(site->hostPort(), "/autopatcher/launcher/news.de.json", body));
  EXPECT_EQ(json::parse(body)[0]["title"], "Deutsch");
  // getJson reports a 404 as failure. The next line shows the status: a missing language gives no
  // fallback to the English file.
  EXPECT_FALSE(net::HttpClient::getJson(site->hostPort(), "/autopatcher/launcher/news.fr.json", body));
  EXPECT_EQ(get("/autopatcher/launcher/news.fr.json").status, 404u);

  // The control words differ from the feed's members: "on" sets maintenance and "until" sets
  // maintenanceUntil.
  EXPECT_EQ(control("maintenance", {{"on", true}, {"until", "18:00"}, {"message", "Back soon"}}), 200);
  // This second change must add to the first, not replace it; the checks below expect both.
  EXPECT_EQ(control("status", {{"players", 345}}), 200);
  ASSERT_TRUE(net::HttpClient::getJson(site->hostPort(), "/autopatcher/launcher/status.json", body));
  json status = json::parse(body);
  EXPECT_EQ(status["maintenance"], true);
  EXPECT_EQ(status["maintenanceUntil"], "18:00");
  EXPECT_EQ(status["message"], "Back soon");
  EXPECT_EQ(status["players"], 345);
  EXPECT_EQ(status["online"], true);  // from the file

  // No discord.json was written to the folder, so a feed can also exist purely through the control
  // surface.
  EXPECT_EQ(control("feed", {{"name", "discord.json"}, {"body", {{"membersOnline", 77}}}}), 200);
  ASSERT_TRUE(net::HttpClient::getJson(site->hostPort(), "/autopatcher/launcher/discord.json", body));
  EXPECT_EQ(json::parse(body)["membersOnline"], 77);

  // Without the secret, or with a wrong one, nothing changes.
  EXPECT_EQ(control("maintenance", {{"on", false}}, ""), 403);
  // The secret without its last character: a matching prefix is not enough.
  EXPECT_EQ(control("maintenance", {{"on", false}}, "control-secret-for-test"), 403);
  ASSERT_TRUE(net::HttpClient::getJson(site->hostPort(), "/autopatcher/launcher/status.json", body));
  // The two refused calls tried to switch maintenance off, so it must still be on.
  EXPECT_EQ(json::parse(body)["maintenance"], true);
  // The secret is right here, and the name is what gets refused: a feed name must not lead out of
  // its folder.
  EXPECT_EQ(control("feed", {{"name", "../x.json"}, {"body", 1}}), 400);
}

TEST_F(DevSiteTest, FestiveConfigurationSwitchedByEventWord) {
  dir.write("feeds/festive.json", R"({"event": "winter", "enabled": true})");
  // The event word selects the file by its name, festive-<word>.json. Only this variant has "nav",
  // which shows below that it is the one served.
  dir.write("feeds/festive-halloween.json", R"({"event": "halloween", "enabled": true, "nav": "spooky"})");
  start();
  std::string body;
  EXPECT_EQ(control("festive", {{"event", "halloween"}}), 200);
  ASSERT_TRUE(net::HttpClient::getJson(site->hostPort(), "/autopatcher/launcher/festive.json", body));
  EXPECT_EQ(json::parse(body)["nav"], "spooky");
  // An unknown word, or one the folder has no configuration for, changes nothing.
  EXPECT_EQ(control("festive", {{"event", "easter"}}), 400);
  // The event must be a string; a number is refused like an unknown word.
  EXPECT_EQ(control("festive", {{"event", 3}}), 400);
  // "spring" is a known word without a file in this folder, hence 404 and not 400.
  EXPECT_EQ(control("festive", {{"event", "spring"}}), 404);
  ASSERT_TRUE(net::HttpClient::getJson(site->hostPort(), "/autopatcher/launcher/festive.json", body));
  EXPECT_EQ(json::parse(body)["event"], "halloween");
  // Restoring drops the override, so the file's own winter configuration shows again.
  EXPECT_EQ(control("feed", {{"name", "festive.json"}, {"restore", true}}), 200);
  ASSERT_TRUE(net::HttpClient::getJson(site->hostPort(), "/autopatcher/launcher/festive.json", body));
  EXPECT_EQ(json::parse(body)["event"], "winter");
}

TEST_F(DevSiteTest, DefaultFeedsAreTheLauncherSamples) {
  SiteOptions o = options();
  // The folder used when no --feeds option is given, in place of the one SetUp filled.
  o.feedsDir = defaultFeedsDir();
  o.controlSecret.clear();  // no secret: the control surface is closed
  start(o);
  std::string body;
  ASSERT_TRUE(net::HttpClient::getJson(site->hostPort(), "/autopatcher/launcher/nav.json", body));
  EXPECT_TRUE(json::parse(body)["items"].is_array());
  // Neither side has a secret here. Two empty strings are equal, but that must not open the
  // control surface.
  EXPECT_EQ(control("maintenance", {{"on", true}}, ""), 403);
}

TEST_F(DevSiteTest, LoginStatuses) {
  start();
  Answer good = post("/api/launcher/login", {{"username", "mira"}, {"password", "north-star"}, {"remember", false}});
  ASSERT_EQ(good.status, 200u);
  json reply = good.doc();
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["name"], "Mira of the North");
  EXPECT_EQ(reply["coins"], 1250);
  EXPECT_EQ(reply["avatarUrl"], "https://varnok.example/a/mira.png");
  EXPECT_EQ(reply["token"].get<std::string>().size(), 64u);
  // signIn() uses the same account, so only a newly made token can differ.
  EXPECT_NE(reply["token"], signIn());  // a fresh token for every sign-in

  // A wrong password and an unknown user both give 401, so the status doesn't reveal which names
  // exist. A missing, empty or non-string field gives 422, and a body that is not a JSON object
  // gives 400.
  struct Case {
    std::string body;
    unsigned status;
  } cases[] = {
      {R"({"username":"mira","password":"south-star"})", 401},
      {R"({"username":"nobody","password":"north-star"})", 401},
      {R"({"username":"mira"})", 422},
      {R"({"username":"mira","password":""})", 422},
      {R"({"username":7,"password":"north-star"})", 422},
      {R"({"username":"mira","password":)", 400},
      {R"(["mira","north-star"])", 400},
  };
  for (const Case& c : cases) {
    Answer a = request("POST", "/api/launcher/login", c.body);
    EXPECT_EQ(a.status, c.status) << c.body;
    // Each refusal must still bring a text message and must not hand out a token.
    EXPECT_TRUE(a.doc()["message"].is_string()) << c.body;
    EXPECT_FALSE(a.doc().contains("token")) << c.body;
  }
}

TEST_F(DevSiteTest, AccountObjectUntilTheTokenIsRevoked) {
  start();
  std::string token = signIn();
  Answer me = post("/api/launcher/me", {{"token", token}});
  ASSERT_EQ(me.status, 200u);
  json account = me.doc();
  EXPECT_EQ(account["coins"], 1250);
  EXPECT_EQ(account["characters"][0]["level"], 42);
  EXPECT_EQ(account["weekly"]["total"], 7);
  EXPECT_EQ(account["vote"]["ready"], true);

  // This token has the right length but was never issued.
  EXPECT_EQ(post("/api/launcher/me", {{"token", std::string(64, 'a')}}).status, 401u);
  // A missing token counts as not signed in, so it gives 401 and not the 422 that login uses for
  // missing fields.
  EXPECT_EQ(post("/api/launcher/me", json::object()).status, 401u);
  EXPECT_EQ(control("revoke", {{"token", token}}), 200);
  EXPECT_EQ(post("/api/launcher/me", {{"token", token}}).status, 401u);
}

TEST_F(DevSiteTest, HandoffNonceOpensOneSessionPage) {
  start();
  EXPECT_EQ(post("/api/launcher/handoff", {{"token", "stale"}}).status, 401u);
  std::string token = signIn();
  Answer handoff = post("/api/launcher/handoff", {{"token", token}, {"lang", "de"}});
  ASSERT_EQ(handoff.status, 200u);
  std::string nonce = handoff.doc().value("nonce", std::string());
  ASSERT_FALSE(nonce.empty());

  // httplib follows no redirects unless told to, so the 302 and its headers can be checked
  // directly.
  httplib::SSLClient browser("127.0.0.1", site->port());
  browser.set_ca_cert_path(test::testCerts().caFile.c_str());
  auto first = browser.Get(("/launcher/session/" + nonce + "?to=vote").c_str());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 302);
  // The "to" word becomes the last part of the page's address.
  EXPECT_EQ(first->get_header_value("Location"), "/launcher/page/vote");
  std::string cookie = first->get_header_value("Set-Cookie");
  for (const char* attribute : {"HttpOnly", "Secure", "SameSite=Lax", "Path=/"})
    EXPECT_NE(cookie.find(attribute), std::string::npos) << cookie;

  // Up to the first semicolon the header holds the name=value pair, the only part a browser sends
  // back; the attributes stay behind.
  auto page = browser.Get("/launcher/page/vote", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
  ASSERT_TRUE(page);
  // The page knows the player from the cookie alone, as no token was sent with this request.
  EXPECT_NE(page->body.find("Signed in as Mira of the North"), std::string::npos);

  // The nonce works once; an unknown one not at all.
  EXPECT_EQ(get("/launcher/session/" + nonce + "?to=vote").status, 403u);
  EXPECT_EQ(get("/launcher/session/" + std::string(48, '0') + "?to=vote").status, 403u);
  // A nonce left unused past its lifetime is refused too.
  Answer late = post("/api/launcher/handoff", {{"token", token}});
  // Moves the site's clock on by ten minutes, which must exceed the nonce's lifetime.
  clock += 10 * 60 * 1000;
  EXPECT_EQ(get("/launcher/session/" + late.doc().value("nonce", std::string()) + "?to=shop").status, 403u);
}

// The hero API: "OK" / "ERR" records, TAB between the fields.
std::string heroPath(const std::string& op) { return std::string("/client/api/hero/") + op; }

// The pattern starts with a newline, so only a field at the start of a line matches. It is 7
// characters long, which is the offset to the value; the value ends at the next newline.
std::string claimOf(const std::string& reply) {
  auto at = reply.find("\nclaim\t");
  return at == std::string::npos ? std::string() : reply.substr(at + 7, reply.find('\n', at + 7) - at - 7);
}

TEST_F(DevSiteTest, HeroQuizAndNameChecks) {
  start();
  Answer quiz = get(heroPath("quiz?play=solo&range=close&role=support&power=magic&"));
  EXPECT_EQ(quiz.status, 200u);
  // The hero line holds the on switch, the days an account's hold lasts, the hours a guest's hold
  // lasts and whether guests may reserve. Later tests change these settings and see the fields
  // follow.
  EXPECT_EQ(quiz.body, "OK\nhero\t1\t14\t48\t1\nsuggest\t3\nname\tElenwe\n");
  // Only the power answer differs from the request above, and it changes both the suggested number
  // and the name.
  EXPECT_EQ(get(heroPath("quiz?play=solo&range=close&role=support&power=steel&")).body,
            "OK\nhero\t1\t14\t48\t1\nsuggest\t1\nname\tTolvar\n");
  // A refusal is a single ERR line, without the hero line that successful answers start with.
  EXPECT_EQ(get(heroPath("quiz?play=so-lo&range=&role=&power=&")).body, "ERR\tbad\n");

  // Lengths from 2 to 12 pass, so one letter and 13 letters are bad, as are a space and non-ASCII
  // bytes. Matching ignores case: "thorgal" equals the taken "Thorgal". A banned word counts
  // anywhere in the name, so "xAdMiNx" is caught by "admin".
  struct Case {
    const char* name;
    const char* verdict;
  } cases[] = {{"Brakka7", "free"},    {"thorgal", "taken"},      {"xAdMiNx", "banned"},
               {"A", "bad"},           {"ABCDEFGHIJKLM", "bad"},  {"Ab", "free"},
               {"ABCDEFGHIJKL", "free"}, {"Bra kka", "bad"},       {"Br\xc3\xa4kka", "bad"}};
  for (const Case& c : cases)
    EXPECT_EQ(post(heroPath("check"), {{"name", c.name}}).body,
              std::string("OK\nhero\t1\t14\t48\t1\nname\t") + c.verdict + "\n")
        << c.name;
  // Malformed JSON is refused through the HTTP status.
  EXPECT_EQ(request("POST", heroPath("check"), "{\"name\":").status, 400u);
}

TEST_F(DevSiteTest, GuestHoldWithClaimThenBoundToTheAccount) {
  start();
  Answer reserve = post(heroPath("reserve"), {{"name", "Ysmira"}, {"job", 2}, {"gender", 1}});
  // A guest hold lasts 48 hours: 1,800,000,000 + 172,800 = 1,800,172,800 seconds.
  const std::int64_t guestExpiry = kStartMs / 1000 + 48 * 3600;
  const std::string prefix = "OK\nhero\t1\t14\t48\t1\nname\tYsmira\nclaim\t";
  ASSERT_EQ(reserve.body.rfind(prefix, 0), 0u) << reserve.body;
  std::string claim = claimOf(reserve.body);
  ASSERT_EQ(claim.size(), 32u);
  // After the claim's 32 characters comes the hold: name, job, gender, expiry, then 0 and "-"
  // because no account owns it yet.
  EXPECT_EQ(reserve.body.substr(prefix.size() + 32),
            "\nhold\tYsmira\t2\t1\t" + std::to_string(guestExpiry) + "\t0\t-\n");
  // The claim is returned once and never stored as it is.
  EXPECT_EQ(base::files::readFile(dir.at("heroes.json")).value_or("").find(claim), std::string::npos);

  // The lower-case spelling hits the same hold. Others see it as held, while the claim in the next
  // request shows the name as free to its owner.
  EXPECT_EQ(post(heroPath("check"), {{"name", "ysmira"}}).body, "OK\nhero\t1\t14\t48\t1\nname\theld\n");
  EXPECT_EQ(post(heroPath("check"), {{"name", "ysmira"}, {"claim", claim}}).body,
            "OK\nhero\t1\t14\t48\t1\nname\tfree\n");
  // The claim finds the hold again, but the answer doesn't repeat the claim.
  EXPECT_EQ(post(heroPath("state"), {{"claim", claim}}).body,
            "OK\nhero\t1\t14\t48\t1\nhold\tYsmira\t2\t1\t" + std::to_string(guestExpiry) + "\t0\t-\n");

  // Neither a missing nor an invalid token may use up the claim: the bind with a real token below
  // still succeeds.
  EXPECT_EQ(post(heroPath("bind"), {{"claim", claim}}).body, "ERR\tauth\n");
  EXPECT_EQ(post(heroPath("bind"), {{"claim", claim}, {"token", "revoked"}}).body, "ERR\tauth\n");
  std::string token = signIn();
  // Binding replaces the guest expiry with 14 days from now, 1,800,000,000 + 1,209,600 =
  // 1,801,209,600, and fills in the owner.
  const std::string bound = "hold\tYsmira\t2\t1\t" + std::to_string(kStartMs / 1000 + 14 * 86400) + "\t1\tmira\n";
  EXPECT_EQ(post(heroPath("bind"), {{"claim", claim}, {"token", token}}).body, "OK\nhero\t1\t14\t48\t1\n" + bound);
  // From here on the account's token finds the hold, without the claim.
  EXPECT_EQ(post(heroPath("state"), {{"token", token}}).body, "OK\nhero\t1\t14\t48\t1\n" + bound);
  // The claim is spent: binding it again is refused for good.
  EXPECT_EQ(post(heroPath("bind"), {{"claim", claim}, {"token", token}}).body, "ERR\tgone\n");

  // An account holds one name: a second guest hold does not bind to it, but stays held.
  Answer other = post(heroPath("reserve"), {{"name", "Tolvar"}, {"job", 1}, {"gender", 0}});
  std::string otherClaim = claimOf(other.body);
  // An empty claim would make the checks below pass or fail for the wrong reason.
  ASSERT_FALSE(otherClaim.empty()) << other.body;
  EXPECT_EQ(post(heroPath("bind"), {{"claim", otherClaim}, {"token", token}}).body, "ERR\tcap\n");
  EXPECT_NE(post(heroPath("state"), {{"claim", otherClaim}}).body.find("hold\tTolvar"), std::string::npos);

  // Releasing by token frees the account's hold, so the answers that follow have no hold line and
  // the name is free to others again.
  EXPECT_EQ(post(heroPath("release"), {{"token", token}}).body, "OK\nhero\t1\t14\t48\t1\n");
  EXPECT_EQ(post(heroPath("state"), {{"token", token}}).body, "OK\nhero\t1\t14\t48\t1\n");
  EXPECT_EQ(post(heroPath("check"), {{"name", "Ysmira"}}).body, "OK\nhero\t1\t14\t48\t1\nname\tfree\n");
}

TEST_F(DevSiteTest, HeroHoldsExpireAndSurviveARestart) {
  // Both starts use this one object, so the second site opens the same heroes file.
  SiteOptions o = options();
  o.guestHours = 2;
  start(o);
  Answer reserve = post(heroPath("reserve"), {{"name", "Elenwe"}, {"job", 3}, {"gender", 0}});
  std::string claim = claimOf(reserve.body);
  ASSERT_FALSE(claim.empty()) << reserve.body;
  // Job 9 doesn't turn this into "bad": the held name is reported first.
  EXPECT_EQ(post(heroPath("reserve"), {{"name", "Elenwe"}, {"job", 9}, {"gender", 0}}).body, "ERR\theld\n");
  EXPECT_EQ(post(heroPath("reserve"), {{"name", "Thorgal"}, {"job", 0}, {"gender", 0}}).body, "ERR\ttaken\n");
  // The name is free, so the job is what fails: 3 was accepted above, 4 is not.
  EXPECT_EQ(post(heroPath("reserve"), {{"name", "Nimbor"}, {"job", 4}, {"gender", 0}}).body, "ERR\tbad\n");

  // Stopping first makes the second site depend on what is in the file, not on the first one's
  // memory.
  site->stop();
  start(o);  // the hold was written to the file
  EXPECT_NE(post(heroPath("state"), {{"claim", claim}}).body.find("hold\tElenwe\t3\t0\t"), std::string::npos);

  // Two hours plus one second takes the clock just past the guest hold's end.
  clock += 2 * 3600 * 1000 + 1000;
  // An expired hold drops out of the answer without an error. The third field is now 2, taken from
  // guestHours.
  EXPECT_EQ(post(heroPath("state"), {{"claim", claim}}).body, "OK\nhero\t1\t14\t2\t1\n");
  EXPECT_EQ(post(heroPath("check"), {{"name", "Elenwe"}}).body, "OK\nhero\t1\t14\t2\t1\nname\tfree\n");

  // Switched off and on the control surface: the feature's own answers, then a forced error.
  EXPECT_EQ(control("hero", {{"on", false}}), 200);
  // While switched off, state still answers and shows 0 in the first field; only actions such as
  // reserve get "off".
  EXPECT_EQ(post(heroPath("state"), json::object()).body, "OK\nhero\t0\t14\t2\t1\n");
  EXPECT_EQ(post(heroPath("reserve"), {{"name", "Elenwe"}}).body, "ERR\toff\n");
  EXPECT_EQ(control("hero", {{"on", true}, {"guests", false}}), 200);
  // The feature is on again, but this request has no token and so counts as a guest's.
  EXPECT_EQ(post(heroPath("reserve"), {{"name", "Elenwe"}}).body, "ERR\tguests\n");
  EXPECT_EQ(control("hero", {{"fresh", true}}), 200);
  // The last field is still 0 because guests stay disallowed: a control call changes only the
  // members it names.
  EXPECT_EQ(post(heroPath("state"), json::object()).body, "OK\nhero\t1\t14\t2\t0\nfresh\n");
  // The fresh marker belongs to the state answer and must not show up in a name check.
  EXPECT_EQ(post(heroPath("check"), {{"name", "Elenwe"}}).body.find("fresh"), std::string::npos);
  EXPECT_EQ(control("hero", {{"error", "slow"}}), 200);
  // The forced word comes back as the ERR reason in place of the normal answer.
  EXPECT_EQ(post(heroPath("state"), json::object()).body, "ERR\tslow\n");
}

// Takes only lines that end in a newline, so an unfinished last line is left out. A missing file
// gives an empty list, and a malformed line becomes a discarded value instead of throwing.
std::vector<json> logLines(const std::string& path) {
  std::vector<json> lines;
  std::string text = base::files::readFile(path).value_or("");
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(json::parse(text.substr(at, end - at), nullptr, false));
  return lines;
}

TEST_F(DevSiteTest, UsageReportsLoggedWithoutSecrets) {
  start();
  std::string token = signIn();
  // One secret is at the top level and one is nested in "extra"; both have to be removed.
  EXPECT_EQ(post("/api/launcher/heartbeat",
                 {{"event", "ping"}, {"installId", "ID-1"}, {"token", token}, {"clients", 2},
                  {"extra", {{"password", "north-star"}}}})
                .status,
            200u);
  EXPECT_EQ(post("/api/launcher/download", {{"ok", false}, {"stage", "disk"}, {"bytes", 5}}).status, 200u);

  net::FormFields fields = {{"installId", "ID-1"}, {"exitCode", "-1073741819"}, {"crashed", "1"}};
  // 10,004 bytes: four recognisable ones, then filler.
  std::string dump = "MDMP" + std::string(10000, '\x07');
  std::string reply;
  unsigned status = 0;
  ASSERT_TRUE(net::HttpClient::postMultipart(site->hostPort(), "/api/launcher/client-exit", fields, "dump",
                                             "crash.dmp", dump, reply, status));
  EXPECT_EQ(status, 200u);
  // With an empty part name and no data the form has no dump, which is also a valid report.
  ASSERT_TRUE(net::HttpClient::postMultipart(site->hostPort(), "/api/launcher/client-exit", fields, "", "", "",
                                             reply, status));
  EXPECT_EQ(status, 200u);
  EXPECT_EQ(request("POST", "/api/launcher/client-exit", "{}").status, 400u);  // not a form
  EXPECT_EQ(request("POST", "/api/launcher/heartbeat", "{oops").status, 400u);

  // Searching the raw text finds a secret wherever it was written, not just under the expected
  // keys.
  std::string text = base::files::readFile(dir.at("telemetry.log")).value_or("");
  EXPECT_EQ(text.find(token), std::string::npos);
  EXPECT_EQ(text.find("north-star"), std::string::npos);
  std::vector<json> lines = logLines(dir.at("telemetry.log"));
  // The heartbeat, the download and the two exit reports. The sign-in and the two refused requests
  // leave no line.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0]["path"], "/api/launcher/heartbeat");
  EXPECT_EQ(lines[0]["body"]["clients"], 2);
  EXPECT_FALSE(lines[0]["body"].contains("token"));
  // The log names what was taken out, in sorted order, but not the values.
  EXPECT_EQ(lines[0]["redacted"], json({"password", "token"}));
  EXPECT_EQ(lines[1]["body"]["stage"], "disk");
  EXPECT_EQ(lines[2]["fields"], json({{"installId", "ID-1"}, {"exitCode", "-1073741819"}, {"crashed", "1"}}));
  // The log keeps the dump's size and its first four bytes in hex: "MDMP" is 4d 44 4d 50.
  EXPECT_EQ(lines[2]["dump"]["size"], dump.size());
  EXPECT_EQ(lines[2]["dump"]["head"], "4d444d50");
  EXPECT_FALSE(lines[3].contains("dump"));

  // The control surface lists and clears the same records.
  httplib::SSLClient client("127.0.0.1", site->port());
  client.set_ca_cert_path(test::testCerts().caFile.c_str());
  auto listed = client.Get("/_control/telemetry", {{"X-Control-Secret", kSecret}});
  ASSERT_TRUE(listed);
  EXPECT_EQ(json::parse(listed->body).size(), 4u);
  EXPECT_EQ(control("telemetry/clear", json::object()), 200);
  // Clearing must also empty the file on disk, not just the list the control surface returns.
  EXPECT_TRUE(logLines(dir.at("telemetry.log")).empty());
}

TEST_F(DevSiteTest, InjectedFaultsAndOversizedBodies) {
  start();
  // The prefix also covers news.json. With "times" at 1, the first request gets 503 and the next
  // one the real feed.
  ASSERT_EQ(control("fault", {{"prefix", "/autopatcher/launcher/news"}, {"status", 503}, {"times", 1}}), 200);
  std::string body;
  Answer faulted = get("/autopatcher/launcher/news.json");
  EXPECT_EQ(faulted.status, 503u);
  EXPECT_TRUE(net::HttpClient::getJson(site->hostPort(), "/autopatcher/launcher/news.json", body));  // used up

  ASSERT_EQ(control("fault", {{"prefix", "/autopatcher/100/"}, {"drop", true}}), 200);
  // A dropped connection brings no status at all, so done is false. Without "times" the fault
  // stays until it is cleared.
  EXPECT_FALSE(get("/autopatcher/100/files/data/pack.bin.gz").done);
  EXPECT_TRUE(net::downloadToMemory(site->baseUrl() + "/autopatcher/latest.txt", body));  // other paths go on

  ASSERT_EQ(control("fault", {{"prefix", "/api/"}, {"delayMs", 300}}), 200);
  std::int64_t before = base::files::monotonicMs();
  // A delay alone doesn't replace the answer: the unknown token still gets its genuine 401.
  EXPECT_EQ(post("/api/launcher/me", {{"token", "x"}}).status, 401u);
  // The limit is below the 300 ms asked for, which leaves room for clock and timer rounding.
  EXPECT_GE(base::files::monotonicMs() - before, 250);
  EXPECT_EQ(control("faults/clear", json::object()), 200);
  // The drop fault set earlier on this path is gone as well, so clearing isn't limited to the
  // latest fault.
  EXPECT_TRUE(get("/autopatcher/100/files/data/pack.bin.gz").done);

  // A made-up answer comes exactly as given, an empty one too (no error page fills it).
  ASSERT_EQ(control("fault", {{"prefix", "/api/launcher/login"}, {"body", "not json"}, {"times", 1}}), 200);
  // Handled normally, a login without a password would give 422. The 200 shows that the fault
  // answered instead, with that status as its default.
  Answer madeUp = post("/api/launcher/login", {{"username", "mira"}});
  EXPECT_EQ(madeUp.status, 200u);
  EXPECT_EQ(madeUp.body, "not json");
  ASSERT_EQ(control("fault", {{"prefix", "/api/launcher/me"}, {"status", 401}, {"body", ""}, {"times", 1}}), 200);
  Answer empty = post("/api/launcher/me", {{"token", "x"}});
  EXPECT_EQ(empty.status, 401u);
  EXPECT_EQ(empty.body, "");
  // Refused when it is set, so the fault never takes effect and the requests below behave
  // normally.
  EXPECT_EQ(control("fault", {{"prefix", "/api/"}, {"body", json{{"ok", false}}}}), 400);  // a string only
  // A faulted POST leaves its body unread: the next request on the kept connection still works.
  ASSERT_EQ(control("fault", {{"prefix", "/api/launcher/login"}, {"status", 503}, {"times", 1}}), 200);
  EXPECT_EQ(post("/api/launcher/login", {{"username", "mira"}}).status, 503u);
  EXPECT_EQ(post("/api/launcher/me", {{"token", "x"}}).status, 401u);

  // The token alone is 1,048,576 characters, and the JSON around it adds 12 bytes.
  std::string big = "{\"token\":\"" + std::string(1 << 20, 'a') + "\"}";
  Answer tooBig = request("POST", "/api/launcher/me", big);
  EXPECT_EQ(tooBig.status, 413u);
  // Even the size refusal brings a JSON message and not a bare error page.
  EXPECT_TRUE(tooBig.doc()["message"].is_string());
}

// Calls the check directly, since a real connection from a distant address can't be made here. An
// empty result means allowed, otherwise it is the reason. The peer has to be loopback, which
// includes the whole 127.x range and IPv4 addresses mapped into IPv6, and the secret has to match
// in full and in case. An unknown, empty peer is refused as well.
TEST(DevSiteControl, RefusedWithoutLoopbackPeerOrSecret) {
  struct Case {
    const char* peer;
    const char* expected;
    const char* sent;
    bool allowed;
  } cases[] = {
      {"127.0.0.1", "s", "s", true},          {"127.8.9.10", "s", "s", true},
      {"::1", "s", "s", true},                {"::ffff:127.0.0.1", "s", "s", true},
      {"10.0.0.5", "s", "s", false},          {"::ffff:10.0.0.5", "s", "s", false},
      {"fe80::1", "s", "s", false},           {"", "s", "s", false},
      {"127.0.0.1", "s", "S", false},         {"127.0.0.1", "s", "", false},
      {"127.0.0.1", "secret", "secret2", false}, {"127.0.0.1", "", "", false},  // no secret: closed
  };
  for (const Case& c : cases)
    EXPECT_EQ(controlRefusal(c.peer, c.expected, c.sent).empty(), c.allowed) << c.peer << " " << c.sent;
}

}  // namespace
}  // namespace varnok::devsite
