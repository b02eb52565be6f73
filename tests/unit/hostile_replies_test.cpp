// Replies a broken or compromised site could send, against the launcher's real clients (the
// account panel, the sign-in, the feed pass, the hand-off) and a stand-in server that nests,
// trickles, stalls, cuts, inserts a NUL and oversizes: what each client makes of each reply, that
// none holds it past its deadline, and that each works on as before once the site answers well.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/account_module.h"
#include "base/clock.h"
#include "base/json_members.h"
#include "base/workers.h"
#include "fakes/module_harness.h"
#include "feeds/feed_fetch.h"
#include "page/pane_module.h"
#include "support/hostile_bodies.h"
#include "support/test_certs.h"
#include "support/test_https_server.h"

namespace varnok {
namespace {

using nlohmann::json;
using test::Fault;
using test::Reply;

constexpr char kMe[] = "/api/launcher/me";
constexpr char kLogin[] = "/api/launcher/login";
constexpr char kHandoff[] = "/api/launcher/handoff";
constexpr char kStatusFeed[] = "/autopatcher/launcher/status.json";
constexpr char kNewsFeed[] = "/autopatcher/launcher/news.json";

// The clients' deadlines, shortened from the shipped 10 and 15 seconds.
constexpr int kDeadlineMs = 1500;
// How long any case may take on a busy machine; a trickled reply that nothing ends would hold
// its client for a hundred seconds.
constexpr std::int64_t kGenerousMs = 30000;
// Faster than the low-speed floor (1 KiB/s): only the whole request's deadline can end it.
constexpr std::int64_t kTrickleBytesPerSecond = 2048;
constexpr std::size_t kTrickledBytes = 200 * 1024;

const json kAccount = {{"name", "Mira"},
                       {"coins", 1250},
                       {"characters", json::array({{{"name", "Brakka"}, {"level", 42}}})},
                       {"weekly", {{"done", 3}, {"total", 7}}},
                       {"vote", {{"ready", true}, {"done", 1}, {"total", 3}}}};
const json kSignedIn = {{"ok", true}, {"name", "Mira"}, {"coins", 5}, {"token", "tok-new"}};
const char kSiteStatus[] = R"({"online":true})";
const char kSiteNews[] = R"([{"title":"From the site"}])";

enum class Client { AccountPanel, SignIn, FeedPass, Handoff };

// What each client made of the site's answer, as one line.
const char kNoPanel[] = "no panel";
const char kUnreachable[] = "failed: Login service unreachable. Check your connection and try again.";
const char kUnavailable[] = "failed: Login service unavailable right now. Try again later.";
const char kUnexpected[] = "toast: Server sent an unexpected reply.";
const char kNotReached[] = "toast: Could not reach the server.";

struct HostileCase {
  const char* name;
  Client client;
  std::function<void(test::TestHttpsServer&)> serve;  // on top of the good answers
  std::string outcome;
};

// gtest names a case by its words, not its bytes.
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

Reply json200(const std::string& body) { return Reply(200, body); }

// A good answer trickled out, padded so that it would take a hundred seconds.
std::function<void(test::TestHttpsServer&)> trickled(const std::string& path, const std::string& good) {
  return [path, good](test::TestHttpsServer& server) {
    server.setRoute(path, [good](const test::RecordedRequest&) { return json200(test::paddedDocument(good, kTrickledBytes)); });
    server.setFault(path, Fault::trickle(kTrickleBytesPerSecond));
  };
}
std::function<void(test::TestHttpsServer&)> answering(const std::string& path, const std::string& body) {
  return [path, body](test::TestHttpsServer& server) {
    server.setRoute(path, [body](const test::RecordedRequest&) { return json200(body); });
  };
}
std::function<void(test::TestHttpsServer&)> faulty(const std::string& path, Fault fault) {
  return [path, fault](test::TestHttpsServer& server) { server.setFault(path, fault); };
}

const json kPanelOfMore = {{"name", "Mira"},
                           {"coins", 7},
                           {"characters", json::array({{{"name", "A"}, {"level", 1}}, {{"name", "B"}}, {{"level", 3}}})},
                           {"weekly", {{"done", 2}}},
                           {"voteReady", false}};

const HostileCase kCases[] = {
    // The account panel of a remembered sign-in, asked for at every start.
    {"panel nested 150000 levels", Client::AccountPanel,
     answering(kMe, test::nestedDocument(R"("coins":1,"name":"Mira")", 150000)), kNoPanel},
    {"panel with a NUL after the document", Client::AccountPanel, answering(kMe, test::withNul(kAccount.dump())),
     kNoPanel},
    {"panel without end", Client::AccountPanel, faulty(kMe, Fault::endlessBody()), kNoPanel},
    {"panel trickled", Client::AccountPanel, trickled(kMe, kAccount.dump()), kNoPanel},
    {"panel stalled after its headers", Client::AccountPanel, faulty(kMe, Fault::stallAfterHeaders()), kNoPanel},
    {"panel cut short", Client::AccountPanel, faulty(kMe, Fault::dropAfter(20)), kNoPanel},
    {"panel with more than the page reads", Client::AccountPanel,
     answering(kMe, json{{"name", "Mira"},
                         {"coins", 7},
                         {"email", "mira@example.com"},
                         {"characters", json::array({"x", {{"name", "A"}, {"level", 1}, {"gear", {{"deep", {1}}}}},
                                                     {{"name", "B"}, {"level", "9"}}, {{"level", 3}}, {{"name", "D"}}})},
                         {"weekly", {{"done", 2}, {"total", "7"}}},
                         {"vote", "ready"},
                         {"voteReady", false}}
                        .dump()),
     "panel " + kPanelOfMore.dump()},
    // The sign-in: the button waits for the answer.
    {"sign-in trickled", Client::SignIn, trickled(kLogin, kSignedIn.dump()), kUnreachable},
    {"sign-in stalled before its headers", Client::SignIn, faulty(kLogin, Fault::stallBeforeHeaders()), kUnreachable},
    {"sign-in nested", Client::SignIn,
     answering(kLogin, test::nestedDocument(R"("ok":true,"name":"Mira","token":"t")", 1000)), kUnavailable},
    {"sign-in with a NUL after the document", Client::SignIn, answering(kLogin, test::withNul(kSignedIn.dump())),
     kUnavailable},
    // A feed pass: the sample stands in for what the site spoiled, and the others still come.
    {"news with a NUL after the document", Client::FeedPass, answering(kNewsFeed, test::withNul(kSiteNews)),
     "status: site, news: sample"},
    {"news nested", Client::FeedPass,
     answering(kNewsFeed, "[" + test::nestedDocument(R"("title":"Deep")", 1000) + "]"), "status: site, news: sample"},
    {"news over the feed size", Client::FeedPass,
     answering(kNewsFeed, test::paddedDocument(kSiteNews, feeds::kMaxFeedBytes + 1)), "status: site, news: sample"},
    {"news without end", Client::FeedPass, faulty(kNewsFeed, Fault::endlessBody()), "status: site, news: sample"},
    {"status trickled", Client::FeedPass, trickled(kStatusFeed, kSiteStatus), "status: sample, news: site"},
    {"status stalled before its headers", Client::FeedPass, faulty(kStatusFeed, Fault::stallBeforeHeaders()),
     "status: sample, news: site"},
    // The hand-off: its nonce goes into the session address as it is.
    {"hand-off nonce of two dots", Client::Handoff, answering(kHandoff, R"({"nonce":".."})"), kUnexpected},
    {"hand-off nonce of one dot", Client::Handoff, answering(kHandoff, R"({"nonce":"."})"), kUnexpected},
    {"hand-off with a NUL after the document", Client::Handoff, answering(kHandoff, test::withNul(R"({"nonce":"n-1"})")),
     kUnexpected},
    {"hand-off nested", Client::Handoff, answering(kHandoff, test::nestedDocument(R"("nonce":"n-1")", 1000)),
     kUnexpected},
    {"hand-off cut short", Client::Handoff, faulty(kHandoff, Fault::dropAfter(5)), kNotReached},
};

// What each client gives once the site answers well.
std::string goodOutcome(Client client) {
  switch (client) {
    case Client::AccountPanel: return "panel " + kAccount.dump();
    case Client::SignIn: return "signed in";
    case Client::FeedPass: return "status: site, news: site";
    case Client::Handoff: break;
  }
  return "opened: https://127.0.0.1/launcher/session/n-123?to=vote";
}

class HostileReplyTest : public ::testing::TestWithParam<HostileCase>, protected test::ModuleHarness {
 protected:
  void SetUp() override {
    test::trustTestCa();
    ASSERT_TRUE(server.start());
    answerWell();
    data.write("app/feeds-samples/status.json", R"({"from":"sample"})");
    data.write("app/feeds-samples/news.json", R"([{"from":"sample"}])");
    settings.change([](core::Settings& s) {
      s.user = "Mira";
      s.token = "tok-remembered";
    });
    account::AccountServices services{registry, settings, page, workers, loop, server.host()};
    services.requestTimeoutMs = kDeadlineMs;
    module = std::make_unique<account::AccountModule>(std::move(services));
    registry.on<core::events::Toast>([this](core::events::Toast& t) { handoff = "toast: " + t.text; });
    registry.on<core::events::OpenEmbedded>([this](core::events::OpenEmbedded& m) {
      handoff = "opened: " + m.url;
    });
  }
  void TearDown() override { workers.stopAll(); }

  void answerWell() {
    server.clearFaults();
    server.setRoute(kMe, [](const test::RecordedRequest&) { return json200(kAccount.dump()); });
    server.setRoute(kLogin, [](const test::RecordedRequest&) { return json200(kSignedIn.dump()); });
    server.setRoute(kHandoff, [](const test::RecordedRequest&) { return json200(R"({"nonce":"n-123"})"); });
    server.setRoute(kStatusFeed, [](const test::RecordedRequest&) { return json200(kSiteStatus); });
    server.setRoute(kNewsFeed, [](const test::RecordedRequest&) { return json200(kSiteNews); });
  }

  // Delivers what the client's jobs post until none runs; false when one outlived `kGenerousMs`.
  bool settle() {
    const std::int64_t end = base::files::monotonicMs() + kGenerousMs;
    while (workers.active() > 0 || loop.queued() > 0) {
      if (base::files::monotonicMs() > end) return false;
      loop.pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    loop.pump();
    return true;
  }

  std::string run(Client client) {
    takeCalls();
    switch (client) {
      case Client::AccountPanel: {
        module->requestAccountRefresh();
        if (!settle()) return "still waiting";
        for (const test::PageCallSeen& call : takeCalls())
          if (call.name == "setAccountPanel") return "panel " + call.value.dump();
        return kNoPanel;
      }
      case Client::SignIn: {
        commandTable.run("login", json{{"username", "mira"}, {"password", "north-star"}, {"remember", false}});
        if (!settle()) return "still waiting";
        for (const test::PageCallSeen& call : takeCalls()) {
          if (call.name == "loginFailed") return "failed: " + call.value.get<std::string>();
          if (call.name == "setUser") return "signed in";
        }
        return "no answer";
      }
      case Client::FeedPass: return feedPass();
      case Client::Handoff: {
        handoff = "nothing";
        const std::string host = server.host();
        workers.start([this, host](const base::CancelToken& cancel) {
          page::handoffWorker(host, R"({"token":"tok"})", "vote", false, loop, cancel);
        });
        if (!settle()) return "still waiting";
        // The session address names the site as the test server's host; the port is left out.
        const std::string port = ":" + std::to_string(server.port());
        if (std::size_t at = handoff.find(port); at != std::string::npos) handoff.erase(at, port.size());
        return handoff;
      }
    }
    return {};
  }

  std::string feedPass() {
    feeds::FeedSources sources{server.host(), data.at("app"), data.at("exe"), "", kDeadlineMs};
    std::atomic<std::uint32_t> mask{0};
    std::map<int, std::string> posted;
    feeds::runFeedPass(sources, "en", mask, [&posted](int index, std::string body) { posted[index] = body; }, {});
    auto from = [&posted](int index, const char* site) -> std::string {
      auto it = posted.find(index);
      if (it == posted.end()) return "none";
      if (it->second == site) return "site";
      return it->second.find("sample") != std::string::npos ? "sample" : "something else";
    };
    return "status: " + from(0, kSiteStatus) + ", news: " + from(1, kSiteNews);
  }

  test::TestHttpsServer server;
  base::Workers workers;
  std::unique_ptr<account::AccountModule> module;
  std::string handoff;
};

TEST_P(HostileReplyTest, EachClientEndsInTimeWithItsOutcomeAndWorksOnAfterwards) {
  const HostileCase& c = GetParam();
  ASSERT_EQ(run(c.client), goodOutcome(c.client)) << "before the hostile reply";

  c.serve(server);
  const std::int64_t start = base::files::monotonicMs();
  EXPECT_EQ(run(c.client), c.outcome);
  EXPECT_LT(base::files::monotonicMs() - start, kGenerousMs);

  answerWell();
  EXPECT_EQ(run(c.client), goodOutcome(c.client)) << "once the site answers well again";
}

std::string caseName(const ::testing::TestParamInfo<HostileCase>& info) {
  std::string name;
  bool upper = true;
  for (const char* p = info.param.name; *p; ++p) {
    const char c = *p;
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!word) {
      upper = true;
      continue;
    }
    name += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Site, HostileReplyTest, ::testing::ValuesIn(kCases), caseName);

}  // namespace
}  // namespace varnok
