// The page view on WebKitGTK in a real window: the page served from the launcher scheme, the
// bridge in both directions, what other frames and origins cannot do, where navigations go,
// and window drags from the page's drag areas.
#include "platform/linux/webkit_page_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "base/files.h"
#include "fakes/fake_desktop.h"
#include "host/page_host.h"
#include "host/ui_bridge.h"
#include "platform/linux/webkit_symbols.h"
#include "support/temp_dir.h"
#include "support/test_https_server.h"

namespace varnok::platform::linux_layer {
namespace {

using nlohmann::json;

std::string testPage(const char* name) {
  return base::files::readFile(std::string(VARNOK_SOURCE_DIR "/tests/platform/pages/") + name).value_or("");
}

// Runs the main loop until `done` holds; false after the timeout.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  gint64 end = g_get_monotonic_time() + gint64{timeoutMs} * 1000;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

void spinFor(int ms) { spinUntil([] { return false; }, ms); }

class WebKitPageViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool haveDisplay = g_getenv("DISPLAY") && gtk_init_check(nullptr, nullptr);
    if (!haveDisplay) GTEST_SKIP() << "needs a display";

    appDir = tmp.at("data/app");
    tmp.write("data/app/ui/launcher.html", testPage("launcher.html"));
    tmp.write("data/app/secret.txt", "outside the page folder");
    intruderFile = tmp.write("elsewhere/intruder.html", testPage("intruder.html"));

    // The site origin of the frames: a local HTTPS server.
    server.setRoute("/intruder.html", [](const test::RecordedRequest&) {
      return test::Reply(200, testPage("intruder.html"), "text/html");
    });
    ASSERT_TRUE(server.start());

    ASSERT_EQ(loadWebKit().status, WebKitLoad::Loaded) << loadWebKit().detail;
    context = std::make_unique<WebKitContext>(tmp.at("data"));
    GTlsCertificate* cert = g_tls_certificate_new_from_file(test::testCerts().serverCertFile.c_str(), nullptr);
    ASSERT_NE(cert, nullptr);
    webkit_web_context_allow_tls_certificate_for_host(context->context(), cert, "127.0.0.1");
    g_object_unref(cert);

    view = std::make_unique<WebKitPageView>(*context, desktop, options(Rendering::Hardware));
    view->setMessageHandler([this](const std::string& text) { bridge.dispatch(text); });
    bridge.setView(view.get());
    commands.add("uiReady", [this](const json& payload) {
      ++uiReadyCount;
      if (onUiReady) onUiReady(payload);
    });
    commands.add("play", [this](const json&) { ++playCount; });

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(window), overlay);
    gtk_container_add(GTK_CONTAINER(overlay), view->widget());
    gtk_widget_show_all(window);
  }

  void TearDown() override {
    view.reset();
    if (window) gtk_widget_destroy(window);
    context.reset();
  }

  // The launcher's policy, with the test server as the site the page's frames may show.
  WebKitPageViewOptions options(Rendering rendering) {
    WebKitPageViewOptions o;
    o.navigation = platform::launcherNavigationPolicy(o.launcherOrigin, server.url(""));
    o.rendering = rendering;
    return o;
  }
  std::string title() const {
    const char* text = webkit_web_view_get_title(view->webView());
    return text ? text : "";
  }
  std::string shownUri() const {
    const char* uri = webkit_web_view_get_uri(view->webView());
    return uri ? uri : "";
  }
  bool waitForTitle(const std::string& expected, int timeoutMs = 10000) {
    return spinUntil([&] { return title() == expected; }, timeoutMs);
  }
  void loadPage() {
    embedding = host::loadLauncherPage(*view, appDir, tmp.at("no-exe-dir"));
    ASSERT_TRUE(spinUntil([&] { return uiReadyCount > 0; })) << "no uiReady; title " << title();
  }
  bool opened(const std::string& uri) const {
    return std::count(desktop.openedUris.begin(), desktop.openedUris.end(), uri) == 1;
  }

  test::TempDir tmp;
  std::string appDir, intruderFile;
  test::TestHttpsServer server;
  test::FakeDesktop desktop;
  std::unique_ptr<WebKitContext> context;
  std::unique_ptr<WebKitPageView> view;
  core::CommandTable commands;
  host::UiBridge bridge{commands};
  // What a test adds to "uiReady".
  std::function<void(const json&)> onUiReady;
  GtkWidget* window = nullptr;
  bool embedding = false;
  int uiReadyCount = 0;
  int playCount = 0;
};

TEST_F(WebKitPageViewTest, ServesThePageAndBridgesBothWays) {
  onUiReady = [this](const json&) { bridge.callPage("setStatus", {{"state", "checking"}, {"note", "Caf\xC3\xA9"}}); };
  loadPage();
  EXPECT_TRUE(embedding);
  EXPECT_EQ(shownUri(), "varnok://launcher.varnok/launcher.html");
  EXPECT_TRUE(waitForTitle("setStatus:{\"note\":\"Caf\xC3\xA9\",\"state\":\"checking\"}")) << title();

  // The scheme serves the folder's files with their type, and nothing else.
  view->runScript(
      "Promise.all(['/launcher.html', '/missing.txt', '/../secret.txt', '/%2e%2e/secret.txt'].map(function (p) {"
      "  return fetch(p).then(function (r) { return r.status + (r.status === 200 ? ' ' + r.headers.get('content-type') : ''); });"
      "})).then(function (s) { document.title = 'fetch:' + s.join(','); },"
      "         function (e) { document.title = 'fetch failed: ' + e; });");
  EXPECT_TRUE(waitForTitle("fetch:200 text/html,404,404,404")) << title();

  // A reload boots again.
  webkit_web_view_reload(view->webView());
  EXPECT_TRUE(spinUntil([&] { return uiReadyCount == 2; })) << uiReadyCount;
}

TEST_F(WebKitPageViewTest, FramesAndOtherOriginsCannotReachDispatch) {
  loadPage();
  view->runScript("addFrame('" + server.url("/intruder.html") + "')");
  ASSERT_TRUE(waitForTitle("done:frame")) << title();
  spinFor(300);
  EXPECT_EQ(playCount, 0);

  // The page itself still can, so the frame's attempts were really turned away.
  view->runScript("chrome.webview.postMessage({cmd: 'play'})");
  EXPECT_TRUE(spinUntil([&] { return playCount == 1; }));

  // A page of another origin in the view itself (a file URL is allowed there).
  view->navigate("file://" + intruderFile);
  ASSERT_TRUE(waitForTitle("done:page")) << title();
  spinFor(300);
  EXPECT_EQ(playCount, 1);
  EXPECT_TRUE(desktop.openedUris.empty());
}

TEST_F(WebKitPageViewTest, NavigationsAwayGoToTheBrowserAndNoWindowOpens) {
  loadPage();
  const std::string page = shownUri();

  view->runScript("location.href = 'https://example.org/away'");
  EXPECT_TRUE(spinUntil([&] { return opened("https://example.org/away"); }));

  // The site is allowed in frames, so its main-frame load is stopped when the response comes.
  const std::string sitePage = server.url("/intruder.html");
  view->runScript("location.href = '" + sitePage + "'");
  EXPECT_TRUE(spinUntil([&] { return opened(sitePage); }));

  view->runScript("document.getElementById('blank').click()");
  EXPECT_TRUE(spinUntil([&] { return opened("https://example.org/blank"); }));
  view->runScript("window.open('https://example.org/popup')");
  EXPECT_TRUE(spinUntil([&] { return opened("https://example.org/popup"); }));
  view->runScript("addFrame('https://example.org/framed')");
  EXPECT_TRUE(spinUntil([&] { return opened("https://example.org/framed"); }));

  view->runScript("document.getElementById('mail').click()");
  view->runScript("location.href = 'data:text/html,<title>data</title>'");
  spinFor(400);

  EXPECT_EQ(desktop.openedUris,
            (std::vector<std::string>{"https://example.org/away", sitePage, "https://example.org/blank",
                                      "https://example.org/popup", "https://example.org/framed"}));
  EXPECT_EQ(shownUri(), page);
  GList* toplevels = gtk_window_list_toplevels();
  int windows = 0;
  for (GList* w = toplevels; w; w = w->next)
    if (gtk_window_get_window_type(GTK_WINDOW(w->data)) == GTK_WINDOW_TOPLEVEL) ++windows;
  g_list_free(toplevels);
  EXPECT_EQ(windows, 1);
}


// A press or release of the primary button on the view, as the display server would send it.
void sendButton(GtkWidget* widget, GdkEventType type, int x, int y, guint32 time) {
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkEvent* event = gdk_event_new(type);
  event->button.window = GDK_WINDOW(g_object_ref(window));
  event->button.time = time;
  event->button.x = x;
  event->button.y = y;
  int originX = 0, originY = 0;
  gdk_window_get_origin(window, &originX, &originY);
  event->button.x_root = originX + x;
  event->button.y_root = originY + y;
  event->button.button = GDK_BUTTON_PRIMARY;
  event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
  gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window))));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

TEST_F(WebKitPageViewTest, SinglePressesOnDragAreasStartADrag) {
  std::vector<ButtonPress> drags;
  view->setDragHandler([&drags](const ButtonPress& press) { drags.push_back(press); });
  loadPage();
  GtkWidget* widget = view->widget();
  guint32 time = 1000;
  int originX = 0, originY = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &originX, &originY);

  struct Case {
    const char* where;
    int x, y;
    bool drags;
  };
  const Case cases[] = {
      {"title bar", 100, 20, true},
      {"button in the title bar", 330, 20, false},
      {"content", 100, 200, false},
  };
  int presses = 0;
  std::string seen;
  for (const auto& c : cases) {
    drags.clear();
    time += 2000;  // far apart: every press is a first click
    sendButton(widget, GDK_BUTTON_PRESS, c.x, c.y, time);
    seen += (presses++ ? ",1" : "1");
    ASSERT_TRUE(waitForTitle("presses:" + seen)) << c.where << ": " << title();
    spinFor(200);
    sendButton(widget, GDK_BUTTON_RELEASE, c.x, c.y, time + 5);
    ASSERT_EQ(drags.size(), c.drags ? 1u : 0u) << c.where;
    if (c.drags) {
      EXPECT_EQ(drags[0].button, 1u);
      EXPECT_EQ(drags[0].rootX, originX + c.x);
      EXPECT_EQ(drags[0].rootY, originY + c.y);
      EXPECT_EQ(drags[0].time, time);
    }
  }

  // A double-click on the title bar: the first press drags, the second one does nothing.
  drags.clear();
  time += 2000;
  sendButton(widget, GDK_BUTTON_PRESS, 120, 20, time);
  ASSERT_TRUE(spinUntil([&] { return drags.size() == 1; }));
  sendButton(widget, GDK_BUTTON_RELEASE, 120, 20, time + 40);
  sendButton(widget, GDK_BUTTON_PRESS, 120, 20, time + 90);
  ASSERT_TRUE(waitForTitle("presses:" + seen + ",1,2")) << title();
  spinFor(200);
  sendButton(widget, GDK_BUTTON_RELEASE, 120, 20, time + 130);
  EXPECT_EQ(drags.size(), 1u);
}

// Hidden to the tray, or minimised, the page is told it is not seen (its animations stop), and
// told again when it comes back.
TEST_F(WebKitPageViewTest, APageNotSeenIsHiddenToItself) {
  loadPage();
  auto visibility = [&] {
    view->runScript("note('visibility:' + document.visibilityState)");
    return title();
  };
  EXPECT_TRUE(spinUntil([&] { return visibility() == "visibility:visible"; }));

  gtk_widget_hide(window);  // the window hidden to the tray
  view->setVisible(false);
  EXPECT_TRUE(spinUntil([&] { return visibility() == "visibility:hidden"; })) << title();
  gtk_widget_show(window);
  view->setVisible(true);
  EXPECT_TRUE(spinUntil([&] { return visibility() == "visibility:visible"; })) << title();

  view->setVisible(false);  // minimised: the window stays mapped without a window manager
  EXPECT_TRUE(spinUntil([&] { return visibility() == "visibility:hidden"; })) << title();
  view->setVisible(true);
  EXPECT_TRUE(spinUntil([&] { return visibility() == "visibility:visible"; })) << title();
}

// The page knows how it is drawn before its first script runs; the launcher's own test page is
// drawn in hardware mode by the fixture.
TEST_F(WebKitPageViewTest, ThePageKnowsItsRenderingBeforeItsScriptsRun) {
  loadPage();
  view->runScript("note('rendering:' + window.renderingAtParse)");
  EXPECT_TRUE(waitForTitle("rendering:hardware")) << title();

  view.reset();
  view = std::make_unique<WebKitPageView>(*context, desktop, options(Rendering::Software));
  view->setMessageHandler([this](const std::string& text) { bridge.dispatch(text); });
  bridge.setView(view.get());
  gtk_container_add(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(window))), view->widget());
  uiReadyCount = 0;
  loadPage();
  view->runScript("note('rendering:' + window.renderingAtParse)");
  EXPECT_TRUE(waitForTitle("rendering:software")) << title();
  EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view->webView())),
            WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

TEST(GlRenderer, MesaSoftwareRenderersAreSoftware) {
  struct Case {
    const char* renderer;
    bool software;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer (SWRAST)", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isSoftwareRenderer(c.renderer), c.software) << c.renderer;
}

}  // namespace
}  // namespace varnok::platform::linux_layer
