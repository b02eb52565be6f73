#include "page/page_module.h"

#include <nlohmann/json.hpp>

#include "host/page_host.h"

namespace varnok::page {

PageModule::PageModule(PageServices services, platform::WebView* view) : services_(std::move(services)), view_(view) {
  services_.registry.command("uiReady", [this](const nlohmann::json&) { onPageReady(); });
  if (!view_) return;
  host::UiBridge& bridge = services_.bridge;
  bridge.setView(view_);
  view_->setMessageHandler([&bridge](const std::string& text) { bridge.dispatch(text); });
  view_->setProcessEndedHandler([this] { onProcessEnded(); });
  embeddingAvailable_ = host::loadLauncherPage(*view_, services_.paths.appDir(), services_.paths.exeDir());
}

PageModule::~PageModule() {
  services_.bridge.setView(nullptr);
  if (view_) {
    view_->setMessageHandler(nullptr);
    view_->setProcessEndedHandler(nullptr);
  }
}

void PageModule::onProcessEnded() {
  if (!everReady_ && ++failuresBeforeReady_ >= kWebProcessFailuresBeforeReady) {
    if (services_.engineFailed) services_.engineFailed();
    return;
  }
  // A page that already booted boots again on its next "uiReady" (the pushes fill it anew).
  if (services_.pageRestarted) services_.pageRestarted();
  embeddingAvailable_ = host::loadLauncherPage(*view_, services_.paths.appDir(), services_.paths.exeDir());
}

void PageModule::onPageReady() {
  everReady_ = true;
  if (services_.pageRestarted) services_.pageRestarted();
  const core::Settings& settings = services_.settings.get();
  PageBootFacts facts;
  facts.embeddingAvailable = embeddingAvailable_;
  facts.installedGameVersion = services_.patch.installedGameVersion();
  facts.gamePath = settings.gamePath;
  facts.hasSessionToken = services_.currentToken ? !services_.currentToken().empty() : !settings.token.empty();
  facts.user = storedUserValue(settings, facts.hasSessionToken);

  PageBootHooks hooks;
  hooks.enterInstallMode = services_.enterInstallMode;
  hooks.refreshShellIcon = [this] {
    const std::string& exe = services_.paths.exePath();
    core::refreshShellIconOnce(services_.settings.file(), exe, [&] {
      if (services_.platform.desktop) services_.platform.desktop->refreshEntries({exe});
    });
  };
  hooks.startUpdateSession = services_.patch.startUpdate;
  hooks.patchEngineIdle = services_.patch.idle;
  hooks.resendPatchState = services_.patch.resendState;
  hooks.fetchFeeds = services_.fetchFeeds;
  hooks.refreshAccount = services_.refreshAccount;
  hooks.startHeroOffer = services_.startHeroOffer;
  hooks.sendBootEvent = services_.sendBootEvent;
  bootPage(services_.bridge, settings, facts, boot_, hooks);
  if (services_.pageShown) services_.pageShown();
}

}  // namespace varnok::page
