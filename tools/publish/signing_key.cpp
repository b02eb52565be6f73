/*
 * Loads, uses and creates the RSA key behind the signed documents, through OpenSSL. A loaded key
 * is held by a move-only object that frees it, and that object signs text and exports its public
 * half as PEM. Creating a pair builds both PEM texts in memory before the first file is written.
 */
#include "signing_key.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <unistd.h>

#include "base/files.h"

namespace varnok::publish {
namespace {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// Copies the bytes out, because the pointer refers to memory the BIO owns and frees.
std::string bioText(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

std::string publicPemOf(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PUBKEY(bio.get(), key) != 1) return {};
  return bioText(bio.get());
}

}  // namespace

// Defined here because the header only forward-declares the key type and does not include OpenSSL.
void SigningKey::Free::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

std::optional<SigningKey> SigningKey::load(const std::string& pemPath, std::string& error) {
  std::optional<std::string> pem = base::files::readFile(pemPath);
  if (!pem) {
    error = "cannot read the private key " + pemPath;
    return std::nullopt;
  }
  // This BIO reads from `pem` without copying it, so the string must outlive it; declaring `pem`
  // first ensures that.
  BioPtr bio(BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())));
  // With no callback given, OpenSSL's default one asks at the terminal for the passphrase of an
  // encrypted key.
  EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
  if (!key) {
    error = pemPath + " is not a private-key PEM";
    return std::nullopt;
  }
  // Takes ownership before the checks below, so that refusing the key also frees it.
  SigningKey signingKey(key);
  if (!EVP_PKEY_is_a(key, "RSA") || EVP_PKEY_get_bits(key) < 2048) {
    error = pemPath + " is not an RSA key of at least 2048 bits";
    return std::nullopt;
  }
  return signingKey;
}

std::string SigningKey::sign(std::string_view bytes) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx) return {};
  std::string signature;
  EVP_PKEY_CTX* keyCtx = nullptr;  // owned by ctx
  size_t size = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // The call with a null buffer only asks for the largest signature size, 256 bytes for a 2048-bit
  // key. The call below does the signing and sets `size` to the length actually written.
  if (EVP_DigestSignInit(ctx, &keyCtx, EVP_sha256(), nullptr, key_.get()) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(keyCtx, RSA_PKCS1_PADDING) == 1 &&
      EVP_DigestSign(ctx, nullptr, &size, data, bytes.size()) == 1) {
    signature.resize(size);
    if (EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size, data, bytes.size()) == 1)
      signature.resize(size);
    else
      signature.clear();
  }
  EVP_MD_CTX_free(ctx);
  return signature;
}

std::string SigningKey::publicKeyPem() const { return publicPemOf(key_.get()); }

bool generateKeyPair(const std::string& outDir, std::string& error) {
  const std::string privatePath = outDir + "/private.pem";
  const std::string publicPath = outDir + "/public.pem";
  // Either file alone is enough to refuse, since writing the other would leave two halves that do
  // not match.
  if (base::files::fileExists(privatePath) || base::files::fileExists(publicPath)) {
    error = outDir + " already holds a key pair; it is never replaced";
    return false;
  }
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
  BioPtr bio(BIO_new(BIO_s_mem()));
  // The null cipher means the private key is stored unencrypted, so the file mode 0600 below is
  // what limits who can read it.
  if (!key || !bio ||
      PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    error = "could not generate an RSA-2048 key pair";
    return false;
  }
  std::string privatePem = bioText(bio.get());
  std::string publicPem = publicPemOf(key.get());
  if (privatePem.empty() || publicPem.empty()) {
    error = "could not generate an RSA-2048 key pair";
    return false;
  }
  if (!base::files::writeFileAtomic(privatePath, privatePem, 0600)) {
    error = "cannot write " + privatePath;
    return false;
  }
  if (!base::files::writeFileAtomic(publicPath, publicPem, 0644)) {
    ::unlink(privatePath.c_str());  // a half pair is of no use and would block the next try
    error = "cannot write " + publicPath;
    return false;
  }
  return true;
}

}  // namespace varnok::publish
