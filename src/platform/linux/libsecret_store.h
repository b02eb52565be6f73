// The desktop's Secret Service (GNOME Keyring, KWallet) through libsecret: items of the schema
// "org.varnok.Launcher" told apart by their attribute "name", in the default collection, labelled
// "Varnok launcher " + name. The asynchronous calls answer on the main context that was the
// calling thread's default, so a keyring prompt never holds up that thread's loop.
#pragma once

#include "platform/secret_store.h"

namespace varnok::platform::linux_layer {

class LibsecretStore : public platform::SecretStore {
 public:
  Result lookup(const std::string& name, std::string& value) override;
  void lookupAsync(const std::string& name, LookupDone done) override;
  void storeAsync(const std::string& name, const std::string& value, StoreDone done) override;
  bool remove(const std::string& name) override;
};

}  // namespace varnok::platform::linux_layer
