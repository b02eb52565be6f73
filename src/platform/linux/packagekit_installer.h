// Installs the web engine through PackageKit on the system bus: one transaction resolves the
// engine's package by its distribution names (the first name that resolves wins), a second one
// installs it, trusted packages only. Whether it is installed already is one resolve among the
// installed packages. PackageKit asks the desktop's authentication agent for
// the password. Progress comes from the transaction's Status and Percentage. UI thread only:
// every reply and signal arrives through the main context.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/web_engine.h"

namespace varnok::platform::linux_layer {

class PackageKitInstaller : public EngineInstaller {
 public:
  // `packageNames` in the order they are preferred; `locale` goes to PackageKit as a hint.
  PackageKitInstaller(std::vector<std::string> packageNames, std::string locale);
  ~PackageKitInstaller() override;
  PackageKitInstaller(const PackageKitInstaller&) = delete;
  PackageKitInstaller& operator=(const PackageKitInstaller&) = delete;

  void findInstalled(std::function<void(PackageState)> done) override;
  void start(std::function<void(const Progress&)> progress, std::function<void(bool installed)> done) override;
  void abandon() override;

  // The transaction state of one run, shared with the bus callbacks (which may come after
  // abandon(): they then find it closed).
  struct Run;

 private:
  std::vector<std::string> packageNames_;
  std::string locale_;
  std::shared_ptr<Run> run_;
};

}  // namespace varnok::platform::linux_layer
