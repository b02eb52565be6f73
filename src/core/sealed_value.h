// Values sealed for this user on this machine: the remembered session token and the hero claim.
// AES-256-GCM under a key derived from a per-user master key, which lives in the desktop's
// secret store, or in a private key file when no store is usable (none in the session, or a
// keyring prompt that was cancelled).
// Sealed text: Base64 of [version 1][12-byte nonce][ciphertext][16-byte tag], authenticated
// with the associated data "VarnokLauncherToken".
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/secret_store.h"

namespace varnok::core {

class SealedValues {
 public:
  // keyFile: where the master key is kept when the secret store cannot hold it (mode 0600).
  // machineId and userId are mixed into the key, so a value copied to another machine or
  // another user does not open.
  SealedValues(platform::SecretStore& secrets, std::string keyFile, std::string machineId, unsigned userId);
  ~SealedValues();
  SealedValues(const SealedValues&) = delete;
  SealedValues& operator=(const SealedValues&) = delete;

  // "" when no key can be had or encryption fails, and while the key is still being fetched:
  // the first seal asks the store without waiting (a locked keyring may ask for its password
  // for as long as the player takes), and `onKeyReady` runs once the key is there.
  std::string seal(const std::string& plaintext);
  // "" when the text does not decode, authenticate or decrypt. Before the first seal this waits
  // for the store: values are opened at start-up, before any window shows.
  std::string unseal(const std::string& sealed);
  // Runs on the UI thread when a seal that found no key yet can be made now.
  void onKeyReady(std::function<void()> ready) { keyReady_ = std::move(ready); }

  // The secret store's name of the master key.
  static constexpr const char kMasterKeyName[] = "master-key";

 private:
  enum class KeyState { Unknown, Fetching, Ready, Missing };

  void openExistingKey();  // the store's key or the key file, waiting for the store
  void fetchKey();         // the same without waiting, making a key when there is none
  void afterLookup(platform::SecretStore::Result found, const std::string& entry);
  void useKeyFile();  // the key file's key, or a new one written there
  void settle(const unsigned char* master);  // null: no key to be had

  platform::SecretStore& secrets_;
  std::string keyFile_, machineId_;
  unsigned userId_;
  KeyState state_ = KeyState::Unknown;
  bool storeUnavailable_ = false;  // the store answered Unavailable once: the key file it is
  bool sealWaiting_ = false;       // a seal found no key yet
  std::function<void()> keyReady_;
  unsigned char key_[32] = {};
  unsigned char freshKey_[32] = {};  // a new master key while the store is asked to keep it
  // Answers of the store that come after this object is gone find it expired.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace varnok::core
