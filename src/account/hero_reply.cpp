#include "account/hero_reply.h"

#include <algorithm>
#include <array>
#include <string>

#include "account/hero_records.h"
#include "account/hero_state.h"
#include "base/json_members.h"

namespace varnok::account {
namespace {

using nlohmann::json;

// Codes that say "not now": the reservation stays and a later sync tries again. "net" stands for
// an "ERR" without a code.
constexpr std::array<std::string_view, 6> kTransientCodes = {"net", "auth", "slow", "unavailable", "off", "cap"};

// The "OK" records, in order; a later record of a name overrides an earlier one. True when a
// "hold" record came.
bool applyRecords(const std::vector<HeroRecord>& records, core::Settings& s, json& result) {
  bool holdSeen = false;
  for (const HeroRecord& r : records) {
    const std::string& name = r[0];
    if (name == "hero" && r.size() >= 5) {
      result["on"] = r[1] == "1";
      result["days"] = leadingInt(r[2]);
      result["guestHours"] = leadingInt(r[3]);
      result["guests"] = r[4] == "1";
    } else if (name == "name" && r.size() >= 2) {
      result["name"] = r[1];
    } else if (name == "suggest" && r.size() >= 2) {
      result["suggest"] = leadingInt(r[1]);
    } else if (name == "claim" && r.size() >= 2) {
      s.heroClaim = r[1];
    } else if (name == "fresh") {
      s.heroOfferUntil = 0;
    } else if (name == "hold" && r.size() >= 7) {
      s.heroName = r[1];
      s.heroJob = leadingInt(r[2]);
      s.heroGender = leadingInt(r[3]);
      s.heroExpires = leadingInt64(r[4]);
      if (r[5] == "1") {
        // Bound to an account: the claim has done its work.
        s.heroOwner = r[6] == "-" ? std::string() : r[6];
        s.heroClaim.clear();
      } else {
        s.heroOwner.clear();
      }
      holdSeen = true;
    }
  }
  return holdSeen;
}

}  // namespace

std::optional<HeroReplyOutcome> applyHeroReply(const json& message, core::Settings& settings, bool signedIn,
                                               std::int64_t nowSeconds) {
  if (!message.is_object()) return std::nullopt;
  const std::string op = base::stringMember(message, "op");
  HeroReplyOutcome out;
  json& result = out.result;
  result = {{"op", op},
            {"seq", base::intMember(message, "seq", 0)},
            {"offer", heroOfferOpen(settings, nowSeconds)},
            {"signedIn", signedIn}};

  const std::vector<HeroRecord> records = heroRecords(base::stringMember(message, "body"));
  const std::string first = records.empty() ? std::string() : records[0][0];
  if (!base::boolMember(message, "net") || (first != "OK" && first != "ERR")) {
    result["ok"] = false;
    result["code"] = "net";
    return out;
  }

  if (first == "ERR") {
    const std::string code = records[0].size() >= 2 && !records[0][1].empty() ? records[0][1] : "net";
    result["ok"] = false;
    result["code"] = code;
    if (op == "bind" && std::find(kTransientCodes.begin(), kTransientCodes.end(), code) == kTransientCodes.end()) {
      forgetHero(settings);  // the claim was refused for good
      out.save = true;
    }
    return out;
  }

  result["ok"] = true;
  const bool keeps = op != "check" && op != "quiz";
  core::Settings scratch = settings;  // what a check or a quiz reply would have stored
  core::Settings& target = keeps ? settings : scratch;
  const bool holdSeen = applyRecords(records, target, result);
  if (op == "release") forgetHero(target);
  // A state that is off, or that holds nothing for this launcher, ends the reservation.
  if (op == "state" && (!base::boolMember(result, "on") || !holdSeen)) forgetHero(target);
  out.save = keeps;

  result["offer"] = heroOfferOpen(settings, nowSeconds);
  if (!settings.heroName.empty()) result["hold"] = heroHold(settings);
  out.sync = op == "reserve" && signedIn && !settings.heroClaim.empty();
  return out;
}

}  // namespace varnok::account
