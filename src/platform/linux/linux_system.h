// System facts from the environment, the XDG base-directory and user-dirs files, and /proc.
#pragma once

#include "platform/system.h"

namespace varnok::platform::linux_layer {

class LinuxSystem : public System {
 public:
  SystemFolders folders() const override;
  std::string machineId() const override;
  unsigned userId() const override;
  std::string uiLocale() const override;
};

// XDG_DESKTOP_DIR from "$XDG_CONFIG_HOME/user-dirs.dirs" with "$HOME" expanded; empty when unset.
std::string readUserDir(const std::string& userDirsFile, const std::string& key, const std::string& home);

}  // namespace varnok::platform::linux_layer
