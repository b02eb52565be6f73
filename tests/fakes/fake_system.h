// System facts for logic tests: every value is a plain member the test sets.
#pragma once

#include <string>

#include "platform/system.h"

namespace varnok::test {

class FakeSystem : public platform::System {
 public:
  FakeSystem() = default;
  // Folders of a user whose home is `root` + "/home", with the launcher in `root` + "/launcher".
  explicit FakeSystem(const std::string& root) {
    folderValues.exePath = root + "/launcher/varnok-launcher";
    folderValues.home = root + "/home";
    folderValues.dataHome = folderValues.home + "/.local/share";
    folderValues.configHome = folderValues.home + "/.config";
    folderValues.desktopDir = folderValues.home + "/Desktop";
  }

  base::SystemFolders folders() const override { return folderValues; }
  std::string machineId() const override { return machineIdValue; }
  unsigned userId() const override { return userIdValue; }
  std::string uiLocale() const override { return localeValue; }

  base::SystemFolders folderValues;
  std::string machineIdValue = "4c6f6e67206c69766520746865206b69";
  unsigned userIdValue = 1000;
  std::string localeValue = "en_US.UTF-8";
};

}  // namespace varnok::test
