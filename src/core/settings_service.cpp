#include "core/settings_service.h"

namespace varnok::core {

SettingsService::SettingsService(platform::SecretStore& secrets, const std::string& dataDir, const std::string& exeDir,
                                 const std::string& machineId, unsigned userId)
    : file_(dataDir + "/settings.ini"),
      sealed_(secrets, dataDir + "/launcher.key", machineId, userId),
      store_(file_, exeDir, sealed_) {
  // A sign-in remembered while the keyring was still asking for its password went out without
  // its sealed token; the whole record is written again once the key is there.
  sealed_.onKeyReady([this] { store_.save(settings_); });
}

void SettingsService::load() { store_.load(settings_); }

bool SettingsService::change(const std::function<void(Settings&)>& edit) {
  if (edit) edit(settings_);
  return store_.save(settings_);
}

}  // namespace varnok::core
