// Feed passes against the stand-in site run in-process: which documents are asked for, what is
// posted from the site, the signed news and the samples, and what an offline pass leaves alone.
#include "feeds/feed_fetch.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "devsite/site_server.h"
#include "support/publish_fixture.h"
#include "support/temp_dir.h"
#include "support/test_certs.h"

namespace varnok::feeds {
namespace {

using nlohmann::json;

constexpr char kSecret[] = "feed-control-secret";
const std::string kLauncher = "/autopatcher/launcher/";

// One callback of a pass. The list keeps the order and any repeats, which a map would hide.
struct Posted {
  int index;
  std::string body;
};

// Each test gets its own folder, site and mask. The sources keep pointing at the site after it
// stops, and the mask lives across passes, so a second pass in a test knows what the first one
// got.
class FeedFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::trustTestCa();
    // The two lists differ in the root kind each feed must have, since a document with the wrong
    // root counts as a failure. The "from" value tells later where a posted body came from.
    const char* objects[] = {"status", "season", "links", "tips", "fx", "nav", "festive", "discord"};
    const char* arrays[] = {"news", "changelog", "features"};
    for (const char* name : objects) dir.write(std::string("feeds/") + name + ".json", R"({"from":"site"})");
    for (const char* name : arrays) dir.write(std::string("feeds/") + name + ".json", R"([{"from":"site"}])");
    // The only language variant on the site: the other German requests find nothing and go on to
    // the base document.
    dir.write("feeds/news.de.json", R"([{"from":"site-de"}])");
    dir.write("tree/latest.txt", "game_version = 100\n");

    // Samples: most in appDir, fx only beside the executable, nav in both (appDir's wins), and
    // one for links.json that is not a feed document.
    for (const char* name : {"status", "season", "tips", "nav"})
      dir.write(std::string("app/feeds-samples/") + name + ".json", R"({"from":"sample"})");
    for (const char* name : {"news", "changelog", "features"})
      dir.write(std::string("app/feeds-samples/") + name + ".json", R"([{"from":"sample"}])");
    dir.write("app/feeds-samples/links.json", R"(["not", "an", "object"])");
    dir.write("exe/feeds-samples/fx.json", R"({"from":"exe-sample"})");
    dir.write("exe/feeds-samples/nav.json", R"({"from":"exe-sample"})");
    startSite();
  }

  void startSite() {
    devsite::SiteOptions o;
    o.certFile = test::testCerts().serverCertFile;
    o.keyFile = test::testCerts().serverKeyFile;
    o.treeDir = dir.at("tree");
    o.feedsDir = dir.at("feeds");
    o.controlSecret = kSecret;
    o.accessLog = [this](const std::string& line) {
      // The log callback may run on a thread of the site, so the vector is shared and needs the
      // lock.
      std::lock_guard<std::mutex> lock(logMutex);
      accessLog.push_back(line);
    };
    site = std::make_unique<devsite::DevSite>(std::move(o));
    std::string error;
    ASSERT_TRUE(site->start(error)) << error;
    // Read again after every start, since a new site may listen on another port than the one
    // before.
    sources.siteHost = site->hostPort();
  }

  // The GETs in the site's access log, which is written after each answer: stopping the site
  // waits for it. The host stays in `sources`, so later passes find nobody listening there.
  std::vector<std::string> stopSite() {
    // Stop comes before the lock: the site may still be writing log lines, and its callback takes
    // the same mutex, so stopping with the lock held could wait for ever.
    site->stop();
    std::lock_guard<std::mutex> lock(logMutex);
    std::vector<std::string> gets;
    for (const auto& line : accessLog)
      if (line.rfind("GET ", 0) == 0) gets.push_back(line);
    return gets;
  }

  // Sends one command to the running site, with the secret it was started with. Returns the HTTP
  // status, or 0 when no answer came.
  int control(const std::string& what, const json& body) {
    httplib::SSLClient client("127.0.0.1", site->port());
    client.set_ca_cert_path(test::testCerts().caFile.c_str());
    auto res = client.Post(("/_control/" + what).c_str(), {{"X-Control-Secret", kSecret}}, body.dump(),
                           "application/json");
    return res ? res->status : 0;
  }
  // ASSERT in a helper leaves only the helper, so after a failure here the calling test is marked
  // failed but runs on.
  void removeFeed(const std::string& name) { ASSERT_EQ(control("feed", {{"name", name}, {"remove", true}}), 200); }

  // Collects what one pass posts. The list has no lock, so the callbacks must come one at a time
  // and be finished when runFeedPass returns.
  std::vector<Posted> pass(const std::string& language, const base::CancelToken& cancel = {}) {
    std::vector<Posted> posted;
    runFeedPass(sources, language, mask, [&posted](int index, std::string body) {
      posted.push_back({index, std::move(body)});
    }, cancel);
    return posted;
  }

  static std::map<int, std::string> byIndex(const std::vector<Posted>& posted) {
    std::map<int, std::string> out;
    // emplace refuses a second body for the same index, so a feed posted twice in one pass fails
    // here and the first body is kept.
    for (const auto& p : posted) EXPECT_TRUE(out.emplace(p.index, p.body).second) << "feed " << p.index << " twice";
    return out;
  }

  test::TempDir dir;
  std::mutex logMutex;
  std::vector<std::string> accessLog;
  // After the log it writes to: the site stops (and its connections end) before the log goes.
  std::unique_ptr<devsite::DevSite> site;
  FeedSources sources{"", dir.at("app"), dir.at("exe"), test::testPublicKeyPem(), 5000};
  // Bit i is set once feed i has come from the site. With eleven feeds, all of them together make
  // 0x7ff.
  std::atomic<std::uint32_t> mask{0};
};

std::vector<std::string> feedGets(const std::vector<std::string>& names) {
  std::vector<std::string> lines;
  for (const auto& name : names) lines.push_back("GET " + kLauncher + name);
  return lines;
}

// "GET /autopatcher/launcher/news.json 200" without its status, sorted: the feeds of a pass are
// asked on several lanes at once.
std::vector<std::string> withoutStatus(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (const auto& line : log) out.push_back(line.substr(0, line.rfind(' ')));
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Where `line` stands in the log; the log's size when it is not there.
std::size_t positionOf(const std::vector<std::string>& log, const std::string& line) {
  return static_cast<std::size_t>(std::find(log.begin(), log.end(), line) - log.begin());
}

// The stored word must match a known code exactly, case included. English gives an empty code
// because the base documents serve it, and an unknown word such as "../de" gives an empty one too,
// so it never becomes part of a file name.
TEST(FeedLanguageTest, OnlyTheLaunchersOtherLanguagesAskVariants) {
  const std::pair<const char*, const char*> cases[] = {
      {"de", "de"}, {"pt_BR", "pt_BR"}, {"tr", "tr"}, {"en", ""}, {"", ""}, {"DE", ""}, {"xx", ""}, {"../de", ""}};
  for (const auto& [stored, code] : cases) EXPECT_EQ(feedLanguage(stored), code) << stored;
}

TEST_F(FeedFetchTest, LanguageDecidesWhichDocumentsAreAsked) {
  const std::vector<std::string> base = {"status.json",   "news.json", "changelog.json", "season.json",
                                         "links.json",    "features.json", "tips.json",  "fx.json",
                                         "nav.json",      "festive.json",  "discord.json"};
  const std::vector<std::string> german = {"status.json",   "news.de.json",  "changelog.json", "season.de.json",
                                           "season.json",   "links.json",    "features.de.json", "features.json",
                                           "tips.de.json",  "tips.json",     "fx.json",        "nav.json",
                                           "festive.json",  "discord.json"};
  struct Case {
    const char* language;
    std::vector<std::string> asked;
    std::string news;
  };
  const Case cases[] = {{"en", base, R"([{"from":"site"}])"},
                        {"", base, R"([{"from":"site"}])"},
                        {"xx", base, R"([{"from":"site"}])"},
                        {"de", german, R"([{"from":"site-de"}])"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    accessLog.clear();
    mask = 0;
    startSite();
    std::map<int, std::string> posted = byIndex(pass(c.language));
    EXPECT_EQ(withoutStatus(stopSite()), sorted(feedGets(c.asked)));
    EXPECT_EQ(posted.size(), 11u);
    EXPECT_EQ(posted[1], c.news);
    EXPECT_EQ(mask.load(), 0x7ffu);
  }
}

TEST_F(FeedFetchTest, AMissingVariantFallsBackToTheBaseDocument) {
  dir.write("tree/launcher/news.de.json", R"([{"from":"tree"}])");
  removeFeed("news.de.json");  // the feeds folder and the tree hold it; the site now answers 404
  std::map<int, std::string> posted = byIndex(pass("de"));
  std::vector<std::string> log = stopSite();
  const std::size_t variant = positionOf(log, "GET " + kLauncher + "news.de.json 404");
  ASSERT_LT(variant, log.size());
  EXPECT_LT(variant, positionOf(log, "GET " + kLauncher + "news.json 200")) << "the variant is asked first";
  EXPECT_EQ(posted[1], R"([{"from":"site"}])");
}

TEST_F(FeedFetchTest, WrongRootKindCountsAsAFailureAndTheSampleIsPosted) {
  struct Case {
    const char* file;
    int index;
    json served;
    std::string sample;
  };
  const Case cases[] = {{"news.json", 1, {{"an", "object"}}, R"([{"from":"sample"}])"},
                        {"status.json", 0, json::array({1, 2}), R"({"from":"sample"})"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(control("feed", {{"name", c.file}, {"body", c.served}}), 200);
  }
  // Sent as "text" because it is not valid JSON and so could not travel as a JSON "body".
  ASSERT_EQ(control("feed", {{"name", "changelog.json"}, {"text", "[not json"}}), 200);
  std::map<int, std::string> posted = byIndex(pass("en"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(posted[c.index], c.sample);
    EXPECT_FALSE(mask.load() & (1u << c.index));
  }
  EXPECT_EQ(posted[2], R"([{"from":"sample"}])");
  // Feeds 0, 1 and 2 failed, which leaves 0x7f8. A posted sample does not set the feed's bit.
  EXPECT_EQ(mask.load(), 0x7ffu & ~0b111u);
}

TEST_F(FeedFetchTest, OfflineFirstPassPostsTheSamplesOfEightFeeds) {
  stopSite();
  std::map<int, std::string> posted = byIndex(pass("de"));
  // Feeds 4, 9 and 10 are absent: the links sample has an array root where an object is needed,
  // and festive and discord have no sample. Nav shows the copy from the app folder, fx the one
  // beside the executable.
  const std::map<int, std::string> expected = {
      {0, R"({"from":"sample"})"},      {1, R"([{"from":"sample"}])"}, {2, R"([{"from":"sample"}])"},
      {3, R"({"from":"sample"})"},      {5, R"([{"from":"sample"}])"}, {6, R"({"from":"sample"})"},
      {7, R"({"from":"exe-sample"})"},  {8, R"({"from":"sample"})"}};
  EXPECT_EQ(posted, expected);
  EXPECT_EQ(mask.load(), 0u);
  // The first pass left the mask at 0, so no feed counts as received and the samples are posted
  // again.
  EXPECT_EQ(byIndex(pass("de")), expected);  // again on the next pass, while the site stays away
}

TEST_F(FeedFetchTest, AFeedOnceFromTheSiteIsNotReplacedByItsSample) {
  removeFeed("fx.json");
  std::map<int, std::string> online = byIndex(pass("en"));
  EXPECT_EQ(online[7], R"({"from":"exe-sample"})");
  EXPECT_EQ(mask.load(), 0x7ffu & ~(1u << 7));

  stopSite();
  // The mask is kept from the online pass. Ten feeds have their bit set and stay silent offline;
  // feed 7 has none and gets its sample once more.
  std::vector<Posted> offline = pass("en");
  ASSERT_EQ(offline.size(), 1u);  // only the feed the site never gave
  EXPECT_EQ(offline[0].index, 7);
}

TEST_F(FeedFetchTest, SignedNewsStandsInForAMissingNewsFeed) {
  if (!test::haveTestKey()) GTEST_SKIP() << "release key: nothing to sign with";
  // One group of four lines: the first is the title, the fourth the address, and the two between
  // do not reach the item.
  ASSERT_TRUE(test::writeSignedDocument(dir.at("tree/news.txt"), "Title\n-\n-\nhttps://varnok.example/n/1\n"));
  removeFeed("news.json");
  removeFeed("season.json");  // the signed news is for the news feed only
  std::map<int, std::string> posted = byIndex(pass("en"));
  EXPECT_EQ(posted[1], R"([{"tag":"NEWS","title":"Title","url":"https://varnok.example/n/1"}])");
  EXPECT_EQ(posted[3], R"({"from":"sample"})");
  // Bit 1 is set, so signed news counts as coming from the site. Only bit 3, season, is missing.
  EXPECT_EQ(mask.load(), 0x7ffu & ~(1u << 3));
  std::vector<std::string> log = withoutStatus(stopSite());
  EXPECT_EQ(std::count(log.begin(), log.end(), "GET /autopatcher/news.txt"), 1);
}

TEST_F(FeedFetchTest, SignedNewsTextIsReadInGroupsOfFourLines) {
  if (!test::haveTestKey()) GTEST_SKIP() << "release key: nothing to sign with";
  auto item = [](const std::string& title, const std::string& url) {
    return json{{"tag", "NEWS"}, {"title", title}, {"url", url}};
  };
  struct Case {
    const char* name;
    std::string text;
    std::optional<json> items;
  };
  const Case cases[] = {
      {"nine lines with blank lines between: two items, the ninth dropped",
       "A\n\nx\n\ny\n\nurl-a\n\nB\n\nx\n\ny\n\nurl-b\n\nC\n", json::array({item("A", "url-a"), item("B", "url-b")})},
      {"fourteen lines: three items, the rest not read",
       "A\nx\ny\nurl-a\nB\nx\ny\nurl-b\nC\nx\ny\nurl-c\n\xff\xfe bad\nx\n",
       json::array({item("A", "url-a"), item("B", "url-b"), item("C", "url-c")})},
      {"CRLF lines and no final line break", "Ünïcode\r\nx\r\ny\r\r\nurl-ü\r\n\r\nB\r\nx\r\ny\r\nurl-b",
       json::array({item("Ünïcode", "url-ü"), item("B", "url-b")})},
      {"one incomplete group", "A\nx\ny\n", std::nullopt},
      {"only blank lines", "\n\r\n\n", std::nullopt},
      {"a title that is not UTF-8", "\xc3\x28\nx\ny\nurl\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(test::writeSignedDocument(dir.at("tree/news.txt"), c.text));
    std::optional<std::string> news = fetchSignedNews(sources, {});
    ASSERT_EQ(news.has_value(), c.items.has_value());
    if (news) {
      EXPECT_EQ(*news, c.items->dump());
    }
  }

  // A text that does not match its signature is not used at all.
  ASSERT_TRUE(test::writeSignedDocument(dir.at("tree/news.txt"), "A\nx\ny\nurl-a\n"));
  dir.write("tree/news.txt", "B\nx\ny\nurl-b\n");
  EXPECT_FALSE(fetchSignedNews(sources, {}));
}

TEST_F(FeedFetchTest, AFeedTheSiteHoldsBackDoesNotHoldUpTheOthers) {
  // The status feed is held for a minute; its request ends at the pass's timeout, long after the
  // other documents could have come, and its sample stands in for it.
  sources.timeoutMs = 10000;
  ASSERT_EQ(control("fault", {{"prefix", kLauncher + "status.json"}, {"delayMs", 60000}}), 200);
  std::vector<Posted> posted = pass("en");
  stopSite();
  ASSERT_EQ(posted.size(), 11u);
  EXPECT_EQ(posted.back().index, 0) << "every other feed came before the held one ended";
  EXPECT_EQ(posted.back().body, R"({"from":"sample"})");
  EXPECT_EQ(mask.load(), 0x7feu);
}

TEST_F(FeedFetchTest, ACancelledPassReturnsAtOnce) {
  base::CancelToken cancel;
  cancel.cancel();
  EXPECT_TRUE(pass("de", cancel).empty());

  // Cancelled while the site holds back its first answer for a minute.
  ASSERT_EQ(control("fault", {{"prefix", kLauncher}, {"delayMs", 60000}}), 200);
  base::CancelToken running;
  std::thread canceller([running] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    running.cancel();
  });
  std::int64_t start = base::files::monotonicMs();
  std::vector<Posted> posted = pass("de", running);
  std::int64_t took = base::files::monotonicMs() - start;
  canceller.join();
  EXPECT_LT(took, 30000);  // half the site's minute
  EXPECT_TRUE(posted.empty());
  std::vector<std::string> log = stopSite();
  EXPECT_LE(log.size(), static_cast<std::size_t>(kFeedLanes)) << "only the held requests, one a lane";
  EXPECT_EQ(mask.load(), 0u);
}

}  // namespace
}  // namespace varnok::feeds
