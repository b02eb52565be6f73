// The desktop's password store (a keyring), for the key that seals the remembered sign-in.
#pragma once

#include <functional>
#include <string>

namespace varnok::platform {

class SecretStore {
 public:
  enum class Result { Found, NotFound, Unavailable };
  using LookupDone = std::function<void(Result result, const std::string& value)>;
  using StoreDone = std::function<void(bool stored)>;
  virtual ~SecretStore() = default;

  // A keyring that is locked asks for its password first. Unavailable: no usable store in this
  // session (no bus, no service, a prompt that was cancelled or failed).
  // Waits for the answer, prompt included: only where no window of the launcher shows (before
  // the window at start-up, and the uninstaller).
  virtual Result lookup(const std::string& name, std::string& value) = 0;
  // The same without waiting: `done` runs once, later, on the UI thread's main loop, so that the
  // window keeps answering while the keyring asks.
  virtual void lookupAsync(const std::string& name, LookupDone done) = 0;
  // Keeps `value` under `name` (replacing an item of that name); `done` as for lookupAsync.
  virtual void storeAsync(const std::string& name, const std::string& value, StoreDone done) = 0;
  // Deletes the item, waiting as lookup() does; true when none is left.
  virtual bool remove(const std::string& name) = 0;
};

}  // namespace varnok::platform
