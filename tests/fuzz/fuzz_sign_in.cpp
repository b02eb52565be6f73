// The sign-in reply of the launcher API: what the sign-in job makes of the status and body, then
// the account module's reading of that result on the UI thread (the page's user or its failure,
// the remembered account in the settings).
#include <cstddef>
#include <cstdint>
#include <string>

#include "account/sign_in.h"
#include "account_harness.h"
#include "base/ini_file.h"
#include "base/json_members.h"
#include "fuzz_check.h"
#include "page_scripts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The status (or no reply at all), whether to remember the account, the name the player
  // typed, then the body.
  static constexpr unsigned kStatuses[] = {200, 401, 422, 500, 0, 403, 200, 302};
  varnok::fuzz::Input input(data, size);
  const unsigned status = kStatuses[input.byte() % 8];
  const bool remember = input.byte() & 1;
  const std::string typed = input.field();
  varnok::account::SignInReply reply{status != 0, status, input.rest()};

  const varnok::account::SignInResult result = varnok::account::signInResult(reply, typed, remember);
  FUZZ_CHECK(result.remember == remember);

  varnok::fuzz::AccountHarness harness;
  varnok::account::LoginResult event{result};
  harness.account->onSignInResult(event);

  const auto calls = varnok::fuzz::checkedPageCalls(harness.view.scripts);
  FUZZ_CHECK(!calls.empty());
  const varnok::core::Settings& now = harness.settings.get();
  const varnok::core::Settings next = harness.reloaded();
  if (calls[0].name == "loginFailed") {
    FUZZ_CHECK(calls.size() == 1 && calls[0].value.is_string() && !calls[0].value.get<std::string>().empty());
    FUZZ_CHECK(now.user.empty() && now.token.empty() && harness.account->currentToken().empty());
    return 0;
  }
  FUZZ_CHECK(calls[0].name == "setUser" && result.ok && reply.status == 200);
  const nlohmann::json& user = calls[0].value;
  FUZZ_CHECK(user["name"].is_string() && user["coins"].is_number_integer());
  FUZZ_CHECK(user["coins"] >= INT32_MIN && user["coins"] <= INT32_MAX);
  FUZZ_CHECK(harness.account->currentToken() == result.token);
  // A remembered account is in the file as the next start reads it; a forgotten one is not.
  if (remember) {
    FUZZ_CHECK(next.user == varnok::base::IniFile::keptValue(now.user));
    FUZZ_CHECK(next.token == now.token);
    FUZZ_CHECK(next.coins == now.coins);
  } else {
    FUZZ_CHECK(next.user.empty() && next.token.empty() && next.coins == 0);
  }
  return 0;
}
