#include "account/hero_module.h"

#include <utility>

#include "account/hero_reply.h"
#include "account/hero_request.h"
#include "account/hero_state.h"
#include "base/files.h"
#include "base/product.h"
#include "base/utf8_text.h"
#include "net/http_client.h"

namespace varnok::account {
namespace {

using nlohmann::json;

// Fills in the clock once, so the methods can call nowSeconds without testing it; nowMs() is
// divided by 1000 to give whole seconds.
HeroServices withSystemClock(HeroServices services) {
  if (!services.nowSeconds) services.nowSeconds = [] { return base::files::nowMs() / 1000; };
  return services;
}

// Copies the reservation and the offer end, the part of the record a hero reply changes.
void takeHero(core::Settings& to, const core::Settings& from) {
  to.heroName = from.heroName;
  to.heroJob = from.heroJob;
  to.heroGender = from.heroGender;
  to.heroExpires = from.heroExpires;
  to.heroOwner = from.heroOwner;
  to.heroClaim = from.heroClaim;
  to.heroOfferUntil = from.heroOfferUntil;
}

}  // namespace

HeroModule::HeroModule(HeroServices services) : services_(withSystemClock(std::move(services))) {
  services_.registry.command("hero", [this](const json& payload) { heroRequest(payload); });
  services_.registry.on<core::events::HeroReply>(
      [this](core::events::HeroReply& reply) { onHeroReply(reply); });
}

std::string HeroModule::token() const { return services_.currentToken ? services_.currentToken() : std::string(); }

bool HeroModule::heroRequest(const json& payload) {
  std::optional<HeroRequest> request = heroRequestOf(payload, token(), services_.settings.get().heroClaim);
  if (!request) return false;
  const std::string host = services_.siteHost;
  platform::EventLoop* loop = &services_.loop;
  return services_.workers.start([request = std::move(*request), host, loop](const base::CancelToken& cancel) {
    std::string body;
    bool net = false;
    if (request.post) {
      unsigned status = 0;
      net = net::HttpClient::postJson(host, request.path, request.body, body, status, request.timeoutMs,
                                      cancel.flag()) &&
            status == 200;
    } else {
      net = net::HttpClient::getJson(host, request.path, body, request.timeoutMs, cancel.flag());
    }
    if (!net) body.clear();
    core::events::HeroReply reply;
    reply.message = request.context;
    reply.message["net"] = net;
    reply.message["body"] = base::wellFormedUtf8(body);
    core::events::post(*loop, std::move(reply));
  });
}

void HeroModule::onHeroReply(const core::events::HeroReply& reply) {
  core::Settings hero = services_.settings.get();
  std::optional<HeroReplyOutcome> outcome = applyHeroReply(reply.message, hero, !token().empty(), services_.nowSeconds());
  if (!outcome) return;
  if (outcome->save) services_.settings.change([&](core::Settings& s) { takeHero(s, hero); });
  services_.page.call("heroResult", outcome->result);
  if (outcome->sync) heroSync();
}

void HeroModule::heroSync() {
  const core::Settings& s = services_.settings.get();
  if (!heroOfferOpen(s, services_.nowSeconds()) && s.heroName.empty()) return;
  const bool bind = !token().empty() && !s.heroClaim.empty();
  heroRequest({{"op", bind ? "bind" : "state"}, {"seq", 0}});
}

void HeroModule::forgetHero() {
  services_.settings.change([](core::Settings& s) { account::forgetHero(s); });
}

void HeroModule::startHeroOffer() {
  const std::int64_t now = services_.nowSeconds();
  const core::Settings& s = services_.settings.get();
  if (s.heroOfferUntil == 0 && !base::files::fileExists(s.gamePath + "/" + base::product::kClientExe))
    services_.settings.change([now](core::Settings& edit) { edit.heroOfferUntil = now + kHeroOfferSeconds; });
  if (!s.heroName.empty() && now >= s.heroExpires) forgetHero();
  heroSync();
}

}  // namespace varnok::account
