// "settings.ini" as the launcher loads and saves it (a file the player may edit by hand): read
// into the record, saved, read again. A save keeps every key it does not own, the record reads
// back as it was saved, and the values it seals (the session token) open again as they were.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/files.h"
#include "base/ini_file.h"
#include "core/settings_service.h"
#include "fakes/fake_secret_store.h"
#include "fuzz_check.h"
#include "settings_compare.h"
#include "support/temp_dir.h"

using varnok::core::Settings;
using varnok::core::SettingsService;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A token for this run to remember (sealed into the file), then the file as found.
  varnok::fuzz::Input input(data, size);
  const std::string token = input.field();
  const std::string text = input.rest();

  varnok::test::TempDir folder;
  varnok::test::FakeSecretStore secrets;
  const std::string dataDir = folder.path() + "/data";
  const std::string exeDir = folder.path() + "/launcher";
  FUZZ_CHECK(varnok::base::files::writeFileAtomic(dataDir + "/settings.ini", text, 0600));
  auto service = [&] { return SettingsService(secrets, dataDir, exeDir, "machine", 1000); };

  SettingsService first = service();
  first.load();
  const Settings found = first.get();
  FUZZ_CHECK(first.change([&](Settings& s) { s.token = token; }));
  Settings saved = found;
  saved.token = token;

  SettingsService second = service();
  second.load();
  varnok::fuzz::checkSameSettings(saved, second.get());
  FUZZ_CHECK(second.change({}));
  SettingsService third = service();
  third.load();
  varnok::fuzz::checkSameSettings(second.get(), third.get());

  // Keys the record does not own stay as the player wrote them.
  const auto before = varnok::base::IniFile::parse(text);
  const auto after = varnok::base::IniFile::load(dataDir + "/settings.ini");
  for (const char* section : {"launcher", "wine", "other"})
    for (const char* key : {"shellIcon_1", "command", "extra"})
      FUZZ_CHECK(before.get(section, key) == after.get(section, key));
  return 0;
}
