// The studio's RSA-2048 signing key: generating the pair and signing the patch documents with
// RSA PKCS #1 v1.5 over SHA-256, the scheme the launcher verifies.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace varnok::publish {

class SigningKey {
 public:
  // Reads a private-key PEM file; nullopt (with `error`) when it cannot be read or is not RSA.
  static std::optional<SigningKey> load(const std::string& pemPath, std::string& error);

  // The raw signature (256 bytes for RSA-2048); empty on failure.
  std::string sign(std::string_view bytes) const;
  // The public half as a SubjectPublicKeyInfo PEM, the form the launcher builds in.
  std::string publicKeyPem() const;

 private:
  struct Free {
    void operator()(EVP_PKEY* key) const;
  };
  explicit SigningKey(EVP_PKEY* key) : key_(key) {}
  std::unique_ptr<EVP_PKEY, Free> key_;
};

// Writes DIR/private.pem (mode 0600) and DIR/public.pem of a new RSA-2048 pair. Refuses to
// replace an existing pair: a lost signing key cannot be recovered.
bool generateKeyPair(const std::string& outDir, std::string& error);

}  // namespace varnok::publish
