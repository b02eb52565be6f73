// The account module against the stand-in site run in-process: sign-in with and without
// remembering, the site's refusals and odd replies, the account panel with the session or the
// remembered token, a token the site no longer knows, and sign-out with and without a held hero.
#include "account/account_module.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/sign_in.h"
#include "base/files.h"
#include "base/ini_file.h"
#include "devsite/site_crypto.h"
#include "devsite/site_server.h"
#include "fakes/module_harness.h"
#include "net/http_client.h"
#include "support/test_certs.h"

namespace varnok::account {
namespace {

using nlohmann::json;

// The same value goes into the site's options and into the X-Control-Secret header of fault() and
// revoke(); the two have to match for the site to accept a control request.
constexpr char kSecret[] = "control-secret-for-account-tests";
constexpr char kLoginPath[] = "/api/launcher/login";
// Matches the account that SetUp writes. Tests that need another password, user name or remember
// flag change a copy.
const json kMira = {{"username", "mira"}, {"password", "north-star"}, {"remember", true}};

class AccountTest : public ::testing::Test, protected test::ModuleHarness {
 protected:
  void SetUp() override {
    test::trustTestCa();
    json accounts = json::array({{{"username", "mira"},
                                  {"password", devsite::hashPassword("north-star", 1000)},
                                  {"name", "Mira of the North"},
                                  {"coins", 1250},
                                  {"avatar", "https://varnok.example/a/mira.png"},
                                  {"characters", json::array({{{"name", "Brakka"}, {"level", 42}}})}}});
    devsite::SiteOptions o;
    o.certFile = test::testCerts().serverCertFile;
    o.keyFile = test::testCerts().serverKeyFile;
    o.accountsFile = data.write("site/accounts.json", accounts.dump());
    o.controlSecret = kSecret;
    site = std::make_unique<devsite::DevSite>(o);
    std::string error;
    ASSERT_TRUE(site->start(error)) << error;

    AccountServices services{registry, settings, page, workers, loop, site->hostPort()};
    services.heroSync = [this] { ++heroSyncs; };
    services.closePane = [this] { ++paneCloses; };
    services.clearSiteCookies = [this] { ++cookieClears; };
    module = std::make_unique<AccountModule>(std::move(services));
  }
  void TearDown() override {
    workers.stopAll();
    module.reset();
    site->stop();
  }

  // Delivers replies until no request runs and nothing waits to be delivered.
  void settle() {
    // A steady clock is not moved by changes of the system time, so the limit is a true 20
    // seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Both conditions are needed: a finished worker may have left a reply in the queue, and
    // delivering a reply may start the next request, as a sign-in does with the account refresh.
    while (workers.active() > 0 || loop.queued() > 0) {
      // A failed ASSERT leaves only settle(), not the calling test, which goes on with whatever
      // calls have arrived.
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "a request did not end";
      loop.pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Delivers what may have been queued after the loop condition last looked.
    loop.pump();
  }

  std::vector<test::PageCallSeen> signIn(const json& payload) {
    commandTable.run("login", payload);
    settle();
    return takeCalls();
  }

  // Tells the site to answer requests whose path starts with "prefix" in a prepared way: with the
  // given "status" and "body", or by dropping the connection. "times" limits how many requests are
  // affected.
  void fault(const json& body) {
    httplib::SSLClient client("127.0.0.1", site->port());
    client.set_ca_cert_path(test::testCerts().caFile.c_str());
    auto res = client.Post("/_control/fault", {{"X-Control-Secret", kSecret}}, body.dump(), "application/json");
    // Without an answer res is null, so the message must not read res->body in that case.
    ASSERT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
  }
  // Makes the site forget the tokens of this user, while the launcher still holds its own.
  void revoke(const std::string& username) {
    httplib::SSLClient client("127.0.0.1", site->port());
    client.set_ca_cert_path(test::testCerts().caFile.c_str());
    auto res = client.Post("/_control/revoke", {{"X-Control-Secret", kSecret}}, json{{"username", username}}.dump(),
                           "application/json");
    ASSERT_TRUE(res && res->status == 200);
  }

  // settings.ini as saved.
  base::IniFile savedIni() { return base::IniFile::load(settings.file()); }
  std::string savedText() { return base::files::readFile(settings.file()).value_or(""); }

  static std::vector<std::string> names(const std::vector<test::PageCallSeen>& calls) {
    std::vector<std::string> out;
    for (const auto& call : calls) out.push_back(call.name);
    return out;
  }
  // Finds the nth call of this name, counted from 0. nth goes down only on a matching name: with
  // nth = 1 the first match compares 1 and leaves 0, and the second match is returned. If there is
  // none, the result is a text that names the missing call; looking up a member in it throws and
  // so fails the test.
  static json valueOf(const std::vector<test::PageCallSeen>& calls, const std::string& name, int nth = 0) {
    for (const auto& call : calls)
      if (call.name == name && nth-- == 0) return call.value;
    return "(no " + name + " call)";
  }

  base::Workers workers;
  std::unique_ptr<devsite::DevSite> site;
  std::unique_ptr<AccountModule> module;
  int heroSyncs = 0, paneCloses = 0, cookieClears = 0;
};

TEST_F(AccountTest, RememberedSignInShowsTheUserStoresItSealedAndFillsThePanel) {
  auto calls = signIn(kMira);
  // The result's user, then the balance of the account reply with the stored user, then the panel.
  ASSERT_EQ(names(calls), (std::vector<std::string>{"setUser", "setUser", "setAccountPanel"}));
  // An exact comparison: the user built from the sign-in reply has no hasToken member, while the
  // second one, built from the stored settings, does.
  EXPECT_EQ(calls[0].value, (json{{"name", "Mira of the North"},
                                  {"coins", 1250},
                                  {"avatarUrl", "https://varnok.example/a/mira.png"}}));
  EXPECT_EQ(calls[1].value["hasToken"], true);
  EXPECT_EQ(calls[2].value["characters"][0]["name"], "Brakka");
  EXPECT_EQ(heroSyncs, 1);

  const std::string token = module->currentToken();
  ASSERT_EQ(token.size(), 64u);
  EXPECT_EQ(settings.get().user, "Mira of the North");
  EXPECT_EQ(settings.get().token, token);
  // Neither the token nor the password may stand in the file as plain text. The last check shows
  // that a token was stored all the same, so its absence from the text is not due to a skipped
  // save.
  const std::string saved = savedText();
  EXPECT_EQ(saved.find(token), std::string::npos);  // sealed
  EXPECT_EQ(saved.find("north-star"), std::string::npos);
  EXPECT_FALSE(savedIni().get("session", "token").empty());
}

TEST_F(AccountTest, SignInForThisRunOnlyClearsWhatAnEarlierOneRemembered) {
  signIn(kMira);
  json once = kMira;
  once["remember"] = false;
  auto calls = signIn(once);
  // The account reply's balance does not take the user of this run off the page.
  EXPECT_EQ(names(calls), (std::vector<std::string>{"setUser", "setAccountPanel"}));
  EXPECT_EQ(valueOf(calls, "setUser")["name"], "Mira of the North");
  EXPECT_FALSE(module->currentToken().empty());
  EXPECT_EQ(valueOf(calls, "setAccountPanel")["characters"][0]["level"], 42);  // the session token works

  EXPECT_EQ(savedIni().get("session", "user"), "");
  EXPECT_EQ(savedText().find("token"), std::string::npos);
  core::SettingsService reloaded(secrets, data.path(), data.path(), "machine", 1000);
  reloaded.load();
  EXPECT_TRUE(reloaded.get().user.empty());
  EXPECT_TRUE(reloaded.get().token.empty());
}

TEST_F(AccountTest, RefusalsAndOddRepliesShowTheirMessageAndStoreNothing) {
  struct Case {
    const char* what;
    json fault;  // on the login path; null: the site's own answer
    json payload;
    std::string message;
  };
  json wrongPassword = kMira;
  wrongPassword["password"] = "south-star";
  // A 200 counts as success only with a JSON object whose ok is the boolean true. For 401 and 422
  // a string "message" is shown, else a string "error": {"message":7,"error":"locked"} gives
  // "locked". An empty message does not fall through to "error" but gives the general credentials
  // text. The message of a 500 is not shown.
  const std::vector<Case> cases = {
      {"wrong password", nullptr, wrongPassword, "Wrong username or password."},
      {"200 with ok false", {{"body", R"({"ok":false,"name":"Mira"})"}}, kMira, kUnavailableMessage},
      {"200 not JSON", {{"body", "<html>busy</html>"}}, kMira, kUnavailableMessage},
      {"200 ok as a string", {{"body", R"({"ok":"true"})"}}, kMira, kUnavailableMessage},
      {"401 without a body", {{"status", 401}, {"body", ""}}, kMira, kCredentialsMessage},
      {"401 with a message", {{"status", 401}, {"body", R"({"message":"Account locked."})"}}, kMira,
       "Account locked."},
      {"422 with an error", {{"status", 422}, {"body", R"({"error":"validation"})"}}, kMira, "validation"},
      {"401 message of the wrong type", {{"status", 401}, {"body", R"({"message":7,"error":"locked"})"}}, kMira,
       "locked"},
      {"422 empty message", {{"status", 422}, {"body", R"({"message":"","error":"x"})"}}, kMira,
       kCredentialsMessage},
      {"500 with a message", {{"status", 500}, {"body", R"({"message":"boom"})"}}, kMira, kUnavailableMessage},
      {"connection lost", {{"drop", true}}, kMira, kUnreachableMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.fault.is_null()) {
      json f = c.fault;
      f["prefix"] = kLoginPath;
      // One use only, so that this sign-in consumes the fault and the next case starts without it.
      f["times"] = 1;
      fault(f);
    }
    auto calls = signIn(c.payload);
    // The whole list is compared, so a setUser next to the failure would be noticed too.
    EXPECT_EQ(names(calls), std::vector<std::string>{"loginFailed"});
    EXPECT_EQ(valueOf(calls, "loginFailed"), c.message);
    EXPECT_TRUE(module->currentToken().empty());
    EXPECT_TRUE(settings.get().user.empty());
  }
  EXPECT_EQ(heroSyncs, 0);
}

TEST_F(AccountTest, UnreachableSiteGivesTheUnreachableText) {
  // TearDown stops the site again, so stop() has to accept a second call.
  site->stop();
  auto calls = signIn(kMira);
  EXPECT_EQ(valueOf(calls, "loginFailed"), kUnreachableMessage);
}

TEST_F(AccountTest, ReplyMembersMissingOrOfTheWrongTypeReadAsTheirDefaults) {
  // The name is missing, so the typed user name stands in. Coins given as text read as 0, and an
  // avatarUrl that is a number is left out.
  fault({{"prefix", kLoginPath},
         {"times", 1},
         {"body", R"({"ok":true,"coins":"many","avatarUrl":5,"token":"tok-1"})"}});
  // The refresh after the sign-in has to fail this way: the site never issued "tok-1", and a
  // refusal of the token would make the module drop it before the checks below.
  fault({{"prefix", "/api/launcher/me"}, {"status", 503}, {"times", 1}});
  json typed = kMira;
  typed["username"] = "Mira";
  auto calls = signIn(typed);
  EXPECT_EQ(valueOf(calls, "setUser"), (json{{"name", "Mira"}, {"coins", 0}}));
  EXPECT_EQ(module->currentToken(), "tok-1");
  EXPECT_EQ(settings.get().user, "Mira");
  EXPECT_EQ(settings.get().token, "tok-1");
  EXPECT_EQ(names(calls), std::vector<std::string>{"setUser"});  // a failed refresh is silent
}

TEST_F(AccountTest, NoUserNameOrPasswordSendsNothing) {
  for (const json& payload : {json{{"username", ""}, {"password", "north-star"}}, json{{"username", "mira"}},
                              json{{"username", 5}, {"password", "north-star"}}, json::object()}) {
    SCOPED_TRACE(payload.dump());
    // Called directly for its return value, then through the bridge, where not even loginFailed
    // may appear.
    EXPECT_FALSE(module->startSignIn(payload));
    EXPECT_TRUE(signIn(payload).empty());
  }
}

TEST_F(AccountTest, TheStoredTokenIsUsedWhenThisRunHasNone) {
  // As a later start finds it: the account remembered, no sign-in in this run.
  std::string reply;
  unsigned status = 0;
  ASSERT_TRUE(net::HttpClient::postJson(site->hostPort(), kLoginPath, kMira.dump(), reply, status));
  const std::string token = json::parse(reply)["token"].get<std::string>();
  settings.change([&](core::Settings& s) {
    s.user = "Mira of the North";
    s.token = token;
  });
  EXPECT_EQ(module->currentToken(), token);

  module->pushUser();
  EXPECT_EQ(valueOf(takeCalls(), "setUser"), (json{{"name", "Mira of the North"}, {"coins", 0}, {"hasToken", true}}));
  ASSERT_TRUE(module->requestAccountRefresh());
  settle();
  auto calls = takeCalls();
  EXPECT_EQ(valueOf(calls, "setAccountPanel")["characters"][0]["name"], "Brakka");
  EXPECT_EQ(valueOf(calls, "setUser")["coins"], 1250);  // the balance of the reply, stored
  EXPECT_EQ(settings.get().coins, 1250);
}

TEST_F(AccountTest, AnUnknownTokenDropsBothTokensAndKeepsTheName) {
  signIn(kMira);
  revoke("mira");
  module->requestAccountRefresh();
  settle();
  EXPECT_EQ(names(takeCalls()), std::vector<std::string>{"setAccountPanel"});  // with null
  EXPECT_TRUE(module->currentToken().empty());
  EXPECT_EQ(settings.get().user, "Mira of the North");
  EXPECT_EQ(settings.get().coins, 1250);
  EXPECT_EQ(savedText().find("token"), std::string::npos);

  module->pushUser();
  EXPECT_EQ(valueOf(takeCalls(), "setUser")["hasToken"], false);
  EXPECT_FALSE(module->requestAccountRefresh());  // nothing to ask with
}

// A refresh still under way when the token changes answers for a session that has ended: its 401
// leaves a fresh sign-in alone, and its account no longer shows once the player signed out.
TEST_F(AccountTest, ALateAccountReplyForAnOldTokenChangesNothing) {
  signIn(kMira);
  const std::string first = module->currentToken();
  fault({{"prefix", "/api/launcher/me"}, {"status", 401}, {"delayMs", 3000}, {"times", 1}});
  module->requestAccountRefresh();
  auto calls = signIn(kMira);  // the sign-in comes back first; the old refresh's 401 after it
  const std::string second = module->currentToken();
  ASSERT_FALSE(second.empty());
  ASSERT_NE(second, first);
  EXPECT_EQ(settings.get().token, second);
  EXPECT_TRUE(valueOf(calls, "setAccountPanel").is_object());  // the new session's panel
  EXPECT_EQ(valueOf(calls, "setAccountPanel", 1), "(no setAccountPanel call)") << "and no null after it";

  fault({{"prefix", "/api/launcher/me"}, {"delayMs", 3000}, {"times", 1}});
  module->requestAccountRefresh();
  commandTable.run("logout", json::object());
  settle();
  EXPECT_EQ(names(takeCalls()), (std::vector<std::string>{"setAccountPanel", "closeEmbedded"}));
}

TEST_F(AccountTest, AccountRepliesOtherThanAnObjectWithCoinsLeaveTheBalance) {
  signIn(kMira);
  struct Case {
    const char* what;
    json fault;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"not an object", {{"body", "[1,2]"}}, {}},
      {"not JSON", {{"body", "oops"}}, {}},
      {"server error", {{"status", 503}}, {}},
      {"coins of the wrong type", {{"body", R"({"coins":"7","weekly":{"done":1,"total":7}})"}}, {"setAccountPanel"}},
      {"new balance", {{"body", R"({"coins":99})"}}, {"setUser", "setAccountPanel"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json f = c.fault;
    f["prefix"] = "/api/launcher/me";
    f["times"] = 1;
    fault(f);
    module->requestAccountRefresh();
    settle();
    EXPECT_EQ(names(takeCalls()), c.calls);
    EXPECT_FALSE(module->currentToken().empty());
  }
  EXPECT_EQ(settings.get().coins, 99);
}

TEST_F(AccountTest, SignOutClearsTheAccountAndForgetsOnlyAHeldHero) {
  for (const std::string owner : {"Mira of the North", ""}) {
    SCOPED_TRACE("hero owner '" + owner + "'");
    signIn(kMira);
    settings.change([&](core::Settings& s) {
      s.heroName = "Brakka";
      s.heroJob = 2;
      s.heroExpires = 1'900'000'000;
      s.heroOwner = owner;
      s.heroClaim = "claim-1";
    });
    paneCloses = cookieClears = 0;
    commandTable.run("logout", json::object());
    auto calls = takeCalls();

    const bool held = !owner.empty();
    std::vector<std::string> expected = {"setAccountPanel", "closeEmbedded"};
    if (held) expected.insert(expected.begin(), "heroForgot");
    EXPECT_EQ(names(calls), expected);
    EXPECT_EQ(valueOf(calls, "setAccountPanel"), nullptr);
    EXPECT_EQ(valueOf(calls, "closeEmbedded"), nullptr);
    EXPECT_EQ(paneCloses, 1);
    EXPECT_EQ(cookieClears, 1);

    EXPECT_TRUE(module->currentToken().empty());
    const core::Settings& s = settings.get();
    EXPECT_TRUE(s.user.empty() && s.avatar.empty() && s.token.empty());
    EXPECT_EQ(s.coins, 0);
    // A guest's reservation stays.
    EXPECT_EQ(s.heroName, held ? "" : "Brakka");
    EXPECT_EQ(s.heroClaim, held ? "" : "claim-1");
    EXPECT_EQ(s.heroExpires, held ? 0 : 1'900'000'000);
    EXPECT_EQ(savedText().find("token"), std::string::npos);
    module->pushUser();
    EXPECT_EQ(valueOf(takeCalls(), "setUser"), nullptr);
  }
}

}  // namespace
}  // namespace varnok::account
