// Where the page comes from and where it may navigate.
#include "host/page_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/product.h"
#include "fakes/fake_page_view.h"
#include "platform/navigation.h"
#include "support/temp_dir.h"

namespace varnok::host {
namespace {

using test::FakePageView;
using platform::Navigation;
using test::TempDir;

TEST(PageHostOrigins, AreTheLauncherSchemeAndTheSite) {
  EXPECT_EQ(platform::launcherOrigin(), "varnok://launcher.varnok");
  EXPECT_EQ(platform::launcherPageUrl(), "varnok://launcher.varnok/launcher.html");
  EXPECT_EQ(platform::siteOrigin(), std::string("https://") + base::product::kSiteHost);
}

TEST(PageHostNavigation, PageRuleTable) {
  const std::string origin = platform::launcherOrigin();
  struct Case {
    std::string uri;
    platform::Navigation expected;
  };
  const Case cases[] = {
      {"varnok://launcher.varnok", Navigation::Allow},
      {"varnok://launcher.varnok/launcher.html#news", Navigation::Allow},
      {"varnok://launcher.varnok.evil/x", Navigation::Cancel},
      {"varnok://launcher.varnokx", Navigation::Cancel},
      {"VARNOK://launcher.varnok/", Navigation::Cancel},
      {"file:///home/p/.local/share/Varnok/app/ui/launcher.html", Navigation::Allow},
      {"about:blank", platform::Navigation::Allow},
      {"about:srcdoc", platform::Navigation::Allow},
      {"https://launcher.varnok.evil/phish", Navigation::OpenInBrowser},
      {"https://varnok.example/news", Navigation::OpenInBrowser},
      {"http://example.org/", Navigation::OpenInBrowser},
      {"HTTPS://example.org/", Navigation::Cancel},
      {"mailto:support@varnok.example", platform::Navigation::Cancel},
      {"javascript:alert(1)", platform::Navigation::Cancel},
      {"data:text/html,hi", platform::Navigation::Cancel},
      {"", platform::Navigation::Cancel},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::decideNavigation(c.uri, origin), c.expected) << c.uri;
}

TEST(PageHostNavigation, FrameRuleUsesTheSiteOrigin) {
  const std::string site = "https://varnok.example";
  EXPECT_EQ(platform::decideNavigation("https://varnok.example/launcher/session/abc", site), Navigation::Allow);
  EXPECT_EQ(platform::decideNavigation("https://varnok.example", site), Navigation::Allow);
  EXPECT_EQ(platform::decideNavigation("https://varnok.example.evil/", site), Navigation::OpenInBrowser);
  EXPECT_EQ(platform::decideNavigation("https://varnok.example:8443/", site), Navigation::OpenInBrowser);
  EXPECT_EQ(platform::decideNavigation("about:blank", site), platform::Navigation::Allow);
  EXPECT_EQ(platform::decideNavigation("varnok://launcher.varnok/launcher.html", site), Navigation::Cancel);
}

TEST(PageHostNavigation, NewWindowsNeverOpenInTheLauncher) {
  EXPECT_EQ(platform::decideNewWindow("https://varnok.example/shop"), Navigation::OpenInBrowser);
  EXPECT_EQ(platform::decideNewWindow("http://example.org/"), Navigation::OpenInBrowser);
  EXPECT_EQ(platform::decideNewWindow("varnok://launcher.varnok/launcher.html"), Navigation::Cancel);
  EXPECT_EQ(platform::decideNewWindow("about:blank"), platform::Navigation::Cancel);
  EXPECT_EQ(platform::decideNewWindow("mailto:a@b"), platform::Navigation::Cancel);
}

// The site pane keeps its own page on the site; the frames of a site page (a video, a captcha, a
// payment form) may come from anywhere on the web. A navigation action does not tell the frame,
// so a web address goes on to its response, where it does.
TEST(PaneNavigation, TheSiteRuleHoldsForThePaneItselfAndNotForTheFramesOfItsPage) {
  const platform::NavigationPolicy pane = platform::paneNavigationPolicy("https://varnok.example");
  using enum platform::Navigation;
  struct Case {
    std::string uri;
    platform::Navigation action, mainFrame, subframe;
  } cases[] = {
      {"https://varnok.example/launcher/page/vote", Allow, Allow, Allow},
      {"https://varnok.example", Allow, Allow, Allow},
      {"about:blank", Allow, Allow, Allow},
      {"about:srcdoc", Allow, Allow, Allow},
      {"https://video.example/embed/42", Allow, OpenInBrowser, Allow},
      {"https://varnok.example.evil/pay", Allow, OpenInBrowser, Allow},
      {"https://varnok.example:8443/", Allow, OpenInBrowser, Allow},
      {"http://captcha.example/", Allow, OpenInBrowser, Allow},
      {"varnok://launcher.varnok/launcher.html", Cancel, Cancel, Cancel},
      {"file:///etc/passwd", Cancel, Cancel, Cancel},
      {"ftp://elsewhere.example/file", Cancel, Cancel, Cancel},
      {"data:text/html,hi", Cancel, Cancel, Cancel},
      {"", Cancel, Cancel, Cancel},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::decideNavigationAction(pane, c.uri), c.action) << c.uri;
    EXPECT_EQ(platform::decideResponse(pane, c.uri, true), c.mainFrame) << c.uri;
    EXPECT_EQ(platform::decideResponse(pane, c.uri, false), c.subframe) << c.uri;
  }
  EXPECT_EQ(pane.newWindow("https://video.example/watch"), OpenInBrowser);
  EXPECT_EQ(pane.newWindow("about:blank"), Cancel);
}

// The launcher page's own view: its frames show the site alone.
TEST(PageHostNavigation, TheLauncherPagesFramesShowTheSiteAlone) {
  const platform::NavigationPolicy page = platform::launcherNavigationPolicy(platform::launcherOrigin(), "https://varnok.example");
  EXPECT_EQ(platform::decideNavigationAction(page, "https://varnok.example/news"), Navigation::Allow);
  EXPECT_EQ(platform::decideResponse(page, "https://varnok.example/news", false), Navigation::Allow);
  EXPECT_EQ(platform::decideResponse(page, "https://varnok.example/news", true), Navigation::OpenInBrowser);
  EXPECT_EQ(platform::decideNavigationAction(page, "https://video.example/embed"), Navigation::OpenInBrowser);
  EXPECT_EQ(platform::decideResponse(page, "varnok://launcher.varnok/launcher.html", true), Navigation::Allow);
}

TEST(PageHostFolders, UiFolderAndFallbackUrl) {
  TempDir tmp;
  std::string appDir = tmp.at("data/app"), exeDir = tmp.at("Game Folder");

  // An empty string means that neither folder holds a page.
  EXPECT_EQ(uiFolder(appDir, exeDir), "");
  // With no page anywhere the fallback still names the copy beside the executable.
  EXPECT_EQ(fallbackPageUrl(appDir, exeDir), "file://" + tmp.path() + "/Game%20Folder/ui/launcher.html");

  tmp.write("Game Folder/ui/launcher.html", "<p>beside</p>");
  EXPECT_EQ(uiFolder(appDir, exeDir), exeDir + "/ui");

  tmp.write("data/app/ui/launcher.html", "<p>written</p>");
  // Both copies exist by now, and the one in the app folder wins over the one beside the
  // executable.
  EXPECT_EQ(uiFolder(appDir, exeDir), appDir + "/ui");
  EXPECT_EQ(fallbackPageUrl(appDir, exeDir), "file://" + appDir + "/ui/launcher.html");

  // A folder named launcher.html is no page.
  TempDir other;
  // Writing a file below it makes launcher.html a directory, so a check for mere existence would
  // wrongly accept it.
  other.write("app/ui/launcher.html/x", "");
  EXPECT_EQ(uiFolder(other.at("app"), other.at("none")), "");
}

TEST(PageHostLoading, ServesTheFolderOrFallsBackToTheFileUrl) {
  TempDir tmp;
  std::string appDir = tmp.at("app"), exeDir = tmp.at("exe");
  {
    FakePageView view;
    // This file stays for the blocks that follow; they depend on the page beside the executable.
    tmp.write("exe/ui/launcher.html", "x");
    EXPECT_TRUE(loadLauncherPage(view, appDir, exeDir));
    EXPECT_EQ(view.servedFolders, std::vector<std::string>{exeDir + "/ui"});
    EXPECT_EQ(view.navigations, std::vector<std::string>{"varnok://launcher.varnok/launcher.html"});
  }
  {
    FakePageView view;
    view.serveResult = false;
    // False does not mean that nothing was loaded: the view was still sent to the file address as
    // a fallback.
    EXPECT_FALSE(loadLauncherPage(view, appDir, exeDir));
    EXPECT_EQ(view.navigations, std::vector<std::string>{"file://" + exeDir + "/ui/launcher.html"});
  }
  {
    FakePageView view;
    view.navigateResult = false;
    EXPECT_FALSE(loadLauncherPage(view, appDir, exeDir));
    // Both addresses were tried: the launcher scheme first, then the file address once that
    // navigation had failed.
    EXPECT_EQ(view.navigations.size(), 2u);
  }
  {
    FakePageView view;
    // Without a UI folder there is nothing to serve, so the only attempt is the file address.
    EXPECT_FALSE(loadLauncherPage(view, tmp.at("none"), tmp.at("none2")));
    EXPECT_TRUE(view.servedFolders.empty());
    EXPECT_EQ(view.navigations.size(), 1u);
  }
}

TEST(PageHostServing, OnlyRegularFilesInsideTheFolder) {
  TempDir tmp;
  std::string root = tmp.at("ui");
  tmp.write("ui/launcher.html", "page");
  tmp.write("ui/assets/logo one.png", "png");
  tmp.write("secret.txt", "outside");
  ASSERT_EQ(::symlink(tmp.at("secret.txt").c_str(), tmp.at("ui/leak.txt").c_str()), 0);
  ASSERT_EQ(::symlink(tmp.path().c_str(), tmp.at("ui/up").c_str()), 0);
  ASSERT_EQ(::symlink("launcher.html", tmp.at("ui/alias.html").c_str()), 0);

  EXPECT_EQ(platform::servedFilePath(root, "/launcher.html"), root + "/launcher.html");
  EXPECT_EQ(platform::servedFilePath(root, "/assets/logo%20one.png"), root + "/assets/logo one.png");
  EXPECT_EQ(platform::servedFilePath(root, "/alias.html"), root + "/launcher.html");  // a link inside stays
  for (const char* path : {"/", "/assets", "/assets/", "/missing.html", "/../secret.txt", "/%2e%2e/secret.txt",
                           "/assets/..%2f..%2fsecret.txt", "/./launcher.html", "//launcher.html", "/leak.txt",
                           "/up/secret.txt", "/launcher.html%00.png", "/bad%zz", "/bad%2", "launcher.html"}) {
    EXPECT_FALSE(platform::servedFilePath(root, path).has_value()) << path;
  }
  EXPECT_FALSE(platform::servedFilePath("", "/launcher.html").has_value());

  EXPECT_EQ(platform::contentTypeFor("/x/launcher.html"), "text/html");
  EXPECT_EQ(platform::contentTypeFor("/fonts/Cinzel.WOFF2"), "font/woff2");
  EXPECT_EQ(platform::contentTypeFor("/feeds.v1/noextension"), "application/octet-stream");
}

}  // namespace
}  // namespace varnok::host
