// The embedded site pane's logic: opening a site page signed in through the hand-off (against the
// stand-in site and a scripted server), the checks before it, the pane's placing and standing
// down, and the recovery from a page process that keeps failing.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>

#include "base/workers.h"
#include "devsite/site_crypto.h"
#include "devsite/site_server.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_site_pane.h"
#include "fakes/module_harness.h"
#include "net/http_client.h"
#include "page/pane_module.h"
#include "support/test_certs.h"
#include "support/test_https_server.h"

namespace varnok::host {
namespace {

using nlohmann::json;
using platform::PaneFailure;
using platform::PaneRect;

class PaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::trustTestCa();
    // The shell module shows a worker's toast on the page; this stands in for it.
    harness.registry.on<core::events::Toast>([this](core::events::Toast& t) { harness.page.call("toast", t.text); });
  }
  void TearDown() override { workers.stopAll(); }

  void make(const std::string& siteHost, platform::SitePane* sitePane) {
    module = std::make_unique<page::PaneModule>(page::PaneServices{harness.registry, harness.settings, harness.page, workers,
                                                       harness.loop, siteHost, &desktop, sitePane,
                                                       [this] { return token; }, [this] { return embedding; }});
  }
  void make(const std::string& siteHost = "127.0.0.1:1") { make(siteHost, &pane); }

  void command(const std::string& name, const json& payload = json::object()) {
    harness.bridge.dispatch(json{{"cmd", name}, {"payload", payload}}.dump());
  }
  // The hand-off job ends with one event: waits for it and delivers it.
  void awaitHandoff() {
    ASSERT_TRUE(harness.loop.pumpUntil([this] { return workers.active() == 0; }, std::chrono::seconds(30)));
    harness.loop.pump();
  }
  // Opens `url` in the pane as a hand-off reply does.
  void openInPane(const std::string& url) {
    core::events::post(harness.loop, core::events::OpenEmbedded{url, "vote", false});
    harness.loop.pump();
  }
  std::vector<std::string> toasts() {
    std::vector<std::string> texts;
    for (const test::PageCallSeen& call : harness.takeCalls())
      if (call.name == "toast") texts.push_back(call.value.get<std::string>());
    return texts;
  }

  test::ModuleHarness harness;
  base::Workers workers;
  test::FakeDesktop desktop;
  test::FakeSitePane pane;
  std::string token = "tok";
  bool embedding = true;
  std::unique_ptr<page::PaneModule> module;
};

TEST_F(PaneTest, ChecksBeforeTheHandoffToastAndSendNothing) {
  test::TestHttpsServer server;
  ASSERT_TRUE(server.start());
  make(server.host());
  // The token is checked before embedding: the second case lacks both and is told to sign in. A
  // page key must be a string whose characters can stand in an address unescaped, so the number 7
  // and "v%6fte" are both refused with the same message.
  struct Case {
    const char* command;
    json payload;
    std::string token;
    bool embedding;
    const char* toast;
  } cases[] = {
      {"openPage", {{"page", "vote"}}, "", true, "Sign in again to open this page."},
      {"openPageExternal", {{"page", "vote"}}, "", false, "Sign in again to open this page."},
      {"openPage", json::object(), "tok", true, "Cannot open: no page key."},
      {"openPage", {{"page", 7}}, "tok", true, "Cannot open: no page key."},
      // A key that would need escaping in the address names no page.
      {"openPage", {{"page", "vote&ext=1"}}, "tok", true, "Cannot open: no page key."},
      {"openPageExternal", {{"page", "a b"}}, "tok", true, "Cannot open: no page key."},
      {"openPage", {{"page", "v%6fte"}}, "tok", true, "Cannot open: no page key."},
      {"openPage", {{"page", "vote"}}, "tok", false, "Embedded pages unavailable on this system."},
  };
  for (const Case& c : cases) {
    token = c.token;
    embedding = c.embedding;
    command(c.command, c.payload);
    EXPECT_EQ(toasts(), std::vector<std::string>{c.toast}) << c.command << " " << c.payload.dump();
  }
  // The toasts came straight from the command: no job was started and the server saw no request.
  EXPECT_EQ(workers.active(), 0u);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(pane.navigated.empty());
  EXPECT_TRUE(desktop.openedUris.empty());
}

TEST_F(PaneTest, HandoffRepliesThatOpenNothingToastTheReason) {
  test::TestHttpsServer server;
  ASSERT_TRUE(server.start());
  make(server.host());
  // The status is judged before the body, so the 403 toast gives the number and not the server's
  // message. A 200 reply must be an object whose nonce is a non-empty string fit for an address.
  struct Case {
    int status;
    std::string body;
    const char* toast;
  } cases[] = {
      {403, R"({"message": "no"})", "Could not open page (HTTP 403)."},
      {401, "", "Could not open page (HTTP 401)."},
      {200, R"({"nonce": 123})", "Server sent an unexpected reply."},
      {200, R"({"nonce": ""})", "Server sent an unexpected reply."},
      {200, R"(["nonce"])", "Server sent an unexpected reply."},
      {200, "not json", "Server sent an unexpected reply."},
      // The nonce goes into the address as it is: nothing that changes the address gets in.
      {200, R"({"nonce": "ab/../../evil"})", "Server sent an unexpected reply."},
      {200, R"({"nonce": "ab?to=x"})", "Server sent an unexpected reply."},
      {200, R"({"nonce": "ab#x"})", "Server sent an unexpected reply."},
      {200, R"({"nonce": "a b"})", "Server sent an unexpected reply."},
      {200, R"({"nonce": "ab%2f"})", "Server sent an unexpected reply."},
  };
  for (const Case& c : cases) {
    // The reply reads the case by reference from the server's side. This holds because the
    // hand-off is awaited before the loop moves on to the next case.
    server.setRoute("/api/launcher/handoff", [&c](const test::RecordedRequest&) { return test::Reply(c.status, c.body); });
    command("openPage", {{"page", "vote"}});
    awaitHandoff();
    EXPECT_EQ(toasts(), std::vector<std::string>{c.toast}) << c.body;
  }
  EXPECT_TRUE(pane.navigated.empty());
  EXPECT_TRUE(desktop.openedUris.empty());

  // What was sent: the token, and no language the user did not choose.
  ASSERT_FALSE(server.requests().empty());
  const test::RecordedRequest first = server.requests().front();
  EXPECT_EQ(first.method, "POST");
  EXPECT_EQ(first.header("content-type"), "application/json");
  // Compares the whole body, so an extra field would fail the test as surely as a missing token.
  EXPECT_EQ(json::parse(first.body), (json{{"token", "tok"}}));

  // With the connection closed there is no status to report, hence a different toast from the HTTP
  // ones above.
  server.setGlobalFault(test::Fault::closeOnRequest());  // the request never completes
  command("openPage", {{"page", "vote"}});
  awaitHandoff();
  EXPECT_EQ(toasts(), std::vector<std::string>{"Could not reach the server."});
}

class PaneSiteTest : public PaneTest {
 protected:
  void SetUp() override {
    // Must run first: it makes the test certificates trusted, and the login below already goes
    // over HTTPS.
    PaneTest::SetUp();
    // The file holds the password's hash while the login sends the plain text, so the two have to
    // be changed together.
    dir.write("accounts.json", json::array({{{"username", "mira"},
                                             {"password", devsite::hashPassword("north-star", 1000)},
                                             {"name", "Mira of the North"}}})
                                   .dump());
    const test::TestCerts& certs = test::testCerts();
    devsite::SiteOptions o;
    o.certFile = certs.serverCertFile;
    o.keyFile = certs.serverKeyFile;
    o.accountsFile = dir.at("accounts.json");
    o.heroesFile = dir.write("heroes.json", R"({"taken": [], "banned": [], "holds": []})");
    o.logFile = dir.at("telemetry.log");
    site = std::make_unique<devsite::DevSite>(std::move(o));
    std::string error;
    ASSERT_TRUE(site->start(error)) << error;
    std::string reply;
    unsigned status = 0;
    ASSERT_TRUE(net::HttpClient::postJson(site->hostPort(), "/api/launcher/login",
                                          R"({"username": "mira", "password": "north-star"})", reply, status));
    // Replaces the default "tok", which this site never issued. The module reads the field on each
    // use and so picks it up.
    token = json::parse(reply).value("token", "");
    ASSERT_FALSE(token.empty()) << reply;
    make(site->hostPort());
  }
  // What the site answers at a session address.
  unsigned sessionStatus(const std::string& url) {
    // Cuts off scheme, host and port, leaving the path and query that the client expects. The
    // status starts at 0, so a request without an answer cannot pass for a 200. Asking is not free
    // of effect: a nonce is refused once spent, so a test can check an address only once.
    const std::string prefix = site->baseUrl();
    std::string body;
    unsigned status = 0;
    net::HttpClient::request(site->hostPort(), url.substr(prefix.size()), "GET", std::nullopt, "", 5000, body, status);
    return status;
  }

  // Declared before the site, so the folder with its account and log files outlasts the server
  // using them.
  test::TempDir dir;
  std::unique_ptr<devsite::DevSite> site;
};

TEST_F(PaneSiteTest, OpenPageShowsTheSessionAddressInThePane) {
  // Sent before any page is open: the module keeps the area and applies it when the page opens.
  command("embedBounds", {{"x", 10}, {"y", 20}, {"w", 300}, {"h", 200}});
  command("openPage", {{"page", "vote"}});
  awaitHandoff();

  std::vector<test::PageCallSeen> calls = harness.takeCalls();
  // Exactly one call also proves that no toast was shown.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "openEmbedded");
  ASSERT_EQ(pane.navigated.size(), 1u);
  const std::string url = pane.navigated[0];
  EXPECT_EQ(calls[0].value, (json{{"url", url}, {"page", "vote"}, {"ext", false}}));
  EXPECT_TRUE(url.starts_with(site->baseUrl() + "/launcher/session/")) << url;
  EXPECT_TRUE(url.ends_with("?to=vote")) << url;
  // The address carries the one-time nonce; the sign-in token itself must not appear in it.
  EXPECT_EQ(url.find(token), std::string::npos);
  EXPECT_EQ(pane.visible, true);
  ASSERT_EQ(pane.placed.size(), 1u);
  // A PaneRect holds edges, not a size: right is 10 + 300 = 310 and bottom is 20 + 200 = 220.
  EXPECT_EQ(pane.placed[0], (PaneRect{10, 20, 310, 220}));
  EXPECT_TRUE(desktop.openedUris.empty());
  EXPECT_EQ(sessionStatus(url), 200u);  // a good nonce: a spent or unknown one is 403
}

TEST_F(PaneSiteTest, OpenPageExternalOpensTheBrowserEvenWithoutEmbedding) {
  embedding = false;
  harness.settings.change([](core::Settings& s) {
    s.language = "de";
    s.languageExplicit = true;
  });
  command("openPageExternal", {{"page", "shop"}});
  awaitHandoff();

  ASSERT_EQ(desktop.openedUris.size(), 1u);
  const std::string url = desktop.openedUris[0];
  EXPECT_TRUE(url.starts_with(site->baseUrl() + "/launcher/session/")) << url;
  EXPECT_TRUE(url.ends_with("?to=shop&ext=1")) << url;
  EXPECT_EQ(toasts(), std::vector<std::string>{"Opened in your browser - you are signed in there."});
  EXPECT_TRUE(pane.navigated.empty());
  EXPECT_FALSE(pane.visible.has_value());
  EXPECT_EQ(sessionStatus(url), 200u);
}

TEST_F(PaneSiteTest, APageThatKeepsFailingOpensInTheBrowserThroughAFreshHandoff) {
  command("embedBounds", {{"x", 0}, {"y", 0}, {"w", 300}, {"h", 200}});
  command("openPage", {{"page", "vote"}});
  awaitHandoff();
  ASSERT_EQ(pane.navigated.size(), 1u);
  const std::string spent = pane.navigated[0];
  ASSERT_EQ(sessionStatus(spent), 200u);  // the pane's visit spends it
  harness.takeCalls();

  for (int i = 0; i < 4; ++i) pane.fail(PaneFailure::kRenderExited);
  awaitHandoff();
  ASSERT_EQ(desktop.openedUris.size(), 1u);
  const std::string url = desktop.openedUris[0];
  EXPECT_NE(url, spent);
  EXPECT_TRUE(url.ends_with("?to=vote&ext=1")) << url;
  EXPECT_EQ(sessionStatus(url), 200u);
  EXPECT_EQ(toasts(), std::vector<std::string>{"That page kept failing here, so it opened in your browser."});
  EXPECT_EQ(pane.visible, false);
}

// The pane is up only while a page is open, the launcher page is not suppressing it and the window
// is not minimised. Each step changes one of these and checks the recorded changes, so a repeated
// request that alters nothing must leave no entry.
TEST_F(PaneTest, BoundsSuppressionAndMinimiseMoveAndHideTheOpenPane) {
  make();
  command("embedBounds", {{"x", 5}, {"y", 6}, {"w", 100}, {"h", 50}});
  command("paneSuppress", {{"suppressed", true}});
  EXPECT_TRUE(pane.placed.empty());  // no page open yet: nothing to place or hide
  command("paneSuppress", {{"suppressed", false}});
  EXPECT_TRUE(pane.visibilityChanges.empty());

  openInPane("https://127.0.0.1:1/launcher/session/n?to=vote");
  EXPECT_EQ(pane.visibilityChanges, std::vector<bool>{true});
  // The area sent before opening was kept, so opening places the pane without a new embedBounds.
  ASSERT_EQ(pane.placed.size(), 1u);

  // A missing number counts as 0. A zero width, a missing height and an empty object therefore all
  // describe an empty area.
  for (const json& empty : {json{{"x", 1}, {"y", 1}, {"w", 0}, {"h", 50}}, json{{"x", 1}, {"y", 1}, {"w", 9}},
                            json::object()})
    command("embedBounds", empty);
  EXPECT_EQ(pane.placed.size(), 1u) << "an empty area leaves the pane where it was";
  command("embedBounds", {{"x", 0}, {"y", 0}, {"w", 640}, {"h", 480}});
  ASSERT_EQ(pane.placed.size(), 2u);
  EXPECT_EQ(pane.placed[1], (PaneRect{0, 0, 640, 480}));
  // Huge numbers from the page are brought into range; the right and bottom edges do not wrap.
  command("embedBounds", {{"x", 2147483000}, {"y", -2147483000}, {"w", 2147483000}, {"h", 9e18}});
  ASSERT_EQ(pane.placed.size(), 3u);
  // Position and size are each limited to 100000 either way before they are added: right is 100000
  // + 100000 = 200000, bottom is -100000 + 100000 = 0.
  EXPECT_EQ(pane.placed[2], (PaneRect{100000, -100000, 200000, 0}));

  command("paneSuppress", {{"suppressed", true}});
  command("paneSuppress", {{"suppressed", true}});
  // The second suppress leaves no entry, since the pane was already down.
  EXPECT_EQ(pane.visibilityChanges, (std::vector<bool>{true, false}));
  // Opened while suppressed: it loads, but stays down until the page lets it up.
  openInPane("https://127.0.0.1:1/launcher/session/m?to=shop");
  EXPECT_EQ(pane.visibilityChanges, (std::vector<bool>{true, false}));
  EXPECT_EQ(pane.navigated.back(), "https://127.0.0.1:1/launcher/session/m?to=shop");
  command("paneSuppress", {{"suppressed", false}});
  EXPECT_EQ(pane.visibilityChanges, (std::vector<bool>{true, false, true}));

  module->onMinimized(true);
  EXPECT_EQ(pane.visible, false);
  module->onMinimized(false);
  EXPECT_EQ(pane.visible, true);

  command("closePage");
  EXPECT_EQ(pane.visible, false);
  // Hiding alone would keep the session page running in the pane, so closing also replaces it with
  // a blank one.
  EXPECT_EQ(pane.navigated.back(), "about:blank");
  // Lifting suppression and restoring the window normally bring the pane up; after closing,
  // neither may.
  const std::size_t changes = pane.visibilityChanges.size();
  command("paneSuppress", {{"suppressed", true}});
  command("paneSuppress", {{"suppressed", false}});
  module->onMinimized(false);
  EXPECT_EQ(pane.visibilityChanges.size(), changes) << "a closed pane stays hidden";
}

// A restore (or the window's return from the tray) while the page's dialog stands the pane down
// leaves it down: the crash question that brought the window back stays in sight.
TEST_F(PaneTest, ARestoreLeavesAStoodDownPaneHidden) {
  make();
  openInPane("https://127.0.0.1:1/launcher/session/n?to=vote");
  command("paneSuppress", {{"suppressed", true}});
  module->onMinimized(true);
  module->onMinimized(false);
  EXPECT_EQ(pane.visible, false);
  command("paneSuppress", {{"suppressed", false}});
  EXPECT_EQ(pane.visible, true);
}

TEST_F(PaneTest, AFailingPageIsReloadedThreeTimesThenOpenedInTheBrowser) {
  make();
  const std::string url = "https://127.0.0.1:1/launcher/session/n?to=vote";
  openInPane(url);
  harness.takeCalls();

  testing::internal::CaptureStderr();
  pane.fail(PaneFailure::kBrowserExited);
  pane.fail(PaneFailure::kRenderUnresponsive);
  EXPECT_EQ(pane.reloads, 0);
  for (int i = 0; i < 3; ++i) pane.fail(PaneFailure::kRenderExited);
  EXPECT_EQ(pane.reloads, 3);
  EXPECT_TRUE(desktop.openedUris.empty());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[Varnok] webview page process failed kind=1 exit=0 desc=(none) attempt=2\n"), std::string::npos)
      << log;

  pane.fail(PaneFailure::kRenderExited);
  EXPECT_EQ(pane.reloads, 3);
  EXPECT_EQ(pane.visible, false);
  EXPECT_EQ(pane.navigated.back(), "about:blank");
  const std::vector<test::PageCallSeen> calls = harness.takeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "closeEmbedded");  // the page leaves the pane's view too
  // The session address is spent: the browser gets a hand-off of its own (the site here is
  // unreachable), never the old address.
  awaitHandoff();
  EXPECT_TRUE(desktop.openedUris.empty());
  EXPECT_EQ(toasts(), std::vector<std::string>{"Could not reach the server."});

  // Opening a page starts the count again.
  openInPane(url);
  pane.fail(PaneFailure::kRenderExited);
  EXPECT_EQ(pane.reloads, 4);
}

TEST_F(PaneTest, WithoutAPaneEmbeddedPagesAreUnavailable) {
  // The embedding flag is still true here, so the toast comes from the missing pane alone.
  make("127.0.0.1:1", nullptr);
  openInPane("https://127.0.0.1:1/launcher/session/n?to=vote");
  EXPECT_EQ(toasts(), std::vector<std::string>{"Embedded pages unavailable on this system."});
  // These calls have no expectations of their own: the check is that each gets by without a pane
  // to act on.
  command("embedBounds", {{"x", 0}, {"y", 0}, {"w", 10}, {"h", 10}});
  command("closePage");
  module->onMinimized(false);
}

}  // namespace
}  // namespace varnok::host
