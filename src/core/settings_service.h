// The settings record as a service: modules read it and change it through one call that saves
// the whole record with the change, so no change is ever left unsaved. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/sealed_value.h"
#include "core/settings.h"
#include "platform/secret_store.h"

namespace varnok::core {

class SettingsService {
 public:
  // `dataDir` holds "settings.ini" and, without a usable secret store, the sealing key.
  SettingsService(platform::SecretStore& secrets, const std::string& dataDir, const std::string& exeDir,
                  const std::string& machineId, unsigned userId);

  // Fills the record from the file (defaults for what is missing).
  void load();
  const Settings& get() const { return settings_; }
  // Applies `edit` to the record and saves the whole record at once. False when the file could
  // not be written: the change stays in effect for this run. A sealed value whose key the
  // keyring is still asked for is left out of the file (never written in the clear) and
  // written by a save of its own once the key is there.
  bool change(const std::function<void(Settings&)>& edit);
  // The file, for the few keys kept outside the record ("shellIcon_").
  const std::string& file() const { return file_; }

 private:
  std::string file_;
  SealedValues sealed_;
  SettingsStore store_;
  Settings settings_;
};

}  // namespace varnok::core
