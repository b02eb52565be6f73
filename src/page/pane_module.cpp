#include "page/pane_module.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "base/json_members.h"
#include "base/product.h"
#include "net/http_client.h"
#include "page/session_address.h"

namespace varnok::page {
namespace {

constexpr char kUnavailable[] = "Embedded pages unavailable on this system.";
constexpr int kHandoffTimeoutMs = 15000;
constexpr int kPaneReloads = 3;

}  // namespace

void handoffWorker(const std::string& siteHost, const std::string& body, const std::string& pageKey, bool external,
                   platform::EventLoop& loop, const base::CancelToken& cancel) {
  std::string reply;
  unsigned status = 0;
  const bool completed = net::HttpClient::postJson(siteHost, base::product::kApiHandoff, body, reply, status,
                                                   kHandoffTimeoutMs, cancel.flag());
  HandoffOutcome outcome = readHandoffReply(completed, status, reply, siteHost, pageKey, external);
  if (outcome.open)
    core::events::post(loop, std::move(*outcome.open));
  else
    core::events::post(loop, core::events::Toast{std::move(outcome.toast)});
}

PaneModule::PaneModule(PaneServices services) : services_(std::move(services)) {
  core::ModuleRegistry& registry = services_.registry;
  registry.command("openPage", [this](const nlohmann::json& p) { openSitePage(base::stringMember(p, "page"), false); });
  registry.command("openPageExternal",
                   [this](const nlohmann::json& p) { openSitePage(base::stringMember(p, "page"), true); });
  registry.command("closePage", [this](const nlohmann::json&) { closePane(); });
  registry.command("embedBounds", [this](const nlohmann::json& p) {
    // Kept far inside int, so that the right and bottom edges cannot wrap.
    constexpr int kReach = 100000;
    const int x = base::clampedIntMember(p, "x", -kReach, kReach, 0);
    const int y = base::clampedIntMember(p, "y", -kReach, kReach, 0);
    const int w = base::clampedIntMember(p, "w", 0, kReach, 0);
    const int h = base::clampedIntMember(p, "h", 0, kReach, 0);
    bounds_ = {x, y, x + w, y + h};
    applyPaneBounds();
  });
  registry.command("paneSuppress", [this](const nlohmann::json& p) { setSuppressed(base::boolMember(p, "suppressed")); });
  registry.on<core::events::OpenEmbedded>([this](core::events::OpenEmbedded& m) { onOpenEmbedded(m); });
  if (services_.pane) services_.pane->setFailureHandler([this](const platform::PaneFailure& f) { onPaneFailed(f); });
}

bool PaneModule::openSitePage(const std::string& pageKey, bool external) {
  browserFallback_.clear();  // a page asked for anew is no fallback
  auto refuse = [this](const char* text) {
    toast(text);
    return false;
  };
  // The key goes into the session address as it is; one that would need escaping names no page.
  if (!isAddressWord(pageKey)) return refuse("Cannot open: no page key.");
  const std::string token = services_.currentToken ? services_.currentToken() : std::string();
  if (token.empty()) return refuse("Sign in again to open this page.");
  if (!external && !(services_.embeddingAvailable && services_.embeddingAvailable())) return refuse(kUnavailable);

  const core::Settings& settings = services_.settings.get();
  const std::string body = handoffBody(token, settings.language, settings.languageExplicit);
  platform::EventLoop* loop = &services_.loop;
  const std::string siteHost = services_.siteHost;
  return services_.workers.start([=](const base::CancelToken& cancel) {
    handoffWorker(siteHost, body, pageKey, external, *loop, cancel);
  });
}

void PaneModule::onOpenEmbedded(const core::events::OpenEmbedded& message) {
  services_.page.call("openEmbedded", {{"url", message.url}, {"page", message.page}, {"ext", message.external}});
  const std::string& url = message.url;
  const std::string& pageKey = message.page;
  if (message.external) {
    openInBrowser(url);
    const bool fallback = !browserFallback_.empty() && pageKey == browserFallback_;
    if (fallback) browserFallback_.clear();
    toast(fallback ? "That page kept failing here, so it opened in your browser."
                   : "Opened in your browser - you are signed in there.");
  } else {
    openInPane(url, pageKey);
  }
}

void PaneModule::openInPane(const std::string& url, const std::string& pageKey) {
  lastPage_ = pageKey;
  paneFailures_ = 0;
  if (!services_.pane) return toast(kUnavailable);
  if (paneCreated_) {
    paneShown_ = true;
    if (!paneSuppressed_) showPane();
  } else {
    // The first showing does not look at paneSuppressed.
    paneCreated_ = true;
    paneShown_ = true;
    showPane();
  }
  services_.pane->navigate(url);
}

void PaneModule::onPaneFailed(const platform::PaneFailure& failure) {
  std::fprintf(stderr, "[Varnok] webview page process failed kind=%d exit=%d desc=%s attempt=%d\n", failure.kind,
               failure.exitCode, failure.description.empty() ? "(none)" : failure.description.c_str(),
               paneFailures_);
  if (failure.kind == platform::PaneFailure::kBrowserExited ||
      failure.kind == platform::PaneFailure::kRenderUnresponsive)
    return;
  if (paneFailures_ < kPaneReloads) {
    ++paneFailures_;
    services_.pane->reload();
    return;
  }
  closePane();
  services_.page.callRaw("closeEmbedded", "null");
  // The pane's session address is spent (the site answers it once): the browser gets a
  // hand-off of its own.
  if (!lastPage_.empty() && openSitePage(lastPage_, true)) browserFallback_ = lastPage_;
}

void PaneModule::closePane() {
  paneShown_ = false;
  if (!services_.pane || !paneCreated_) return;
  services_.pane->setVisible(false);
  services_.pane->navigate("about:blank");
}

void PaneModule::pageRestarted() {
  paneSuppressed_ = false;
  if (paneShown_) closePane();
}

void PaneModule::onMinimized(bool minimized) {
  if (!services_.pane || !paneCreated_) return;
  if (minimized)
    services_.pane->setVisible(false);
  else if (paneShown_ && !paneSuppressed_)  // a dialog of the page keeps it down
    showPane();
}

void PaneModule::setSuppressed(bool suppressed) {
  if (suppressed == paneSuppressed_) return;
  paneSuppressed_ = suppressed;
  if (!paneShown_ || !paneCreated_) return;
  if (suppressed)
    services_.pane->setVisible(false);
  else
    showPane();
}

void PaneModule::applyPaneBounds() {
  if (!services_.pane || !paneCreated_) return;
  // An empty area (the page not laid out yet, or a zero width) leaves the pane where it was.
  if (bounds_.right - bounds_.left < 1 || bounds_.bottom - bounds_.top < 1) return;
  services_.pane->place(bounds_);
}

void PaneModule::showPane() {
  applyPaneBounds();
  services_.pane->setVisible(true);
}

void PaneModule::openInBrowser(const std::string& url) {
  if (services_.desktop) services_.desktop->openUri(url);
}

void PaneModule::toast(const std::string& text) { services_.page.call("toast", text); }

}  // namespace varnok::page
