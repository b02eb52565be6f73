#include "page/page_boot.h"

#include "base/number_text.h"
#include "base/product.h"
#include "host/page_calls.h"
#include "host/settings_page.h"

namespace varnok::page {
namespace {

void run(const std::function<void()>& hook) {
  if (hook) hook();
}

}  // namespace

nlohmann::json bootLinksValue() {
  return {
      {"website", base::product::linkWebsite()},   {"discord", base::product::linkDiscord()},
      {"register", base::product::linkRegister()}, {"forgotPassword", base::product::linkForgotPassword()},
      {"account", base::product::linkAccount()},   {"news", base::product::linkNews()},
      {"changelog", base::product::linkChangelog()}, {"events", base::product::linkEvents()},
      {"shop", base::product::linkShop()},         {"vote", base::product::linkVote()},
      {"support", base::product::linkSupport()},
  };
}

nlohmann::json storedUserValue(const core::Settings& settings, bool hasSessionToken) {
  if (settings.user.empty()) return nullptr;
  nlohmann::json user = {{"name", settings.user}, {"coins", settings.coins}, {"hasToken", hasSessionToken}};
  if (!settings.avatar.empty()) user["avatarUrl"] = settings.avatar;
  return user;
}

void bootPage(host::UiBridge& bridge, const core::Settings& settings, const PageBootFacts& facts, PageBootState& state,
              const PageBootHooks& hooks) {
  bridge.callPage("setEmbedding", facts.embeddingAvailable);
  bridge.callPage("setVersions", host::versionsValue(facts.installedGameVersion));
  bridge.callPage("setLinks", bootLinksValue());
  bridge.callPage("setGamePath", facts.gamePath);
  if (facts.user.is_null())
    bridge.callPageRaw("setUser", "null");
  else
    bridge.callPage("setUser", facts.user);
  if (facts.hasSessionToken) run(hooks.refreshAccount);
  bridge.runPageScript(host::settingsMirrorScript(settings));
  bridge.callPage("setLanguage", settings.language);
  if (settings.usageData == -1) bridge.callPage("askUsage", nlohmann::json::object());

  bool first = !state.booted;
  if (first) run(hooks.startHeroOffer);

  if (hooks.enterInstallMode && hooks.enterInstallMode(first)) {
    state.booted = true;
    if (first) run(hooks.sendBootEvent);
    run(hooks.fetchFeeds);
    return;
  }

  bridge.callPage("setStatus", {{"state", "checking"}});
  if (first) {
    state.booted = true;
    run(hooks.refreshShellIcon);
    run(hooks.startUpdateSession);
    run(hooks.sendBootEvent);
  } else if (hooks.patchEngineIdle && hooks.patchEngineIdle()) {
    run(hooks.resendPatchState);
  }
  run(hooks.fetchFeeds);
}

}  // namespace varnok::page
