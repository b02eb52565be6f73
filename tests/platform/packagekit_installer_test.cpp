// The web engine's install through PackageKit, against a stand-in PackageKit daemon on a private
// bus standing in for the system bus: which of its Status values count as installing.
#include "platform/linux/packagekit_installer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "main_context_pump.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace varnok::platform::linux_layer {
namespace {

// PkStatusEnum as PackageKit puts it on the bus.
enum Status { kDownload = 8, kInstall = 9, kSigCheck = 14, kTestCommit = 15, kCommit = 16, kRequest = 17 };

// The child's run: the install goes through `statuses`; 0 when the progress reported installing
// exactly as `installing` says, one entry for each status.
int statusRun(const std::vector<int>& statuses, const std::vector<bool>& installing) {
  test::Child bus({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"});
  std::optional<std::string> address = bus.line();
  if (!address) return 2;
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address->c_str(), 1);
  test::TempDir dir;
  std::string mode = "statuses:";
  for (size_t i = 0; i < statuses.size(); ++i) mode += (i ? "," : "") + std::to_string(statuses[i]);
  const std::string log = dir.at("packagekit.log");
  test::Child packageKit({"/usr/bin/python3", VARNOK_SOURCE_DIR "/tests/platform/dbus/fake_packagekit.py", mode, log});
  if (!test::pumpUntil([&] { return base::files::readFile(log).value_or("").find("ready") != std::string::npos; }))
    return 3;

  PackageKitInstaller installer({"libwebkit2gtk-4.1-0"}, "de_DE.UTF-8");
  std::vector<bool> seen;
  std::optional<bool> installed;
  installer.start([&](const EngineInstaller::Progress& p) { seen.push_back(p.installing); },
                  [&](bool ok) { installed = ok; });
  test::pumpUntil([&] { return installed.has_value(); }, std::chrono::seconds(30));
  if (!installed || !*installed) return 4;
  // The first report comes as the install starts, before any status.
  if (!seen.empty()) seen.erase(seen.begin());
  if (seen == installing) return 0;
  for (bool b : seen) std::fprintf(stderr, "%d ", b ? 1 : 0);
  std::fprintf(stderr, "\n");
  return 1;
}

TEST(PackageKitInstaller, OnlyTheStatusesOfInstallingTheDownloadCountAsInstalling) {
  if (::access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "no dbus-daemon";
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a system bus of its own for each run
  const struct {
    const char* what;
    std::vector<int> statuses;
    std::vector<bool> installing;
  } cases[] = {
      {"a request while downloading", {kDownload, kRequest, kDownload}, {false, false, false}},
      {"test commit", {kDownload, kTestCommit}, {false, true}},
      {"commit", {kDownload, kCommit}, {false, true}},
      {"signature check, then install", {kDownload, kSigCheck, kInstall}, {false, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(std::exit(statusRun(c.statuses, c.installing)), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace varnok::platform::linux_layer
