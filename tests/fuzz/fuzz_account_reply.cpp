// The account reply of the launcher API ("/api/launcher/me") as the account module reads it on
// the UI thread: the panel the page shows, the balance of a remembered account, and the token
// that a refusal forgets.
#include <cstddef>
#include <cstdint>
#include <string>

#include "account_harness.h"
#include "base/json_members.h"
#include "fuzz_check.h"
#include "page_scripts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The status, whether an account is remembered (else this run's sign-in only) and whether the
  // reply answers a request made with an older token, then the body.
  static constexpr int kStatuses[] = {200, 401, 500, 200};
  varnok::fuzz::Input input(data, size);
  const int status = kStatuses[input.byte() % 4];
  const std::uint8_t switches = input.byte();
  const bool remembered = switches & 1;
  const bool late = switches & 2;
  varnok::core::events::AccountReply reply;
  reply.status = status;
  reply.token = late ? "old" : "t0k";
  reply.account = varnok::base::parseDocument(input.rest());

  varnok::fuzz::AccountHarness harness;
  varnok::account::LoginResult signedIn;
  signedIn.result.ok = true;
  signedIn.result.remember = remembered;
  signedIn.result.name = "Mira";
  signedIn.result.coins = 12;
  signedIn.result.token = "t0k";
  harness.account->onSignInResult(signedIn);
  harness.view.scripts.clear();

  harness.account->onAccountReply(reply);
  const auto calls = varnok::fuzz::checkedPageCalls(harness.view.scripts);
  const varnok::core::Settings next = harness.reloaded();
  if (late) {
    // A reply for a token that is no longer the current one changes nothing.
    FUZZ_CHECK(calls.empty() && harness.account->currentToken() == "t0k");
    return 0;
  }
  if (status == 401) {
    FUZZ_CHECK(harness.account->currentToken().empty() && next.token.empty());
    return 0;
  }
  FUZZ_CHECK(harness.account->currentToken() == "t0k");
  const nlohmann::json& account = reply.account;
  if (status != 200 || !account.is_object()) {
    FUZZ_CHECK(calls.empty());
    return 0;
  }
  // The panel gets what it shows of a reply that is one whole document within the depth limit;
  // a remembered account's balance follows the reply.
  FUZZ_CHECK(!calls.empty() && calls.back().name == "setAccountPanel" && calls.back().value.is_object());
  const bool coins = account.contains("coins") && account["coins"].is_number();
  const std::int64_t expected = remembered && coins ? varnok::base::intMember(account, "coins") : remembered ? 12 : 0;
  FUZZ_CHECK(harness.settings.get().coins == expected && next.coins == expected);
  return 0;
}
