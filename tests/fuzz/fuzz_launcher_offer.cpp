// The launcher offer of the signed version document (its build, checksum and size, read as the
// patch session reads them; the target calls the parser directly) taken up by the self-update
// module on fakes: an offer of this build or an older one patches the game instead, a newer one
// shows the splash and runs the update, whose download fails here at once (the site is a closed
// port), and the launcher carries on with its own files untouched.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>

#include "base/files.h"
#include "base/product.h"
#include "base/workers.h"
#include "core/module_registry.h"
#include "core/switchboard.h"
#include "fakes/fake_event_loop.h"
#include "fakes/fake_processes.h"
#include "fakes/fake_splash.h"
#include "fuzz_check.h"
#include "host/page_contract.h"
#include "patcher/version_document.h"
#include "selfupdate/launcher_files.h"
#include "selfupdate/selfupdate_module.h"
#include "selfupdate/splash_state.h"
#include "selfupdate/update_job.h"
#include "support/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  varnok::patcher::VersionInfo info;
  std::string error;
  if (!varnok::patcher::readVersionInfo(text, info, error)) return 0;
  const varnok::patcher::LauncherOffer offer{info.launcherVersion, info.launcherChecksum, info.launcherSize,
                                             varnok::base::product::patchRoot()};

  // The address names the offered build and nothing the document could add.
  const std::string address = varnok::selfupdate::launcherAddress(offer, "unused");
  FUZZ_CHECK(address == offer.root + "/latest_kaldor.exe?v=" + std::to_string(offer.version));
  // An offer is taken only above the running build: its version reads "M.m.p" of that build.
  if (offer.version > 0) {
    const std::string shown = varnok::selfupdate::versionText(offer.version);
    unsigned major = 0, minor = 0, patch = 0;
    char end = 0;
    FUZZ_CHECK(std::sscanf(shown.c_str(), "%u.%u.%u%c", &major, &minor, &patch, &end) == 3 && minor < 10 &&
               patch < 10 && static_cast<std::int64_t>(major) * 100 + minor * 10 + patch == offer.version);
  }

  varnok::test::TempDir folder;
  const std::string exe = folder.write("VarnokAutopatcher.exe", "the running launcher");
  varnok::test::FakeEventLoop loop;
  varnok::core::Switchboard switchboard;
  varnok::core::CommandTable commands;
  varnok::core::ModuleRegistry registry(commands, switchboard, loop, varnok::host::pageCommands());
  loop.setMessageHandler([&switchboard](varnok::platform::Message& m) { switchboard.deliver(m); });
  varnok::base::Workers workers;
  varnok::core::LauncherFlags flags;
  varnok::test::FakeSplash splash;
  varnok::test::FakeProcesses processes;
  int patchedWithout = 0, hidden = 0, restored = 0, exits = 0;
  varnok::core::PatchControl patch;
  patch.launcherOffer = [&offer] { return offer; };
  patch.patchWithoutLauncher = [&patchedWithout] { ++patchedWithout; };
  varnok::selfupdate::SelfUpdateServices services{registry, loop, workers, flags, patch, &splash, processes,
                                                  exe, folder.path()};
  services.exitNow = [&exits](int) { ++exits; };
  services.hideMainWindow = [&hidden] { ++hidden; };
  services.showMainWindow = [&restored] { ++restored; };
  services.failureWait = [](int, const varnok::base::CancelToken&) {};
  varnok::selfupdate::SelfUpdateModule module(std::move(services));

  FUZZ_CHECK(varnok::core::events::post(loop, varnok::core::events::SelfUpdateOffered{}));
  loop.pump();
  if (offer.version <= varnok::base::product::kLauncherBuild) {
    // Only ever forward.
    FUZZ_CHECK(patchedWithout == 1 && splash.shows == 0 && hidden == 0 && !flags.selfUpdating);
    return 0;
  }
  // The update's failure may come back within the same delivery of events, or later.
  FUZZ_CHECK(loop.pumpUntil([&] { return restored == 1; }, std::chrono::seconds(15)));
  FUZZ_CHECK(splash.shows == 1 && splash.closes == 1 && hidden == 1 && !flags.selfUpdating);
  FUZZ_CHECK(patchedWithout == 1 && exits == 0 && processes.starts.empty());
  const varnok::platform::SplashFrame frame = splash.frame();
  FUZZ_CHECK(frame.fraction >= 0 && frame.fraction <= 1 && frame.detail == "Step: download");
  FUZZ_CHECK(varnok::base::files::readFile(exe) == "the running launcher");
  FUZZ_CHECK(!varnok::base::files::fileExists(folder.path() + varnok::selfupdate::kDownloadFile));
  return 0;
}
