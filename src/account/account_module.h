// The player's web account: sign-in from the page, the session token and the remembered one,
// the account panel and sign-out. The password goes to the login request and nowhere else; the
// token travels only in request bodies, is sealed in the settings and is never logged. The page's
// account panel gets only the members it reads, rebuilt from the site's reply. UI thread only,
// except the two requests, which run as background jobs and post their replies.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "account/sign_in.h"  // kAccountTimeoutMs
#include "base/workers.h"
#include "core/module_registry.h"
#include "core/settings_service.h"
#include "core/ui_events.h"
#include "host/page_calls.h"
#include "platform/event_loop.h"

namespace varnok::account {

struct AccountServices {
  core::ModuleRegistry& registry;
  core::SettingsService& settings;
  host::PageCalls& page;
  base::Workers& workers;
  platform::EventLoop& loop;
  std::string siteHost;  // may carry ":port"
  // The hero's sync after a sign-in (sign-out forgets a held hero itself).
  std::function<void()> heroSync{};
  // Sign-out: the embedded site pane is hidden and emptied.
  std::function<void()> closePane{};
  // Sign-out: the site's cookies leave the launcher's web data.
  std::function<void()> clearSiteCookies{};
  // Each request's whole deadline; tests shorten it.
  int requestTimeoutMs = kAccountTimeoutMs;
};

class AccountModule {
 public:
  explicit AccountModule(AccountServices services);
  AccountModule(const AccountModule&) = delete;
  AccountModule& operator=(const AccountModule&) = delete;

  // The token of this run's sign-in, else the remembered one; empty when signed out.
  std::string currentToken() const;
  // "setUser" with the stored account, or null.
  void pushUser();
  // Asks the site for the account panel when a token is held; false when none was asked.
  bool requestAccountRefresh();

  // The page's "login": nothing without a user name and a password. False when no request
  // was started.
  bool startSignIn(const nlohmann::json& payload);
  void signOut();
  void onSignInResult(const LoginResult& result);
  void onAccountReply(const core::events::AccountReply& reply);

 private:
  AccountServices services_;
  std::string sessionToken_;
};

}  // namespace varnok::account
