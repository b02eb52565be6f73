// The hero module: the page's hero commands as the hero API receives them, its replies applied to
// the stored reservation and answered as "heroResult", the sync, the first boot's offer window,
// and a guest reservation through sign-in and sign-out against the stand-in site.
#include "account/hero_module.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/account_module.h"
#include "base/paths.h"
#include "devsite/site_crypto.h"
#include "devsite/site_server.h"
#include "fakes/module_harness.h"
#include "page/page_module.h"
#include "support/test_https_server.h"

namespace varnok::account {
namespace {

using nlohmann::json;

// The modules under test read the time through a callback that returns this constant, so expected
// expiries can be exact sums such as kNow + 3600 instead of ranges.
constexpr std::int64_t kNow = 1'800'000'000;
// Expected expiry when a hold's digits do not fit 64 bits: the reply value 99999999999999999999 is
// stored as this maximum.
constexpr std::int64_t kMaxExpiry = std::numeric_limits<std::int64_t>::max();

// The settings' hero fields as one value.
struct Held {
  std::string name;
  int job = 0;
  int gender = 0;
  std::int64_t expires = 0;
  std::string owner;
  std::string claim;
  std::int64_t offerUntil = 0;
  // Compares all seven fields, so one EXPECT_EQ also catches a field that changed when it should
  // have stayed.
  bool operator==(const Held&) const = default;
};

// GoogleTest prints both sides of a failed comparison through this operator; without it a Held
// would show up as raw bytes.
std::ostream& operator<<(std::ostream& out, const Held& h) {
  return out << "{" << h.name << "," << h.job << "," << h.gender << "," << h.expires << ",owner '" << h.owner
             << "',claim '" << h.claim << "',offer " << h.offerUntil << "}";
}

Held heldOf(const core::Settings& s) {
  return {s.heroName, s.heroJob, s.heroGender, s.heroExpires, s.heroOwner, s.heroClaim, s.heroOfferUntil};
}

const Held kGuest{"Ysmira", 2, 1, kNow + 3600, "", "claim-1", kNow + 86400};
const Held kForgotten{"", 0, 0, 0, "", "", kNow + 86400};

// Delivers replies until no request runs and nothing waits to be delivered.
void settle(base::Workers& workers, test::FakeEventLoop& loop) {
  // The limit turns a hanging request into a failure instead of an endless run. ASSERT_LT leaves
  // only this function, so the calling test goes on to its own checks.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The running jobs are counted before the queue is read, so a reply that a job posts before it
  // ends is still seen by the second test.
  while (workers.active() > 0 || loop.queued() > 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "a request did not end";
    loop.pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  loop.pump();
}

class HeroTest : public ::testing::Test, protected test::ModuleHarness {
 protected:
  void SetUp() override {
    // The server's certificate comes from the test authority, so that authority is trusted before
    // any request is made.
    test::trustTestCa();
    ASSERT_TRUE(server.start());
    HeroServices services{registry, settings, page, workers, loop, server.host()};
    // The lambdas read the fixture's members at the time of the call, so a test can sign in or out
    // by assigning token, without rebuilding the module.
    services.currentToken = [this] { return token; };
    services.nowSeconds = [this] { return now; };
    hero = std::make_unique<HeroModule>(std::move(services));
  }
  // Stops the jobs while the module still exists: hero is declared after workers and would
  // therefore be destroyed before them.
  void TearDown() override { workers.stopAll(); }

  void store(const Held& h) {
    settings.change([&](core::Settings& s) {
      s.heroName = h.name;
      s.heroJob = h.job;
      s.heroGender = h.gender;
      s.heroExpires = h.expires;
      s.heroOwner = h.owner;
      s.heroClaim = h.claim;
      s.heroOfferUntil = h.offerUntil;
    });
  }
  Held held() const { return heldOf(settings.get()); }
  // What settings.ini holds, read back as the next start would.
  Held saved() {
    core::SettingsService reloaded(secrets, data.path(), data.path(), "machine", 1000);
    reloaded.load();
    return heldOf(reloaded.get());
  }

  // A reply as the request's job posts it.
  void deliver(const std::string& op, bool net, const std::string& body) {
    core::events::HeroReply reply;
    reply.message = json{{"op", op}, {"seq", 7}, {"net", net}, {"body", body}};
    hero->onHeroReply(reply);
  }
  // The "heroResult" values since the last look; fails on any other page call.
  std::vector<json> results() {
    std::vector<json> found;
    for (const test::PageCallSeen& call : takeCalls()) {
      EXPECT_EQ(call.name, "heroResult");
      found.push_back(call.value);
    }
    return found;
  }
  // The hero API requests the server saw after the first `skip`.
  std::vector<test::RecordedRequest> requestsAfter(std::size_t skip) {
    std::vector<test::RecordedRequest> all = server.requests();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(skip, all.size())), all.end()};
  }
  void settle() { account::settle(workers, loop); }

  test::TestHttpsServer server;
  base::Workers workers;
  std::string token;
  std::int64_t now = kNow;
  std::unique_ptr<HeroModule> hero;
};

json resultWith(const std::string& op, json members) {
  json result = {{"op", op}, {"seq", 7}, {"signedIn", false}};
  // Members passed in override the defaults, which is how the request test replaces seq and
  // signedIn while the reply test keeps 7 and false.
  result.update(members);
  return result;
}

json holdOf(const Held& h) {
  // "bound" is derived from the owner alone. A hold the server reports as bound but without an
  // owner is therefore expected as not bound.
  return {{"name", h.name}, {"job", h.job}, {"gender", h.gender}, {"expires", h.expires}, {"bound", !h.owner.empty()}};
}

TEST_F(HeroTest, RepliesGiveThePageResultAndTheStoredReservation) {
  const std::string on = "OK\nhero\t1\t14\t48\t1\n";
  const json onMembers = {{"ok", true}, {"on", true}, {"days", 14}, {"guestHours", 48}, {"guests", true}};
  const std::string exp2 = std::to_string(kNow + 7200);
  const Held updated{"Ysmira", 3, 0, kNow + 7200, "", "claim-1", kGuest.offerUntil};
  const Held boundNoOwner{"Ysmira", 3, 0, kNow + 7200, "", "", kGuest.offerUntil};
  const Held boundMira{"Ysmira", 3, 0, kNow + 7200, "mira", "", kGuest.offerUntil};
  const Held tolvar{"Tolvar", 1, 0, kNow + 7200, "", "claim-2", kGuest.offerUntil};
  const Held loose{"Ysmira", 2, 0, kMaxExpiry, "", "claim-1", kGuest.offerUntil};
  const Held fresh{"Ysmira", 3, 0, kNow + 7200, "", "claim-1", 0};
  const auto with = [](json base, json more) {
    base.update(more);
    return base;
  };
  const json offer = {{"offer", true}};
  struct Case {
    const char* what;
    std::string op;
    bool net;
    std::string body;
    json members;  // besides "op", "seq" and "signedIn"
    Held after;
  } cases[] = {
      {"state on without a hold ends a guest reservation", "state", true, on, with(onMembers, offer), kForgotten},
      {"state on with a hold keeps it, updated", "state", true, on + "hold\tYsmira\t3\t0\t" + exp2 + "\t0\t-\n",
       with(onMembers, {{"offer", true}, {"hold", holdOf(updated)}}), updated},
      {"state off ends it even with a hold", "state", true, "OK\nhero\t0\t14\t48\t0\nhold\tYsmira\t3\t0\t1\t0\t-\n",
       {{"offer", true}, {"ok", true}, {"on", false}, {"days", 14}, {"guestHours", 48}, {"guests", false}},
       kForgotten},
      {"a hero record of four fields is not read: state counts as off", "state", true,
       "OK\nhero\t1\t14\t48\nhold\tYsmira\t3\t0\t" + exp2 + "\t0\t-\n", {{"offer", true}, {"ok", true}}, kForgotten},
      {"bind refused for good", "bind", true, "ERR\tgone\n", {{"offer", true}, {"ok", false}, {"code", "gone"}},
       kForgotten},
      {"bind refused by a busy server", "bind", true, "ERR\tslow\n", {{"offer", true}, {"ok", false}, {"code", "slow"}},
       kGuest},
      {"bind without a valid token", "bind", true, "ERR\tauth\n", {{"offer", true}, {"ok", false}, {"code", "auth"}},
       kGuest},
      {"bind while the names cannot be written", "bind", true, "ERR\tunavailable\n",
       {{"offer", true}, {"ok", false}, {"code", "unavailable"}}, kGuest},
      {"bind while the feature is off", "bind", true, "ERR\toff\n", {{"offer", true}, {"ok", false}, {"code", "off"}},
       kGuest},
      {"bind to an account that holds a name", "bind", true, "ERR\tcap\n",
       {{"offer", true}, {"ok", false}, {"code", "cap"}}, kGuest},
      {"a bound hold without an owner stores none and drops the claim", "bind", true,
       on + "hold\tYsmira\t3\t0\t" + exp2 + "\t1\t-\n", with(onMembers, {{"offer", true}, {"hold", holdOf(boundNoOwner)}}),
       boundNoOwner},
      {"a bound hold stores its owner and drops the claim", "bind", true,
       on + "hold\tYsmira\t3\t0\t" + exp2 + "\t1\tmira\n", with(onMembers, {{"offer", true}, {"hold", holdOf(boundMira)}}),
       boundMira},
      {"an empty body", "state", true, "", {{"offer", true}, {"ok", false}, {"code", "net"}}, kGuest},
      {"a request that failed", "state", false, on, {{"offer", true}, {"ok", false}, {"code", "net"}}, kGuest},
      {"ERR without a code", "bind", true, "ERR\n", {{"offer", true}, {"ok", false}, {"code", "net"}}, kGuest},
      {"neither OK nor ERR", "release", true, "<html>\n", {{"offer", true}, {"ok", false}, {"code", "net"}}, kGuest},
      {"a check keeps nothing, not even a claim", "check", true, on + "name\tfree\nclaim\tclaim-9\nfresh\n",
       with(onMembers, {{"offer", true}, {"name", "free"}, {"hold", holdOf(kGuest)}}), kGuest},
      {"a quiz keeps nothing", "quiz", true, on + "suggest\t3\nname\tElenwe\nhold\tElenwe\t3\t0\t1\t0\t-\n",
       with(onMembers, {{"offer", true}, {"suggest", 3}, {"name", "Elenwe"}, {"hold", holdOf(kGuest)}}), kGuest},
      {"release forgets", "release", true, on, with(onMembers, offer), kForgotten},
      {"fresh ends the offer window", "state", true, on + "fresh\nhold\tYsmira\t3\t0\t" + exp2 + "\t0\t-\n",
       with(onMembers, {{"offer", false}, {"hold", holdOf(fresh)}}), fresh},
      {"a reserve replaces the hold and its claim", "reserve", true,
       on + "name\tTolvar\nclaim\tclaim-2\nhold\tTolvar\t1\t0\t" + exp2 + "\t0\t-\n",
       with(onMembers, {{"offer", true}, {"name", "Tolvar"}, {"hold", holdOf(tolvar)}}), tolvar},
      {"records read loosely: empty lines, unknown and short records, leading digits", "reserve", true,
       "\n\nOK\n\nunknown\tx\nname\tA\nname\tB\nhold\tYsmira\t2x\tq\t99999999999999999999\t0\t-\textra\n"
       "hold\tShort\t1\t1\t5\t1\nsuggest\n",
       {{"offer", true}, {"ok", true}, {"name", "B"}, {"hold", holdOf(loose)}}, loose},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store(kGuest);
    takeCalls();
    deliver(c.op, c.net, c.body);
    EXPECT_EQ(results(), std::vector<json>{resultWith(c.op, c.members)});
    EXPECT_EQ(held(), c.after);
    EXPECT_EQ(saved(), c.after);
  }
  settle();
  EXPECT_TRUE(server.requests().empty());  // signed out: no reply starts a bind
  // A message that is not an object does nothing.
  hero->onHeroReply(core::events::HeroReply{json("not json")});
  hero->onHeroReply(core::events::HeroReply{json::array({1})});
  EXPECT_TRUE(takeCalls().empty());
}

TEST_F(HeroTest, RequestsCarryTheTokenTheClaimAndThePagesValues) {
  const std::string prefix = "/client/api/hero/";
  token = "token-1";
  store(kGuest);
  struct Case {
    json payload;
    std::string target;
    json body;  // null: a GET without a body
  } cases[] = {
      {{{"op", "state"}, {"seq", 3}}, prefix + "state", {{"token", "token-1"}, {"claim", "claim-1"}}},
      {{{"op", "check"}, {"name", "Brakka"}}, prefix + "check",
       {{"token", "token-1"}, {"claim", "claim-1"}, {"name", "Brakka"}}},
      {{{"op", "reserve"}, {"name", "Brakka"}, {"job", 3}, {"gender", 1}, {"seq", 9}}, prefix + "reserve",
       {{"token", "token-1"}, {"claim", "claim-1"}, {"name", "Brakka"}, {"job", 3}, {"gender", 1}}},
      {{{"op", "reserve"}}, prefix + "reserve",
       {{"token", "token-1"}, {"claim", "claim-1"}, {"name", ""}, {"job", 0}, {"gender", 0}}},
      {{{"op", "bind"}}, prefix + "bind", {{"token", "token-1"}, {"claim", "claim-1"}}},
      {{{"op", "release"}, {"name", "Brakka"}}, prefix + "release", {{"token", "token-1"}, {"claim", "claim-1"}}},
      {{{"op", "quiz"}, {"play", "solo"}, {"range", "far"}, {"role", "support"}, {"power", "magic"}},
       prefix + "quiz?play=solo&range=far&role=support&power=magic&", nullptr},
      {{{"op", "quiz"}, {"power", "Steel2"}}, prefix + "quiz?play=&range=&role=&power=Steel2&", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    const std::size_t before = server.requests().size();
    commandTable.run("hero", c.payload);
    settle();
    const std::vector<test::RecordedRequest> seen = requestsAfter(before);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, c.target);
    EXPECT_EQ(seen[0].method, c.body.is_null() ? "GET" : "POST");
    if (!c.body.is_null()) {
      EXPECT_EQ(json::parse(seen[0].body, nullptr, false), c.body);
      EXPECT_EQ(seen[0].header("content-type"), "application/json");
    }
    // Nothing answers there: a 404 is a failed request.
    EXPECT_EQ(results(), std::vector<json>{resultWith(c.payload["op"].get<std::string>(), {{"seq", c.payload.value("seq", 0)},
                                                                        {"signedIn", true},
                                                                        {"offer", true},
                                                                        {"ok", false},
                                                                        {"code", "net"}})});
  }

  // Signed out with nothing held, a POST carries neither.
  token.clear();
  store(Held{});
  const std::size_t before = server.requests().size();
  commandTable.run("hero", {{"op", "release"}});
  settle();
  ASSERT_EQ(requestsAfter(before).size(), 1u);
  EXPECT_EQ(requestsAfter(before)[0].body, "{}");
}

TEST_F(HeroTest, UnknownOperationsAndQuizAnswersOutsideLettersAndDigitsSendNothing) {
  // The operation must be a string and match exactly: 5 and "State" both fail. One quiz answer
  // with a hyphen, space, accent or "&" stops the whole request, even when the others are fine; an
  // unescaped "&" would start another query parameter.
  const json payloads[] = {
      json::object(),
      {{"op", "delete"}},
      {{"op", 5}},
      {{"op", "State"}},
      {{"op", "quiz"}, {"play", "so-lo"}},
      {{"op", "quiz"}, {"play", "solo"}, {"range", "far away"}},
      {{"op", "quiz"}, {"role", "d\xc3\xa9g\xc3\xa2ts"}},
      {{"op", "quiz"}, {"power", "magic&role=x"}},
  };
  for (const json& payload : payloads) {
    SCOPED_TRACE(payload.dump());
    // Calls heroRequest directly because its return value tells that the payload was refused.
    EXPECT_FALSE(hero->heroRequest(payload));
  }
  // A payload that is not an object is refused as well, even if it contains the name of an
  // operation.
  EXPECT_FALSE(hero->heroRequest(json::array({"state"})));
  settle();
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(takeCalls().empty());
}

TEST_F(HeroTest, ReplyBodiesReachThePageAndAReserveWhileSignedInIsBound) {
  const std::string on = "OK\nhero\t1\t14\t48\t1\n";
  const std::string exp = std::to_string(kNow + 172800);
  server.setRoute("/client/api/hero/check", [&](const test::RecordedRequest&) {
    return test::Reply(200, on + "name\tBr\xffkka\n", "text/plain");
  });
  server.setRoute("/client/api/hero/state", [&](const test::RecordedRequest&) {
    return test::Reply(503, on + "hold\tYsmira\t2\t1\t" + exp + "\t0\t-\n", "text/plain");
  });
  server.setRoute("/client/api/hero/reserve", [&](const test::RecordedRequest&) {
    return test::Reply(200, on + "name\tTolvar\nclaim\tclaim-2\nhold\tTolvar\t1\t0\t" + exp + "\t0\t-\n", "text/plain");
  });
  server.setRoute("/client/api/hero/bind", [&](const test::RecordedRequest&) {
    return test::Reply(200, on + "hold\tTolvar\t1\t0\t" + exp + "\t1\tmira\n", "text/plain");
  });

  // A byte that is not UTF-8 reaches the page replaced; a status other than 200 is a failure.
  commandTable.run("hero", {{"op", "check"}, {"name", "Brakka"}, {"seq", 4}});
  commandTable.run("hero", {{"op", "state"}});
  settle();
  const std::vector<json> first = results();
  ASSERT_EQ(first.size(), 2u);
  const bool checkFirst = first[0]["op"] == "check";
  EXPECT_EQ(first[checkFirst ? 0 : 1]["name"], "Br\xef\xbf\xbdkka");
  EXPECT_EQ(first[checkFirst ? 1 : 0]["code"], "net");
  EXPECT_EQ(first[checkFirst ? 1 : 0]["op"], "state");

  // Signed out, a reserve holds the name as a guest; signed in, the new claim is bound at once.
  commandTable.run("hero", {{"op", "reserve"}, {"name", "Tolvar"}, {"job", 1}});
  settle();
  EXPECT_EQ(held(), (Held{"Tolvar", 1, 0, kNow + 172800, "", "claim-2", 0}));
  EXPECT_EQ(results().size(), 1u);

  token = "token-1";
  const std::size_t before = server.requests().size();
  commandTable.run("hero", {{"op", "reserve"}, {"name", "Tolvar"}, {"job", 1}});
  settle();
  const std::vector<test::RecordedRequest> seen = requestsAfter(before);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].path, "/client/api/hero/bind");
  EXPECT_EQ(json::parse(seen[1].body), (json{{"token", "token-1"}, {"claim", "claim-2"}}));
  const std::vector<json> replies = results();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[1]["op"], "bind");
  EXPECT_EQ(replies[1]["seq"], 0);
  EXPECT_EQ(replies[1]["hold"]["bound"], true);
  EXPECT_EQ(saved(), (Held{"Tolvar", 1, 0, kNow + 172800, "mira", "", 0}));
}

// heroSync() sends at most one request. It needs an open offer or a held reservation to send
// anything; token and claim together make it a bind, and if either is missing it is a state
// request.
TEST_F(HeroTest, SyncBindsWithATokenAndAClaimElseAsksTheState) {
  struct Case {
    const char* what;
    Held held;
    std::string token;
    // The server has no routes here, so the replies are failures and only the chosen path matters.
    const char* op;  // nullptr: nothing is sent
  } cases[] = {
      {"offer closed, nothing held", Held{"", 0, 0, 0, "", "", kNow - 1}, "token-1", nullptr},
      {"offer open, signed out", Held{"", 0, 0, 0, "", "", kNow + 1}, "", "state"},
      {"offer open, a claim but signed out", Held{"Ysmira", 2, 1, kNow + 5, "", "claim-1", kNow + 1}, "", "state"},
      {"signed in without a claim", Held{"Ysmira", 2, 1, kNow + 5, "mira", "", 0}, "token-1", "state"},
      {"offer closed, a guest hold and signed in", Held{"Ysmira", 2, 1, kNow + 5, "", "claim-1", 0}, "token-1", "bind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store(c.held);
    token = c.token;
    const std::size_t before = server.requests().size();
    hero->heroSync();
    settle();
    const std::vector<test::RecordedRequest> seen = requestsAfter(before);
    const std::vector<json> replies = results();
    if (!c.op) {
      EXPECT_TRUE(seen.empty());
      EXPECT_TRUE(replies.empty());
      continue;
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, std::string("/client/api/hero/") + c.op);
    ASSERT_EQ(replies.size(), 1u);
    // A sync has no page command behind it, so its result is numbered 0.
    EXPECT_EQ(replies[0]["seq"], 0);
  }
}

TEST_F(HeroTest, FirstBootOpensTheOfferWithoutAGameDropsAnExpiredNameAndSyncs) {
  const std::string withGame = data.path() + "/with-game";
  data.write("with-game/Varnok.exe", "MZ");
  const std::string noGame = data.path() + "/no-game";
  struct Case {
    const char* what;
    std::string gamePath;
    Held before;
    Held after;
    bool syncs;
  } cases[] = {
      {"no game: the window opens for 14 days", noGame, Held{}, Held{"", 0, 0, 0, "", "", kNow + 1'209'600}, true},
      {"a folder never chosen has no game", "", Held{}, Held{"", 0, 0, 0, "", "", kNow + 1'209'600}, true},
      {"a game: no window", withGame, Held{}, Held{}, false},
      {"a window that ended stays ended", noGame, Held{"", 0, 0, 0, "", "", kNow - 5},
       Held{"", 0, 0, 0, "", "", kNow - 5}, false},
      {"an expired name goes", withGame, Held{"Ysmira", 2, 1, kNow, "", "claim-1", 0}, Held{}, false},
      {"a name still held stays and syncs", withGame, Held{"Ysmira", 2, 1, kNow + 1, "", "claim-1", 0},
       Held{"Ysmira", 2, 1, kNow + 1, "", "claim-1", 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store(c.before);
    settings.change([&](core::Settings& s) { s.gamePath = c.gamePath; });
    const std::size_t before = server.requests().size();
    hero->startHeroOffer();
    settle();
    EXPECT_EQ(saved(), c.after);
    const std::vector<test::RecordedRequest> seen = requestsAfter(before);
    ASSERT_EQ(seen.size(), c.syncs ? 1u : 0u);
    if (c.syncs) {
      EXPECT_EQ(seen[0].path, "/client/api/hero/state");
    }
    takeCalls();
  }
}

TEST_F(HeroTest, OnlyThePagesFirstBootRunsTheHerosPart) {
  settings.change([&](core::Settings& s) { s.gamePath = data.path() + "/no-game"; });
  platform::Platform platform;
  const base::paths::Paths paths({data.path() + "/launcher", data.path(), data.path(), data.path(), ""});
  core::PatchControl patch;
  patch.installedGameVersion = [] { return 0; };
  page::PageServices services{registry, bridge, page, platform, paths, settings, patch};
  services.startHeroOffer = [this] { hero->startHeroOffer(); };
  page::PageModule pageModule(std::move(services), nullptr);

  commandTable.run("uiReady", json::object());
  settle();
  EXPECT_EQ(saved().offerUntil, kNow + 1'209'600);
  ASSERT_EQ(server.requests().size(), 1u);

  settings.change([](core::Settings& s) { s.heroOfferUntil = 0; });
  commandTable.run("uiReady", json::object());  // a reload of the page
  settle();
  EXPECT_EQ(saved().offerUntil, 0);
  EXPECT_EQ(server.requests().size(), 1u);
}

// The stand-in site holds the names and the accounts: a guest reservation is bound by the
// sign-in, and the sign-out of its account forgets it and tells the page.
class HeroSiteTest : public ::testing::Test, protected test::ModuleHarness {
 protected:
  void SetUp() override {
    test::trustTestCa();
    devsite::SiteOptions o;
    o.certFile = test::testCerts().serverCertFile;
    o.keyFile = test::testCerts().serverKeyFile;
    json accounts = json::array({{{"username", "mira"}, {"password", devsite::hashPassword("north-star", 1000)}}});
    o.accountsFile = data.write("site/accounts.json", accounts.dump());
    // The site counts in milliseconds and the hero module in seconds; both stand at the same
    // instant, so the expiries the site hands out can be checked exactly.
    o.clockMs = [] { return kNow * 1000; };
    site = std::make_unique<devsite::DevSite>(o);
    std::string error;
    ASSERT_TRUE(site->start(error)) << error;

    // As the launcher wires them: the account syncs the hero after a sign-in, the hero sends the
    // account's token.
    AccountServices accountServices{registry, settings, page, workers, loop, site->hostPort()};
    // The hero module does not exist yet at this point. The lambda looks it up when called, which
    // is after a sign-in and so after the setup has finished.
    accountServices.heroSync = [this] { hero->heroSync(); };
    account = std::make_unique<AccountModule>(std::move(accountServices));
    HeroServices heroServices{registry, settings, page, workers, loop, site->hostPort()};
    // The token is fetched from the account module for each use, so the hero follows sign-in and
    // sign-out without being told the token.
    heroServices.currentToken = [this] { return account->currentToken(); };
    heroServices.nowSeconds = [] { return kNow; };
    hero = std::make_unique<HeroModule>(std::move(heroServices));
  }
  void TearDown() override {
    // The jobs talk to the site, so they are stopped before it shuts down.
    workers.stopAll();
    site->stop();
  }
  // Runs a command to its end, including requests that its replies set off, and returns the page
  // calls it caused, whatever their names.
  std::vector<test::PageCallSeen> run(const std::function<void()>& command) {
    command();
    settle(workers, loop);
    return takeCalls();
  }

  base::Workers workers;
  std::unique_ptr<devsite::DevSite> site;
  std::unique_ptr<AccountModule> account;
  std::unique_ptr<HeroModule> hero;
};

TEST_F(HeroSiteTest, SignInBindsTheGuestReservationAndSignOutForgetsIt) {
  run([&] { hero->startHeroOffer(); });
  run([&] { commandTable.run("hero", {{"op", "reserve"}, {"name", "Ysmira"}, {"job", 2}, {"gender", 1}}); });
  const Held guest = heldOf(settings.get());
  EXPECT_EQ(guest.name, "Ysmira");
  EXPECT_EQ(guest.expires, kNow + 48 * 3600);
  EXPECT_EQ(guest.owner, "");
  EXPECT_EQ(guest.claim.size(), 32u);

  std::vector<test::PageCallSeen> calls =
      run([&] { commandTable.run("login", {{"username", "mira"}, {"password", "north-star"}, {"remember", true}}); });
  json bind;
  for (const auto& call : calls)
    if (call.name == "heroResult") bind = call.value;
  EXPECT_EQ(bind["op"], "bind");
  EXPECT_EQ(bind["ok"], true);
  EXPECT_EQ(bind["signedIn"], true);
  EXPECT_EQ(bind["hold"], (json{{"name", "Ysmira"}, {"job", 2}, {"gender", 1}, {"expires", kNow + 14 * 86400},
                                {"bound", true}}));
  EXPECT_EQ(heldOf(settings.get()),
            (Held{"Ysmira", 2, 1, kNow + 14 * 86400, "mira", "", kNow + 1'209'600}));

  calls = run([&] { commandTable.run("logout", json::object()); });
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].name, "heroForgot");
  EXPECT_EQ(calls[0].value, json::object());
  EXPECT_EQ(heldOf(settings.get()), (Held{"", 0, 0, 0, "", "", kNow + 1'209'600}));
}

}  // namespace
}  // namespace varnok::account
