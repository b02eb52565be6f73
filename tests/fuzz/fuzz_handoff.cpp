// The hand-off reply of the launcher API ("/api/launcher/handoff") and the session address made
// from its nonce, then the pane module opening that address in the site pane or the browser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/workers.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_site_pane.h"
#include "fakes/module_harness.h"
#include "fuzz_check.h"
#include "page/pane_module.h"
#include "page/session_address.h"
#include "page_scripts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The status (or no reply), whether the page opens in the browser, the page key the page asked
  // for, then the body.
  static constexpr unsigned kStatuses[] = {200, 200, 200, 404, 500, 0};
  varnok::fuzz::Input input(data, size);
  const unsigned status = kStatuses[input.byte() % 6];
  const bool external = input.byte() & 1;
  std::string pageKey = input.field();
  const std::string reply = input.rest();
  // The pane module asks only for keys that are address words.
  if (!varnok::page::isAddressWord(pageKey)) pageKey = "events";
  const std::string host = "varnok.example:8443";

  const varnok::page::HandoffOutcome outcome =
      varnok::page::readHandoffReply(status != 0, status, reply, host, pageKey, external);
  FUZZ_CHECK(outcome.open.has_value() == outcome.toast.empty());
  if (!outcome.open) return 0;

  // "https://" + host + "/launcher/session/" + nonce + "?to=" + key (+ "&ext=1"), the nonce an
  // address word: nothing in it can change where the address leads.
  const varnok::core::events::OpenEmbedded& message = *outcome.open;
  const std::string url = message.url;
  const std::string start = "https://" + host + "/launcher/session/";
  const std::string end = "?to=" + pageKey + (external ? "&ext=1" : "");
  FUZZ_CHECK(url.rfind(start, 0) == 0 && url.size() > start.size() + end.size());
  FUZZ_CHECK(url.compare(url.size() - end.size(), end.size(), end) == 0);
  FUZZ_CHECK(varnok::page::isAddressWord(url.substr(start.size(), url.size() - start.size() - end.size())));
  FUZZ_CHECK(message.page == pageKey && message.external == external);

  varnok::test::ModuleHarness harness;
  varnok::base::Workers workers;
  workers.stopAll();
  varnok::test::FakeDesktop desktop;
  varnok::test::FakeSitePane pane;
  varnok::page::PaneModule module({harness.registry, harness.settings, harness.page, workers, harness.loop, host,
                                   &desktop, &pane, [] { return std::string("t0k"); }, [] { return true; }});
  FUZZ_CHECK(varnok::core::events::post(harness.loop, *outcome.open));
  harness.loop.pump();
  varnok::fuzz::checkedPageCalls(harness.view.scripts);
  if (external)
    FUZZ_CHECK(desktop.openedUris.size() == 1 && desktop.openedUris[0] == url && pane.navigated.empty());
  else
    FUZZ_CHECK(pane.navigated.size() == 1 && pane.navigated[0] == url && desktop.openedUris.empty());
  return 0;
}
