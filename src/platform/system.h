// Facts about the user's session that the operating system answers: folders, identity, locale.
#pragma once

#include <string>

#include "base/system_folders.h"

namespace varnok::platform {

// Folders as the desktop defines them (base/system_folders.h).
using SystemFolders = base::SystemFolders;

class System {
 public:
  virtual ~System() = default;
  virtual SystemFolders folders() const = 0;
  // A stable identifier of this machine; empty when none can be read.
  virtual std::string machineId() const = 0;
  virtual unsigned userId() const = 0;
  // The user's UI locale as the environment names it ("pt_BR.UTF-8", "de_DE", "C", ...).
  virtual std::string uiLocale() const = 0;
};

}  // namespace varnok::platform
