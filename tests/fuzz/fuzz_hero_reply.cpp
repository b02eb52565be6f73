// The hero API's replies (records of TAB-separated fields) as the hero module reads them on the
// UI thread: the page's "heroResult", and the reservation kept in the settings, as the next
// start reads it back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "account/hero_module.h"
#include "base/ini_file.h"
#include "base/utf8_text.h"
#include "base/workers.h"
#include "fakes/module_harness.h"
#include "fuzz_check.h"
#include "page_scripts.h"

namespace {

using varnok::core::Settings;

bool sameReservation(const Settings& a, const Settings& b) {
  return a.heroName == b.heroName && a.heroJob == b.heroJob && a.heroGender == b.heroGender &&
         a.heroExpires == b.heroExpires && a.heroOwner == b.heroOwner && a.heroClaim == b.heroClaim &&
         a.heroOfferUntil == b.heroOfferUntil;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The operation, switches (the request reached the server, signed in, a reservation held
  // before), then the reply's body.
  static constexpr const char* kOps[] = {"state", "quiz", "check", "reserve", "bind", "release"};
  varnok::fuzz::Input input(data, size);
  const std::string op = kOps[input.byte() % 6];
  const std::uint8_t switches = input.byte();
  const std::string body = input.rest();
  constexpr std::int64_t kNow = 1'800'000'000;

  varnok::test::ModuleHarness harness;
  if (switches & 4) {
    harness.settings.change([](Settings& s) {
      s.heroName = "Kestrel";
      s.heroJob = 2;
      s.heroGender = 1;
      s.heroExpires = kNow + 3600;
      s.heroClaim = "claim-1";
      s.heroOfferUntil = kNow + 600;
    });
  }
  const Settings before = harness.settings.get();
  varnok::base::Workers workers;
  workers.stopAll();  // a bind the reply asks for goes nowhere
  const bool signedIn = switches & 2;
  varnok::account::HeroModule hero({harness.registry, harness.settings, harness.page, workers, harness.loop,
                                    "127.0.0.1:1", [signedIn] { return signedIn ? "t0k" : ""; },
                                    [] { return kNow; }});

  varnok::core::events::HeroReply reply;
  reply.message = nlohmann::json{{"op", op}, {"seq", 7}, {"net", (switches & 1) != 0}, {"body", varnok::base::wellFormedUtf8(body)}};
  hero.onHeroReply(reply);

  const auto calls = varnok::fuzz::checkedPageCalls(harness.view.scripts);
  FUZZ_CHECK(calls.size() == 1 && calls[0].name == "heroResult");
  const nlohmann::json& result = calls[0].value;
  FUZZ_CHECK(result["op"] == op && result["seq"] == 7 && result["ok"].is_boolean());
  FUZZ_CHECK(result["signedIn"] == signedIn && result["offer"].is_boolean());
  if (result["ok"] == false) FUZZ_CHECK(result["code"].is_string() && !result["code"].get<std::string>().empty());

  const Settings& now = harness.settings.get();
  // A check or a quiz keeps nothing, and a reply that is not "OK" drops a reservation only when
  // a bind was refused.
  if (op == "check" || op == "quiz" || (result["ok"] == false && op != "bind")) FUZZ_CHECK(sameReservation(before, now));

  // What the settings hold is what the next start reads.
  varnok::core::SettingsService again(harness.secrets, harness.data.path(), harness.data.path(), "machine", 1000);
  again.load();
  const Settings& next = again.get();
  FUZZ_CHECK(next.heroName == varnok::base::IniFile::keptValue(now.heroName));
  FUZZ_CHECK(next.heroOwner == varnok::base::IniFile::keptValue(now.heroOwner));
  FUZZ_CHECK(next.heroClaim == now.heroClaim);
  FUZZ_CHECK(next.heroOfferUntil == now.heroOfferUntil);
  if (!next.heroName.empty())
    FUZZ_CHECK(next.heroJob == now.heroJob && next.heroGender == now.heroGender && next.heroExpires == now.heroExpires);
  return 0;
}
