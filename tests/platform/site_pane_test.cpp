// The embedded site pane on WebKitGTK over a page view in a real window, against the stand-in
// site: it lands signed in through the session address, trusting the site's certificate through
// the extra CA alone, keeps to the site, survives a killed web process, and signs out when the
// site's cookies go.
#include "platform/linux/webkit_site_pane.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "devsite/site_crypto.h"
#include "devsite/site_server.h"
#include "fakes/fake_desktop.h"
#include "net/http_client.h"
#include "net/tls_trust.h"
#include "page/session_address.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/webkit_context.h"
#include "platform/linux/webkit_symbols.h"
#include "platform/navigation.h"
#include "support/temp_dir.h"
#include "support/test_certs.h"

namespace varnok::platform::linux_layer {
namespace {

using nlohmann::json;

// Runs the default GLib main context on the calling thread, so GTK and WebKit callbacks arrive
// inside this call. The condition is tested before the deadline and may itself spin, as in
// landsOn; the outer deadline is then checked only between its runs.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
  // GLib's monotonic clock counts microseconds: 20000 ms becomes 20,000,000. The product is taken
  // in 64 bits so that a long timeout does not overflow an int.
  gint64 end = g_get_monotonic_time() + gint64{timeoutMs} * 1000;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    // The iteration does not block, so the condition and the deadline are still checked when no
    // event comes; the 2 ms sleep keeps an idle wait from using a whole core.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

// The web processes this test process started (WebKitGTK spawns them itself, unsandboxed here).
std::vector<pid_t> childWebProcesses() {
  std::vector<pid_t> pids;
  DIR* proc = opendir("/proc");
  if (!proc) return pids;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    // Names that are not numbers, such as "self", come out of atoi as 0 and are passed over.
    if (pid <= 0) continue;
    std::string stat = base::files::readFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
    // The process name stands in parentheses and may hold a ')' itself, so the fields after it are
    // counted from the last one. A process that ended since the folder was read gives an empty
    // text and is skipped here too.
    const std::size_t close = stat.rfind(')');
    // Linux keeps 15 characters of a process name, so "WebKitWebProcess" appears without its last
    // letter.
    if (close == std::string::npos || stat.find("(WebKitWebProces") == std::string::npos) continue;
    int parent = 0;
    char state = 0;
    // After the name come the state and the parent's id: "812 (WebKitWebProces) S 790" gives 'S'
    // and 790, and counts only if 790 is this process.
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == getpid())
      pids.push_back(pid);
  }
  closedir(proc);
  return pids;
}

class SitePaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool haveDisplay = g_getenv("DISPLAY") && gtk_init_check(nullptr, nullptr);
    if (!haveDisplay) GTEST_SKIP() << "needs a display";
    test::trustTestCa();

    tmp.write("accounts.json", json::array({{{"username", "mira"},
                                             {"password", devsite::hashPassword("north-star", 1000)},
                                             {"name", "Mira of the North"}}})
                                   .dump());
    devsite::SiteOptions o;
    o.certFile = test::testCerts().serverCertFile;
    o.keyFile = test::testCerts().serverKeyFile;
    o.accountsFile = tmp.at("accounts.json");
    site = std::make_unique<devsite::DevSite>(std::move(o));
    std::string error;
    ASSERT_TRUE(site->start(error)) << error;

    ASSERT_EQ(loadWebKit().status, WebKitLoad::Loaded) << loadWebKit().detail;
    // The pane trusts the site's certificate through the extra CA alone, as a development build.
    context = std::make_unique<WebKitContext>(tmp.at("data"));

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(window), overlay);
    page = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context->context(), nullptr));
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(page));
    gtk_widget_show_all(window);
    webkit_web_view_load_html(page, "<p>launcher page</p>", "varnok://launcher.varnok/");

    pane = std::make_unique<WebKitSitePane>(overlay, page, desktop, platform::paneNavigationPolicy(site->baseUrl()));
    pane->setFailureHandler([this](const PaneFailure& f) { failures.push_back(f); });
  }

  // GoogleTest calls this even when SetUp skipped or stopped early, hence the check on the window.
  // The pane goes first, while the overlay, the page and the failure list its handler writes to
  // still exist.
  void TearDown() override {
    pane.reset();
    if (window) gtk_widget_destroy(window);
    context.reset();
    test::trustTestCa();  // a test may have trusted another CA
  }

  std::string sessionUrl(const std::string& pageKey) {
    std::string reply;
    unsigned status = 0;
    EXPECT_TRUE(net::HttpClient::postJson(site->hostPort(), "/api/launcher/login",
                                          R"({"username": "mira", "password": "north-star"})", reply, status));
    const std::string token = json::parse(reply).value("token", "");
    EXPECT_TRUE(net::HttpClient::postJson(site->hostPort(), "/api/launcher/handoff", json{{"token", token}}.dump(),
                                          reply, status));
    return page::sessionAddress(site->hostPort(), json::parse(reply).value("nonce", ""), pageKey, false);
  }
  std::string paneUri() const {
    const char* uri = pane->webView() ? webkit_web_view_get_uri(pane->webView()) : nullptr;
    return uri ? uri : "";
  }
  // The text of the pane's page, read by a script.
  std::string paneText() {
    struct Read {
      bool done = false;
      std::string text;
    } read;
    webkit_web_view_evaluate_javascript(
        pane->webView(), "document.body ? document.body.innerText : ''", -1, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
          auto* r = static_cast<Read*>(data);
          if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
            char* chars = jsc_value_to_string(value);
            r->text = chars;
            g_free(chars);
            g_object_unref(value);
          }
          r->done = true;
        },
        &read);
    spinUntil([&] { return read.done; });
    return read.text;
  }
  bool landsOn(const std::string& pageKey, const std::string& who) {
    return spinUntil([&] {
      return paneUri() == site->baseUrl() + "/launcher/page/" + pageKey && paneText().find(who) != std::string::npos;
    });
  }
  bool landsSignedIn(const std::string& pageKey) { return landsOn(pageKey, "Signed in as Mira of the North."); }
  // How many cookies the launcher's web data holds for the site.
  int siteCookies() {
    struct Read {
      bool done = false;
      int count = -1;
    } read;
    WebKitCookieManager* cookies = webkit_web_context_get_cookie_manager(context->context());
    webkit_cookie_manager_get_cookies(
        cookies, (site->baseUrl() + "/").c_str(), nullptr,
        +[](GObject* manager, GAsyncResult* result, gpointer data) {
          auto* r = static_cast<Read*>(data);
          GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
          r->count = static_cast<int>(g_list_length(list));
          g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
          r->done = true;
        },
        &read);
    spinUntil([&] { return read.done; });
    return read.count;
  }

  test::TempDir tmp;
  std::unique_ptr<devsite::DevSite> site;
  test::FakeDesktop desktop;
  std::unique_ptr<WebKitContext> context;
  GtkWidget* window = nullptr;
  GtkWidget* overlay = nullptr;
  WebKitWebView* page = nullptr;
  std::unique_ptr<WebKitSitePane> pane;
  std::vector<PaneFailure> failures;
};

TEST_F(SitePaneTest, LandsSignedInAtTheReportedAreaAndKeepsToTheSite) {
  const int scale = gtk_widget_get_scale_factor(window);
  // The area is given as left, top, right and bottom in device pixels, while GTK measures in
  // scaled units. At scale 2 this is {200, 100, 1000, 700}, which GTK must show at 100, 50 with
  // width (1000 - 200) / 2 = 400 and height (700 - 100) / 2 = 300.
  pane->place({100 * scale, 50 * scale, 500 * scale, 350 * scale});
  pane->setVisible(true);
  pane->navigate(sessionUrl("vote"));
  ASSERT_TRUE(landsSignedIn("vote")) << paneUri() << " " << paneText();

  // Overlay children have windows of their own: find the pane's place in the overlay.
  int x = -1, y = -1;
  ASSERT_TRUE(gtk_widget_translate_coordinates(GTK_WIDGET(pane->webView()), overlay, 0, 0, &x, &y));
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
  EXPECT_EQ(gtk_widget_get_allocated_width(GTK_WIDGET(pane->webView())), 400);
  EXPECT_EQ(gtk_widget_get_allocated_height(GTK_WIDGET(pane->webView())), 300);

  // A link to another site goes to the browser; one to another scheme goes nowhere. The pane
  // stays on its page.
  auto follow = [&](const std::string& uri) {
    // The address goes between single quotes in the script, so it must not contain one.
    const std::string script = "location.href = '" + uri + "';";
    webkit_web_view_evaluate_javascript(pane->webView(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  };
  const std::string elsewhere = "https://elsewhere.example/offer";
  follow(elsewhere);
  ASSERT_TRUE(spinUntil([&] { return !desktop.openedUris.empty(); }));
  follow("ftp://elsewhere.example/file");
  // The condition is never true: this simply lets half a second of events pass, time for a wrongly
  // opened address to show up in the list.
  spinUntil([] { return false; }, 500);
  EXPECT_EQ(desktop.openedUris, std::vector<std::string>{elsewhere});
  EXPECT_EQ(paneUri(), site->baseUrl() + "/launcher/page/vote");
  EXPECT_NE(paneText().find("Signed in as Mira of the North."), std::string::npos);

  pane->setVisible(false);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(pane->webView())));
}

// Another site's frame inside a site page (a video, a captcha, a payment form) loads in the page;
// the pane's own frame going to that site opens the browser instead.
TEST_F(SitePaneTest, FramesOfOtherSitesStayInThePageAndItsOwnFrameStaysOnTheSite) {
  // "localhost" is another site than the site's "127.0.0.1", with a certificate this system trusts.
  GError* error = nullptr;
  GObjectPtr<GTlsCertificate> certificate(
      g_tls_certificate_new_from_file(test::testCerts().serverCertFile.c_str(), &error));
  ASSERT_TRUE(certificate) << (error ? error->message : "");
  webkit_web_context_allow_tls_certificate_for_host(context->context(), certificate.get(), "localhost");
  const std::string other = "https://localhost:" + std::to_string(site->port());
  const std::string frame = other + "/launcher/page/events";

  pane->place({0, 0, 400, 300});
  pane->setVisible(true);
  struct Seen {
    std::string frame;
    bool loaded = false;
    bool failed = false;
  } seen{frame};
  g_signal_connect(pane->webView(), "resource-load-started",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer data) {
                     auto* s = static_cast<Seen*>(data);
                     if (s->frame != webkit_web_resource_get_uri(resource)) return;
                     g_signal_connect(resource, "finished", G_CALLBACK(+[](WebKitWebResource*, gpointer d) {
                                        static_cast<Seen*>(d)->loaded = true;
                                      }),
                                      s);
                     g_signal_connect(resource, "failed", G_CALLBACK(+[](WebKitWebResource*, GError*, gpointer d) {
                                        static_cast<Seen*>(d)->failed = true;
                                      }),
                                      s);
                   }),
                   &seen);
  const std::string page = "<p>site page</p><iframe src='" + frame + "'></iframe>";
  webkit_web_view_load_html(pane->webView(), page.c_str(), (site->baseUrl() + "/launcher/page/vote").c_str());
  ASSERT_TRUE(spinUntil([&] { return seen.loaded || seen.failed || !desktop.openedUris.empty(); }))
      << "the frame never loaded";
  spinUntil([] { return false; }, 300);
  EXPECT_TRUE(seen.loaded);
  EXPECT_FALSE(seen.failed);
  EXPECT_TRUE(desktop.openedUris.empty()) << desktop.openedUris.front();

  // The page itself going there: the browser gets the address, the pane keeps its page.
  const std::string away = other + "/launcher/page/shop";
  const std::string script = "location.href = '" + away + "';";
  webkit_web_view_evaluate_javascript(pane->webView(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
  ASSERT_TRUE(spinUntil([&] { return !desktop.openedUris.empty(); }));
  spinUntil([] { return false; }, 500);
  EXPECT_EQ(desktop.openedUris, std::vector<std::string>{away});
  EXPECT_EQ(paneUri(), site->baseUrl() + "/launcher/page/vote");
  EXPECT_NE(paneText().find("site page"), std::string::npos);
  g_signal_handlers_disconnect_by_data(pane->webView(), &seen);
}

TEST_F(SitePaneTest, AKilledWebProcessIsReportedAndTheReloadLandsSignedInAgain) {
  pane->place({0, 0, 400, 300});
  pane->setVisible(true);
  pane->navigate(sessionUrl("shop"));
  ASSERT_TRUE(landsSignedIn("shop"));

  std::vector<pid_t> pids = childWebProcesses();
  ASSERT_FALSE(pids.empty()) << "no web process of this test found in /proc";
  // This also ends the page view's process if it has one of its own; the failures checked below
  // are only those the pane reports.
  for (pid_t pid : pids) ::kill(pid, SIGKILL);
  ASSERT_TRUE(spinUntil([&] { return !failures.empty(); }));
  EXPECT_EQ(failures[0].kind, PaneFailure::kRenderExited);
  EXPECT_EQ(failures[0].description, "crashed");

  // The nonce is spent: only the site's cookie in the launcher's web data signs the reload in.
  pane->reload();
  EXPECT_TRUE(landsSignedIn("shop")) << paneUri() << " " << paneText();
}

// The pane's page runs in a web process of its own: a site page that crashes or outgrows its
// memory does not take the launcher page with it, nor the other way round.
TEST_F(SitePaneTest, TheLauncherPagesWebProcessEndingLeavesThePanesPage) {
  pane->place({0, 0, 400, 300});
  pane->setVisible(true);
  pane->navigate(sessionUrl("vote"));
  ASSERT_TRUE(landsSignedIn("vote"));
  struct Ended {
    bool page = false;
  } ended;
  g_signal_connect(page, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                     static_cast<Ended*>(data)->page = true;
                   }),
                   &ended);
  webkit_web_view_terminate_web_process(page);
  ASSERT_TRUE(spinUntil([&] { return ended.page; }));
  spinUntil([] { return false; }, 500);
  EXPECT_TRUE(failures.empty());
  EXPECT_NE(paneText().find("Signed in as Mira of the North."), std::string::npos);
  g_signal_handlers_disconnect_by_data(page, &ended);
}

TEST_F(SitePaneTest, ClearingTheSiteCookiesSignsTheReloadOut) {
  pane->place({0, 0, 400, 300});
  pane->setVisible(true);
  pane->navigate(sessionUrl("events"));
  ASSERT_TRUE(landsSignedIn("events")) << paneUri() << " " << paneText();
  // Without a cookie at the start, the wait for zero below would prove nothing.
  ASSERT_GT(siteCookies(), 0);

  pane->clearSiteCookies(site->hostPort());
  // The clearing may finish after the call returns, and a reload before that could still send the
  // cookie and land signed in.
  ASSERT_TRUE(spinUntil([&] { return siteCookies() == 0; })) << "the site's cookies are still there";
  pane->reload();
  EXPECT_TRUE(landsOn("events", "Not signed in.")) << paneUri() << " " << paneText();
}

// A site certificate the extra CA did not sign stays a TLS error: the pane never lands.
TEST_F(SitePaneTest, ACertificateFromAnotherCaIsRefused) {
  const std::string url = sessionUrl("vote");  // libcurl follows the extra CA too: sign in first
  // Must come before the navigation, so that the pane's first connection to the site already meets
  // the wrong CA. TearDown puts the test CA back.
  net::setExtraCaFile(test::testCerts().otherCaFile);
  struct Seen {
    int tlsErrors = 0;
    bool failed = false;
  } seen;
  pane->place({0, 0, 400, 300});
  pane->setVisible(true);
  // Connected after the pane's own handler, which would stop the signal had it allowed the load.
  g_signal_connect(pane->webView(), "load-failed-with-tls-errors",
                   G_CALLBACK(+[](WebKitWebView*, char*, GTlsCertificate*, GTlsCertificateFlags, gpointer data) {
                     ++static_cast<Seen*>(data)->tlsErrors;
                     // FALSE lets the signal run on; left unhandled, a TLS failure is followed by
                     // "load-failed", which the wait below relies on.
                     return FALSE;
                   }),
                   &seen);
  g_signal_connect(pane->webView(), "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer data) {
                     static_cast<Seen*>(data)->failed = true;
                     return FALSE;
                   }),
                   &seen);
  pane->navigate(url);
  ASSERT_TRUE(spinUntil([&] { return seen.failed; }));
  // Leaves time for a second attempt, which would raise the count above 1 or change the address.
  spinUntil([] { return false; }, 500);
  EXPECT_EQ(seen.tlsErrors, 1);
  EXPECT_NE(paneUri(), site->baseUrl() + "/launcher/page/vote");
  // The search is case-sensitive, so it matches "Signed in as" but not "Not signed in."
  EXPECT_EQ(paneText().find("Signed in"), std::string::npos);
  // The handlers point at a local variable, while the view lives on until TearDown, so they are
  // removed before the variable goes.
  g_signal_handlers_disconnect_by_data(pane->webView(), &seen);
}

}  // namespace
}  // namespace varnok::platform::linux_layer
