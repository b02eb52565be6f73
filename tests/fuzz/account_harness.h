// The account module on the logic tests' fakes, as the sign-in and account targets drive it: no
// request leaves it (its background jobs are refused), its replies come from the input.
#pragma once

#include <memory>
#include <string>

#include "account/account_module.h"
#include "base/workers.h"
#include "fakes/module_harness.h"

namespace varnok::fuzz {

struct AccountHarness : test::ModuleHarness {
  AccountHarness() {
    workers.stopAll();
    account = std::make_unique<account::AccountModule>(
        account::AccountServices{registry, settings, page, workers, loop, "127.0.0.1:1"});
  }
  // The settings as the next start reads them from the file.
  core::Settings reloaded() {
    core::SettingsService again(secrets, data.path(), data.path(), "machine", 1000);
    again.load();
    return again.get();
  }

  base::Workers workers;
  std::unique_ptr<account::AccountModule> account;
};

}  // namespace varnok::fuzz
