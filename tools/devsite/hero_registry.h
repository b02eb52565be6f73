// Hero names of the stand-in game server: the quiz, name checks and reservations held for a
// guest (proved by a claim code) or bound to an account, with their expiry. Replies are the
// hero API's text records: one per line, fields separated by TAB, the first "OK" or "ERR".
//
// The names live in a JSON file, rewritten atomically after every change:
//   {"taken": [names of existing characters], "banned": [words no name may contain],
//    "holds": [{"name", "job", "gender", "expires", "owner", "claimSha256"}]}
// Only the SHA-256 of a claim is kept; the claim itself is returned once, by "reserve".
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace varnok::devsite {

struct HeroConfig {
  bool on = true;
  int days = 14;        // how long a reservation bound to an account is held
  int guestHours = 48;  // how long a guest reservation is held
  bool guests = true;   // reservations without an account are allowed
  std::string forcedError;  // when set, every operation answers "ERR" with this code
  bool fresh = false;       // "state" replies carry "fresh": the launcher opens its offer window anew
};

// Who asks: the account of a valid token (empty when none was sent), whether a token was sent
// that is not valid, and the claim the launcher holds (may be empty).
struct HeroCaller {
  std::string account;
  bool badToken = false;
  std::string claim;
};

struct HeroAnswers {
  std::string play, range, role, power;
};

class HeroRegistry {
 public:
  using Clock = std::function<std::int64_t()>;  // seconds since 1970

  // filePath empty: kept in memory only.
  HeroRegistry(std::string filePath, Clock clock);

  // Reads the file when it exists (a missing file starts with the default banned words). False
  // with a reason when it cannot be read or is not such a document; nothing is overwritten then.
  bool load(std::string& error);

  HeroConfig config() const;
  void setConfig(const HeroConfig& config);

  std::string quiz(const HeroAnswers& answers);
  std::string state(const HeroCaller& caller);
  std::string check(const HeroCaller& caller, const std::string& name);
  std::string reserve(const HeroCaller& caller, const std::string& name, std::int64_t job, std::int64_t gender);
  std::string bind(const HeroCaller& caller);
  std::string release(const HeroCaller& caller);

 private:
  struct Hold {
    std::string name;
    std::int64_t job = 0;
    std::int64_t gender = 0;
    std::int64_t expires = 0;
    std::string owner;        // account; empty for a guest hold
    std::string claimSha256;  // guest holds only
  };

  std::string heroRecord() const;
  static std::string holdRecord(const Hold& hold);
  bool owns(const HeroCaller& caller, const Hold& hold) const;
  // "free", "bad" (not 2 to 12 ASCII letters or digits), "banned" (holds a banned word), "taken"
  // (an existing character) or "held" (reserved by someone else); case-insensitive.
  std::string nameVerdict(const HeroCaller& caller, const std::string& name) const;
  int findHold(const HeroCaller& caller) const;  // index, or -1
  bool dropExpired();
  bool save() const;
  std::string errorReply(const std::string& code) const;

  std::string filePath_;
  Clock clock_;
  mutable std::mutex mutex_;
  HeroConfig config_;
  std::vector<std::string> taken_;
  std::vector<std::string> banned_;
  std::vector<Hold> holds_;
};

}  // namespace varnok::devsite
