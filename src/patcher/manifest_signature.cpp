#include "patcher/manifest_signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <array>
#include <memory>

#include "base/product.h"

namespace varnok::patcher {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Parsed anew for every check: nothing of the key is kept between calls.
PkeyPtr parseRsaPublicKey(std::string_view pem) {
  if (pem.empty()) return nullptr;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return nullptr;
  PkeyPtr key(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  if (key && !EVP_PKEY_is_a(key.get(), "RSA")) key.reset();
  return key;
}

bool verifyWith(EVP_PKEY* key, std::string_view document, std::string_view signature) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* keyCtx = nullptr;  // owned by ctx
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), &keyCtx, EVP_sha256(), nullptr, key) != 1) return false;
  if (EVP_PKEY_CTX_set_rsa_padding(keyCtx, RSA_PKCS1_PADDING) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(document.data()),
                          document.size()) == 1;
}

}  // namespace

bool verifyManifestSignature(std::string_view document, std::string_view signature) {
  return verifyManifestSignature(document, signature, base::product::kManifestPublicKeyPem);
}

bool verifyManifestSignature(std::string_view document, std::string_view signature,
                             std::string_view publicKeyPem) {
  if (document.empty() || signature.empty()) return false;
  // Two key slots, so that a key rotation can ship the next key beside the current one; both
  // hold the same key until then. A signature under either slot is accepted.
  const std::array<std::string_view, 2> slots{publicKeyPem, publicKeyPem};
  PkeyPtr first = parseRsaPublicKey(slots[0]);
  PkeyPtr second = parseRsaPublicKey(slots[1]);
  if (!first || !second) return false;
  return verifyWith(first.get(), document, signature) || verifyWith(second.get(), document, signature);
}

}  // namespace varnok::patcher
