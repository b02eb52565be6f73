// The install records in the launcher's data folder (read by every start from an install and by
// the uninstaller, and open to anyone who edits them): a record found for the folder and one of
// another install, then the registration of the folder. A record is written whole with every
// value reading back exactly as given (the uninstaller removes what it names), keeps what it
// does not set, or is not written at all.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/ini_file.h"
#include "fuzz_check.h"
#include "install/install_key.h"
#include "install/install_records.h"
#include "support/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Switches (a record of this folder exists, another install's exists), the folder (empty:
  // one in the temporary home), the other install's record, then this folder's record.
  varnok::fuzz::Input input(data, size);
  const std::uint8_t switches = input.byte();
  std::string folder = input.field();
  const std::string other = input.field();
  const std::string found = input.rest();

  varnok::test::TempDir root;
  const std::string dataDir = root.path() + "/data";
  const std::string launcher = root.write("Games/Varnok/VarnokAutopatcher.exe", "launcher");
  if (folder.empty()) folder = root.path() + "/Games/Varnok";
  const std::string location = varnok::install::normalizeInstallFolder(folder);
  const std::string file = varnok::install::installRecordFile(dataDir, location);
  const std::string otherFile = dataDir + "/installs/Varnok_00000000.ini";
  if (switches & 1) FUZZ_CHECK(varnok::base::files::writeFileAtomic(file, found, 0600));
  if ((switches & 2) && otherFile != file) FUZZ_CHECK(varnok::base::files::writeFileAtomic(otherFile, other, 0600));
  const std::optional<std::string> before = varnok::base::files::readFile(file);

  const bool registered = varnok::install::registerUninstall(dataDir, folder, launcher);
  const std::optional<std::string> after = varnok::base::files::readFile(file);
  if (!registered) {
    // Nothing written: what was there is there still.
    FUZZ_CHECK(after == before);
    return 0;
  }
  FUZZ_CHECK(after.has_value());
  const varnok::base::IniFile record = varnok::base::IniFile::parse(*after);
  auto value = [&record](const char* name) {
    return record.get("Uninstall", name, varnok::base::IniFile::kMaxLongValueLength);
  };
  FUZZ_CHECK(value("InstallLocation") == location);
  FUZZ_CHECK(value("UninstallString") == "\"" + launcher + "\" -uninstall");
  FUZZ_CHECK(value("DisplayName") == "Varnok" || value("DisplayName") == "Varnok (" + location + ")");
  FUZZ_CHECK(value("NoModify") == "1" && value("NoRepair") == "1");
  const std::string date = value("InstallDate");
  FUZZ_CHECK(!date.empty());

  // What the registration does not set stays as the record had it.
  if (before) {
    const varnok::base::IniFile was = varnok::base::IniFile::parse(*before);
    for (const char* section : {"Uninstall", "Other", ""})
      for (const char* key : {"Comments", "Contact", "x"}) FUZZ_CHECK(was.get(section, key) == record.get(section, key));
    const std::string oldDate = was.get("Uninstall", "InstallDate");
    FUZZ_CHECK(oldDate.empty() || oldDate == record.get("Uninstall", "InstallDate"));
  }

  // Every later start and the uninstaller find this install live, at its own folder.
  const std::vector<std::string> live = varnok::install::liveInstalls(dataDir, "");
  bool listed = false;
  for (const std::string& at : live) listed = listed || at == location;
  FUZZ_CHECK(listed);
  return 0;
}
