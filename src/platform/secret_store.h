// The desktop's password store (a keyring), for the key that seals the remembered sign-in.
#pragma once

#include <string>

namespace varnok::platform {

class SecretStore {
 public:
  enum class Result { Found, NotFound, Unavailable };
  virtual ~SecretStore() = default;
  // Unavailable: no usable store in this session (no bus, no service, locked without a prompt).
  virtual Result lookup(const std::string& name, std::string& value) = 0;
  virtual bool store(const std::string& name, const std::string& value) = 0;
};

}  // namespace varnok::platform
