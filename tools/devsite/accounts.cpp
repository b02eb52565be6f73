/*
 * Reads the account list from JSON text into memory and answers lookups and sign-ins from it. load
 * checks every entry before it replaces the stored list, find compares usernames exactly, and
 * signIn uses find and then checks the password against the stored hash. Both lookups return
 * pointers into accounts_, so a later successful load leaves earlier ones dangling.
 */
#include "devsite/accounts.h"

#include <set>

#include "devsite/site_crypto.h"

namespace varnok::devsite {
namespace {

using nlohmann::json;

// A missing member and one of another type both give an empty string. load refuses that for the
// username and password, replaces it for the name and accepts it for the avatar.
std::string stringMember(const json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

bool AccountBook::load(const std::string& jsonText, std::string& error) {
  // With exceptions turned off, a syntax error yields a discarded value, which the next line
  // tests.
  json doc = json::parse(jsonText, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) {
    error = "the accounts file is not a JSON array";
    return false;
  }
  // Filled on the side, so an error in a later entry leaves the accounts already in use as they
  // were.
  std::vector<Account> loaded;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const json& item = doc[i];
    std::string where = "account #" + std::to_string(i + 1);
    if (!item.is_object()) {
      error = where + " is not an object";
      return false;
    }
    Account account;
    account.username = stringMember(item, "username");
    account.passwordHash = stringMember(item, "password");
    if (account.username.empty() || !seen.insert(account.username).second) {
      error = where + " has no username or repeats one";
      return false;
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (account.passwordHash.rfind("pbkdf2-sha256$", 0) != 0) {
      error = where + " (" + account.username +
              "): \"password\" must be a hash from `varnok-devsite hash-password`, not the password";
      return false;
    }
    account.name = stringMember(item, "name");
    if (account.name.empty()) account.name = account.username;
    // Optional members of the wrong type are skipped without an error: coins of 12.5 stay at 0.
    if (auto it = item.find("coins"); it != item.end() && it->is_number_integer()) account.coins = it->get<std::int64_t>();
    account.avatar = stringMember(item, "avatar");
    if (auto it = item.find("characters"); it != item.end() && it->is_array()) account.characters = *it;
    if (auto it = item.find("weekly"); it != item.end() && it->is_object()) account.weekly = *it;
    if (auto it = item.find("vote"); it != item.end() && it->is_object()) account.vote = *it;
    loaded.push_back(std::move(account));
  }
  accounts_ = std::move(loaded);
  return true;
}

const Account* AccountBook::find(const std::string& username) const {
  for (const Account& account : accounts_)
    if (account.username == username) return &account;
  return nullptr;
}

const Account* AccountBook::signIn(const std::string& username, const std::string& password) const {
  const Account* account = find(username);
  if (!account) {
    // The same work as for a known name, so that timing does not tell which names exist.
    if (!accounts_.empty()) verifyPassword(password, accounts_.front().passwordHash);
    return nullptr;
  }
  return verifyPassword(password, account->passwordHash) ? account : nullptr;
}

json AccountBook::accountObject(const Account& account) {
  return json{{"name", account.name},         {"coins", account.coins},   {"avatarUrl", account.avatar},
              {"characters", account.characters}, {"weekly", account.weekly}, {"vote", account.vote}};
}

}  // namespace varnok::devsite
