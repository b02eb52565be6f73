// Values sealed for this user on this machine: the remembered session token and the hero claim.
// AES-256-GCM under a key derived from a per-user master key, which lives in the desktop's
// secret store, or in a private key file when no store is usable.
// Sealed text: Base64 of [version 1][12-byte nonce][ciphertext][16-byte tag], authenticated
// with the associated data "VarnokLauncherToken".
#pragma once

#include <string>

#include "platform/secret_store.h"

namespace varnok::shell {

class SealedValues {
 public:
  // keyFile: where the master key is kept when the secret store cannot hold it (mode 0600).
  // machineId and userId are mixed into the key, so a value copied to another machine or
  // another user does not open.
  SealedValues(platform::SecretStore& secrets, std::string keyFile, std::string machineId, unsigned userId);
  ~SealedValues();
  SealedValues(const SealedValues&) = delete;
  SealedValues& operator=(const SealedValues&) = delete;

  // "" when no key can be had or encryption fails.
  std::string seal(const std::string& plaintext);
  // "" when the text does not decode, authenticate or decrypt.
  std::string unseal(const std::string& sealed);

  // The secret store's name of the master key.
  static constexpr const char kMasterKeyName[] = "master-key";

 private:
  bool key();  // resolves the key on first use, once
  bool masterKey(unsigned char* out);

  platform::SecretStore& secrets_;
  std::string keyFile_, machineId_;
  unsigned userId_;
  bool resolved_ = false;
  bool haveKey_ = false;
  unsigned char key_[32] = {};
};

}  // namespace varnok::shell
