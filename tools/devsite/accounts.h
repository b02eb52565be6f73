// The demo accounts the stand-in site signs in: a JSON file of
// [{"username", "password" (a hash from hashPassword), "name", "coins", "avatar", "characters",
//   "weekly", "vote"}], read once at start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace varnok::devsite {

struct Account {
  std::string username;
  std::string passwordHash;
  std::string name;
  std::int64_t coins = 0;
  std::string avatar;
  nlohmann::json characters = nlohmann::json::array();
  nlohmann::json weekly = nlohmann::json::object();
  nlohmann::json vote = nlohmann::json::object();
};

class AccountBook {
 public:
  // False with a reason when the text is not such a list, a username is missing or repeated, or a
  // password is not a hash (plain passwords are refused).
  bool load(const std::string& jsonText, std::string& error);

  // The account whose username and password match, else nullptr. An unknown name costs about as
  // long as a wrong password.
  const Account* signIn(const std::string& username, const std::string& password) const;
  const Account* find(const std::string& username) const;

  // What "/api/launcher/me" answers: "name", "coins", "avatarUrl", "characters", "weekly", "vote".
  static nlohmann::json accountObject(const Account& account);

 private:
  std::vector<Account> accounts_;
};

}  // namespace varnok::devsite
