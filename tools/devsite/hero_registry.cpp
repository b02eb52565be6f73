/*
 * Decides which hero names are free and keeps the holds on them, answering each operation with
 * text records. The public operations take the mutex, look at the forced error first, then at the
 * caller and the on switch where these matter. Private helpers take no lock, so they must be
 * called with the mutex held. Expired holds are dropped before names or holds are judged. An
 * operation that adds, binds or releases holds saves the file before it answers OK, and puts the
 * earlier list back when saving fails.
 */
#include "devsite/hero_registry.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "devsite/site_crypto.h"

namespace varnok::devsite {
namespace {

using nlohmann::json;

constexpr std::size_t kClaimBytes = 16;
constexpr std::int64_t kClasses = 4;  // 0 to 3
constexpr std::int64_t kGenders = 2;  // 0 and 1
const char* const kDefaultBanned[] = {"admin", "moderator", "gamemaster", "support", "varnok"};
// Suggested names by class; a digit is added while a name is not free.
const char* const kSuggestions[kClasses] = {"Brakka", "Tolvar", "Ysmira", "Elenwe"};

// Changes only A to Z, by adding 32 ('A' 65 becomes 'a' 97), so the result does not depend on the
// locale.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return text;
}

// Empty text passes, since all_of holds for an empty range. The quiz therefore accepts answers
// left out, and nameVerdict has to check the length itself.
bool asciiAlnum(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

// Empty records are skipped, so a caller can pass an empty string for an optional record without
// sending a blank line.
std::string reply(std::initializer_list<std::string> records) {
  std::string text;
  for (const std::string& record : records)
    if (!record.empty()) text += record + "\n";
  return text;
}

// A missing or non-array member gives an empty list. Empty items are dropped because an empty
// banned word would be found in every name.
std::vector<std::string> stringList(const json& doc, const char* name) {
  std::vector<std::string> list;
  auto it = doc.find(name);
  if (it == doc.end() || !it->is_array()) return list;
  for (const json& item : *it)
    if (item.is_string() && !item.get<std::string>().empty()) list.push_back(item.get<std::string>());
  return list;
}

}  // namespace

HeroRegistry::HeroRegistry(std::string filePath, Clock clock)
    : filePath_(std::move(filePath)), clock_(std::move(clock)), banned_(std::begin(kDefaultBanned), std::end(kDefaultBanned)) {}

bool HeroRegistry::load(std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returning here keeps the default banned words from the constructor.
  if (filePath_.empty() || !base::files::fileExists(filePath_)) return true;
  auto text = base::files::readFile(filePath_);
  if (!text) {
    error = "cannot read the heroes file " + filePath_;
    return false;
  }
  // With exceptions off, bad JSON comes back as a discarded value. The lists are replaced only
  // after the check below has passed.
  json doc = json::parse(*text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    error = "the heroes file " + filePath_ + " is not a JSON object";
    return false;
  }
  // Both lists are taken whole from the file: one without "banned" leaves no banned words, as the
  // defaults are not merged in.
  taken_ = stringList(doc, "taken");
  banned_ = stringList(doc, "banned");
  holds_.clear();
  if (auto it = doc.find("holds"); it != doc.end() && it->is_array()) {
    for (const json& item : *it) {
      if (!item.is_object()) continue;
      Hold hold;
      hold.name = item.value("name", std::string());
      hold.job = item.value("job", std::int64_t{0});
      hold.gender = item.value("gender", std::int64_t{0});
      // A hold without "expires" gets 0 and so goes at the next dropExpired.
      hold.expires = item.value("expires", std::int64_t{0});
      hold.owner = item.value("owner", std::string());
      hold.claimSha256 = item.value("claimSha256", std::string());
      if (!hold.name.empty()) holds_.push_back(std::move(hold));
    }
  }
  return true;
}

HeroConfig HeroRegistry::config() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_;
}

void HeroRegistry::setConfig(const HeroConfig& config) {
  std::lock_guard<std::mutex> lock(mutex_);
  config_ = config;
}

// Needs the mutex held by the caller. The settings in config_ are not written, so they last only
// as long as the process. Without a path it reports success, so a registry in memory never rolls
// back.
bool HeroRegistry::save() const {
  if (filePath_.empty()) return true;
  json holds = json::array();
  for (const Hold& hold : holds_)
    holds.push_back({{"name", hold.name}, {"job", hold.job}, {"gender", hold.gender}, {"expires", hold.expires},
                     {"owner", hold.owner}, {"claimSha256", hold.claimSha256}});
  json doc = {{"taken", taken_}, {"banned", banned_}, {"holds", holds}};
  return base::files::writeFileAtomic(filePath_, doc.dump(2) + "\n", 0600);
}

// A hold is already over in the second it names: with expires 1000 it goes when the clock reads
// 1000. The result tells the caller whether the file needs rewriting.
bool HeroRegistry::dropExpired() {
  std::int64_t now = clock_();
  auto before = holds_.size();
  std::erase_if(holds_, [now](const Hold& hold) { return hold.expires <= now; });
  return holds_.size() != before;
}

// With the default settings the fields after "hero" are 1, 14, 48 and 1.
std::string HeroRegistry::heroRecord() const {
  return "hero\t" + std::string(config_.on ? "1" : "0") + "\t" + std::to_string(config_.days) + "\t" +
         std::to_string(config_.guestHours) + "\t" + (config_.guests ? "1" : "0");
}

// A guest hold shows 0 and "-" in the last two fields, so the owner field is not left empty. The
// claim digest stays out of the record.
std::string HeroRegistry::holdRecord(const Hold& hold) {
  bool bound = !hold.owner.empty();
  return "hold\t" + hold.name + "\t" + std::to_string(hold.job) + "\t" + std::to_string(hold.gender) + "\t" +
         std::to_string(hold.expires) + "\t" + (bound ? "1" : "0") + "\t" + (bound ? hold.owner : "-");
}

std::string HeroRegistry::errorReply(const std::string& code) const { return reply({"ERR\t" + code}); }

// A bound hold answers only to its account and a guest hold only to its claim, never to both.
// Empty credentials match nothing. The claim is hashed first because the hold keeps just the
// digest, and the comparison takes constant time so that timing does not tell how much of it
// matched.
bool HeroRegistry::owns(const HeroCaller& caller, const Hold& hold) const {
  if (!hold.owner.empty()) return !caller.account.empty() && hold.owner == caller.account;
  return !caller.claim.empty() && constantTimeEquals(sha256Hex(caller.claim), hold.claimSha256);
}

int HeroRegistry::findHold(const HeroCaller& caller) const {
  // The launcher's own claim first: it names the hold the launcher keeps.
  for (std::size_t i = 0; i < holds_.size(); ++i)
    if (holds_[i].owner.empty() && owns(caller, holds_[i])) return static_cast<int>(i);
  // Guest holds were all tried above, so this pass can only find one bound to the caller's
  // account. The index is good only until holds_ changes.
  for (std::size_t i = 0; i < holds_.size(); ++i)
    if (owns(caller, holds_[i])) return static_cast<int>(i);
  return -1;
}

// The first rule that fails gives the verdict. Expired holds still count here, so callers run
// dropExpired first.
std::string HeroRegistry::nameVerdict(const HeroCaller& caller, const std::string& name) const {
  if (name.size() < 2 || name.size() > 12 || !asciiAlnum(name)) return "bad";
  // Names are compared in lower case and a banned word counts anywhere in them: "SuperAdmin"
  // becomes "superadmin", contains "admin" and is banned.
  std::string folded = lower(name);
  for (const std::string& word : banned_)
    if (folded.find(lower(word)) != std::string::npos) return "banned";
  for (const std::string& existing : taken_)
    if (lower(existing) == folded) return "taken";
  // The caller's own hold does not block the name, so a reservation can be repeated, for example
  // with another class.
  for (const Hold& hold : holds_)
    if (lower(hold.name) == folded && !owns(caller, hold)) return "held";
  return "free";
}

// Magic with support gives 2 + 1 = 3, "Elenwe"; magic with damage gives 2 whatever the range.
// Without magic, "far" or "support" gives 1, "Tolvar". Unknown words count like steel, near and
// damage and lead to 0, "Brakka".
std::string HeroRegistry::quiz(const HeroAnswers& answers) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!config_.forcedError.empty()) return errorReply(config_.forcedError);
  for (const std::string* answer : {&answers.play, &answers.range, &answers.role, &answers.power})
    if (!asciiAlnum(*answer)) return errorReply("bad");
  // Being switched off is no error here: the hero record says 0 and no suggestion follows.
  if (!config_.on) return reply({"OK", heroRecord()});
  // Steel or magic picks the pair of classes, damage or support the class within it; ranged
  // steel fighters lean to the second.
  std::int64_t job = (answers.power == "magic" ? 2 : 0) +
                     (answers.role == "support" || (answers.power != "magic" && answers.range == "far") ? 1 : 0);
  if (dropExpired()) save();
  std::string name = kSuggestions[job];
  HeroCaller nobody;
  // An empty caller owns nothing, so every hold on the name counts. The names tried are Brakka,
  // Brakka2, Brakka3 and so on; the limit ends the search at Brakka99, which is then suggested
  // whatever its verdict.
  for (int n = 2; nameVerdict(nobody, name) != "free" && n < 100; ++n) name = kSuggestions[job] + std::to_string(n);
  return reply({"OK", heroRecord(), "suggest\t" + std::to_string(job), "name\t" + name});
}

// Answers even while hero names are switched off, so a launcher can still learn of the hold it
// has.
std::string HeroRegistry::state(const HeroCaller& caller) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!config_.forcedError.empty()) return errorReply(config_.forcedError);
  if (caller.badToken) return errorReply("auth");
  // The result of the save is not needed: if the old file stays, its expired holds are dropped
  // again after the next load.
  if (dropExpired()) save();
  int index = findHold(caller);
  return reply({"OK", heroRecord(), config_.fresh ? "fresh" : std::string(),
                index >= 0 ? holdRecord(holds_[index]) : std::string()});
}

// A "free" verdict reserves nothing; reserve judges the name again under its own lock.
std::string HeroRegistry::check(const HeroCaller& caller, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!config_.forcedError.empty()) return errorReply(config_.forcedError);
  if (caller.badToken) return errorReply("auth");
  if (!config_.on) return errorReply("off");
  if (dropExpired()) save();
  // The verdict rides in the "name" record: "free" or why not.
  return reply({"OK", heroRecord(), "name\t" + nameVerdict(caller, name)});
}

std::string HeroRegistry::reserve(const HeroCaller& caller, const std::string& name, std::int64_t job,
                                  std::int64_t gender) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!config_.forcedError.empty()) return errorReply(config_.forcedError);
  if (caller.badToken) return errorReply("auth");
  if (!config_.on) return errorReply("off");
  if (caller.account.empty() && !config_.guests) return errorReply("guests");
  if (dropExpired()) save();
  std::string verdict = nameVerdict(caller, name);
  if (verdict != "free") return errorReply(verdict);
  // The -1 that integerOr gives for a value that is not an integer ends here too.
  if (job < 0 || job >= kClasses || gender < 0 || gender >= kGenders) return errorReply("bad");

  // Copied before the caller's old hold is erased, so that a failed save gives that hold back.
  std::vector<Hold> before = holds_;
  // One reservation per launcher and per account: a new one replaces the old.
  std::erase_if(holds_, [&](const Hold& hold) { return owns(caller, hold); });
  Hold hold;
  hold.name = name;
  hold.job = job;
  hold.gender = gender;
  std::string claim;
  if (!caller.account.empty()) {
    hold.owner = caller.account;
    // Widened to 64 bits before multiplying: the control surface allows 100000 days, and
    // 8,640,000,000 seconds would overflow an int. The default of 14 days adds 1,209,600.
    hold.expires = clock_() + std::int64_t{config_.days} * 86400;
  } else {
    claim = randomHex(kClaimBytes);
    if (claim.empty()) return errorReply("unavailable");
    hold.claimSha256 = sha256Hex(claim);
    hold.expires = clock_() + std::int64_t{config_.guestHours} * 3600;
  }
  holds_.push_back(hold);
  if (!save()) {
    holds_ = std::move(before);
    return errorReply("unavailable");
  }
  // Only a guest gets a claim record. This is the one time the claim leaves in plain form, as the
  // hold has just its digest.
  return reply({"OK", heroRecord(), "name\t" + name, claim.empty() ? std::string() : "claim\t" + claim,
                holdRecord(hold)});
}

// Turns the guest hold proved by the claim into one of the account, so the caller needs both a
// valid token and the claim.
std::string HeroRegistry::bind(const HeroCaller& caller) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!config_.forcedError.empty()) return errorReply(config_.forcedError);
  if (caller.badToken || caller.account.empty()) return errorReply("auth");
  if (!config_.on) return errorReply("off");
  if (dropExpired()) save();
  int index = -1;
  // findHold would not do here, since it can also return a hold that is already bound.
  for (std::size_t i = 0; i < holds_.size() && index < 0; ++i)
    if (holds_[i].owner.empty() && owns(caller, holds_[i])) index = static_cast<int>(i);
  if (index < 0) return errorReply("gone");  // unknown or expired claim: it will never bind
  // An account keeps one bound hold at most. The guest hold stays as it was and can still be
  // released with its claim.
  for (const Hold& hold : holds_)
    if (hold.owner == caller.account) return errorReply("cap");

  std::vector<Hold> before = holds_;
  Hold& hold = holds_[index];
  // From here owns goes by the account, and the old claim no longer opens the hold.
  hold.owner = caller.account;
  hold.claimSha256.clear();
  // The term starts anew from the moment of binding; what was left of the guest hours is not
  // added.
  hold.expires = clock_() + std::int64_t{config_.days} * 86400;
  Hold bound = hold;
  if (!save()) {
    holds_ = std::move(before);
    return errorReply("unavailable");
  }
  return reply({"OK", heroRecord(), holdRecord(bound)});
}

// Works while hero names are switched off, and answers OK when there was nothing to release. It
// drops the caller's bound hold as well as the guest hold of the claim.
std::string HeroRegistry::release(const HeroCaller& caller) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!config_.forcedError.empty()) return errorReply(config_.forcedError);
  if (caller.badToken) return errorReply("auth");
  // Copied before the expired holds go, so that after a failed save the memory again holds what it
  // held before the call.
  std::vector<Hold> before = holds_;
  bool changed = dropExpired();
  auto count = holds_.size();
  std::erase_if(holds_, [&](const Hold& hold) { return owns(caller, hold); });
  if ((changed || holds_.size() != count) && !save()) {
    holds_ = std::move(before);
    return errorReply("unavailable");
  }
  return reply({"OK", heroRecord()});
}

}  // namespace varnok::devsite
