#include "account/account_module.h"

#include <openssl/crypto.h>

#include <memory>

#include "account/account_panel.h"
#include "account/hero_state.h"
#include "account/sign_in.h"
#include "base/json_members.h"
#include "base/product.h"
#include "net/http_client.h"

namespace varnok::account {

using nlohmann::json;

namespace {

// What one sign-in request needs. The job owns the only copy of the password the launcher keeps,
// and wipes it (and the body that carried it) as soon as the request has been sent.
struct SignInJob {
  std::string username;
  std::string password;
  bool remember = false;
};

// The bytes are overwritten before clear(), which sets the size to zero and would leave nothing to
// cleanse. OPENSSL_cleanse is a write the compiler does not drop, unlike a plain memset on a
// buffer that is no longer read.
void wipe(std::string& secret) {
  OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
  secret.shrink_to_fit();
}

}  // namespace

AccountModule::AccountModule(AccountServices services) : services_(std::move(services)) {
  services_.registry.command("login", [this](const json& payload) { startSignIn(payload); });
  services_.registry.command("logout", [this](const json&) { signOut(); });
  services_.registry.on<LoginResult>([this](LoginResult& result) { onSignInResult(result); });
  services_.registry.on<core::events::AccountReply>(
      [this](core::events::AccountReply& reply) { onAccountReply(reply); });
}

std::string AccountModule::currentToken() const {
  return sessionToken_.empty() ? services_.settings.get().token : sessionToken_;
}

void AccountModule::pushUser() {
  const json user = storedUser(services_.settings.get(), sessionToken_);
  if (user.is_null())
    services_.page.callRaw("setUser", "null");
  else
    services_.page.call("setUser", user);
}

bool AccountModule::startSignIn(const json& payload) {
  auto job = std::make_shared<SignInJob>();
  job->username = base::stringMember(payload, "username");
  job->password = base::stringMember(payload, "password");
  job->remember = base::boolMember(payload, "remember");
  if (job->username.empty() || job->password.empty()) {
    wipe(job->password);
    return false;
  }
  const std::string host = services_.siteHost;
  const int timeoutMs = services_.requestTimeoutMs;
  platform::EventLoop* loop = &services_.loop;
  const bool started = services_.workers.start([job, host, timeoutMs, loop](const base::CancelToken& cancel) {
    std::string body = signInRequestBody(job->username, job->password, job->remember);
    SignInReply reply;
    reply.completed = net::HttpClient::postJson(host, base::product::kApiLogin, body, reply.body, reply.status,
                                                timeoutMs, cancel.flag());
    wipe(body);
    wipe(job->password);
    core::events::post(*loop, LoginResult{signInResult(reply, job->username, job->remember)});
  });
  if (!started) wipe(job->password);
  return started;
}

void AccountModule::onSignInResult(const LoginResult& event) {
  const SignInResult& result = event.result;
  if (!result.ok) {
    services_.page.call("loginFailed", result.message.empty() ? std::string(kFailedMessage) : result.message);
    return;
  }
  const json user = userOfResult(result);
  services_.page.call("setUser", user);
  sessionToken_ = result.token;
  const bool remember = result.remember;
  services_.settings.change([&](core::Settings& s) {
    s.user = remember ? user["name"].get<std::string>() : std::string();
    s.coins = remember ? user["coins"].get<std::int64_t>() : 0;
    s.avatar = remember ? base::stringMember(user, "avatarUrl") : std::string();
    s.token = remember ? sessionToken_ : std::string();
  });
  requestAccountRefresh();
  if (services_.heroSync) services_.heroSync();
}

void AccountModule::signOut() {
  services_.settings.change([](core::Settings& s) {
    s.user.clear();
    s.coins = 0;
    s.avatar.clear();
    s.token.clear();
  });
  sessionToken_.clear();
  if (!services_.settings.get().heroOwner.empty()) {
    services_.settings.change([](core::Settings& s) { forgetHero(s); });
    services_.page.call("heroForgot", json::object());
  }
  services_.page.callRaw("setAccountPanel", "null");
  services_.page.callRaw("closeEmbedded", "null");
  if (services_.closePane) services_.closePane();
  if (services_.clearSiteCookies) services_.clearSiteCookies();
}

bool AccountModule::requestAccountRefresh() {
  const std::string token = currentToken();
  if (token.empty()) return false;
  const std::string body = json{{"token", token}}.dump(-1, ' ', false, json::error_handler_t::replace);
  const std::string host = services_.siteHost;
  const int timeoutMs = services_.requestTimeoutMs;
  platform::EventLoop* loop = &services_.loop;
  return services_.workers.start([body, host, timeoutMs, loop, token](const base::CancelToken& cancel) {
    core::events::AccountReply reply;
    reply.token = token;
    unsigned status = 0;
    std::string text;
    // A request that did not complete posts nothing: the panel keeps what it shows.
    if (!net::HttpClient::postJson(host, base::product::kApiMe, body, text, status, timeoutMs, cancel.flag()))
      return;
    reply.status = static_cast<int>(status);
    if (status == 200) reply.account = base::parseDocument(text);
    core::events::post(*loop, std::move(reply));
  });
}

void AccountModule::onAccountReply(const core::events::AccountReply& reply) {
  // A reply for a token that is no longer the current one (signed out, or signed in anew since
  // the request left) speaks of a session that has ended.
  if (reply.token != currentToken()) return;
  if (reply.status == 401) {
    sessionToken_.clear();
    services_.settings.change([](core::Settings& s) { s.token.clear(); });
    services_.page.callRaw("setAccountPanel", "null");
    return;
  }
  if (reply.status != 200) return;
  const json& account = reply.account;
  if (!account.is_object()) return;
  // The balance belongs to the stored account: a sign-in for this run only stores nothing, and
  // its user stays on the page rather than being replaced by the stored null.
  if (!services_.settings.get().user.empty() && account.contains("coins") && account["coins"].is_number()) {
    const std::int64_t coins = base::intMember(account, "coins");
    services_.settings.change([&](core::Settings& s) { s.coins = coins; });
    pushUser();
  }
  services_.page.call("setAccountPanel", accountPanel(account));
}

}  // namespace varnok::account
