// The desktop's Secret Service (GNOME Keyring, KWallet) through libsecret: items of the schema
// "org.varnok.Launcher" told apart by their attribute "name", in the default collection.
#pragma once

#include "platform/secret_store.h"

namespace varnok::platform::linux_layer {

class LibsecretStore : public platform::SecretStore {
 public:
  Result lookup(const std::string& name, std::string& value) override;
  bool store(const std::string& name, const std::string& value) override;
};

}  // namespace varnok::platform::linux_layer
