// The desktop's default handlers (GIO), detached program starts and the entry refresh.
#pragma once

#include <string>
#include <vector>

#include "platform/desktop.h"

namespace varnok::platform::linux_layer {

class LinuxDesktop : public Desktop {
 public:
  // dataHome: the user's data folder ($XDG_DATA_HOME); its menu entries and icon theme folders
  // are part of every refresh.
  explicit LinuxDesktop(std::string dataHome);

  bool openUri(const std::string& uri) override;
  long spawn(const std::string& executable, const std::vector<std::string>& args,
             const std::string& workingDir) override;
  void refreshEntries(const std::vector<std::string>& paths) override;
  bool markTrusted(const std::string& entryFile) override;
  std::string appIconPng() override;

 private:
  std::string dataHome_;
};

}  // namespace varnok::platform::linux_layer
