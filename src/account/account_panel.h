// The account panel's value for the page, rebuilt from the site's "/api/launcher/me" reply: only
// the members the panel reads, each of the type it reads, and no more characters than it shows.
// Nothing else of the reply reaches the page.
#pragma once

#include <cstddef>

#include <nlohmann/json.hpp>

namespace varnok::account {

// Characters the panel lists.
inline constexpr std::size_t kPanelCharacters = 3;

// From an account object: "name" (string), "coins" (number), "characters" (the first three
// objects, each with "name" string and "level" number), "weekly" ("done", "total" numbers),
// "vote" ("ready" bool, "done", "total" numbers) and the older "voteReady" (bool), each only when
// present with that type.
nlohmann::json accountPanel(const nlohmann::json& account);

}  // namespace varnok::account
