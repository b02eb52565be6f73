/*
 * Encrypts and decrypts short secrets with AES-256-GCM under a key that is worked out once per
 * object. seal() and unseal() both go through key(), which gets a master key from masterKey() and
 * runs it through HKDF with the machine and user ids. masterKey() tries the secret store, then the
 * key file, and only then makes a new key. Temporary copies of key material are wiped as they go
 * out of use, and failures reach the caller as an empty string.
 */
#include "shell/sealed_value.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>

#include "base/base64.h"
#include "base/files.h"
#include "base/unique_fd.h"

namespace varnok::shell {
namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr unsigned char kVersion = 1;
// Used without its terminating zero (sizeof - 1). Changing this text, the salt or the info string
// makes every value sealed before fail to open.
constexpr char kAssociatedData[] = "VarnokLauncherToken";
constexpr char kKdfSalt[] = "varnok-sealed-values";

// Wipes a string's bytes before it is freed.
struct Wiped {
  std::string& s;
  ~Wiped() { OPENSSL_cleanse(s.data(), s.size()); }
};

// Missing and Damaged allow masterKey() to write a new file; Refused (a link, another owner, an
// open error) forbids it, so a file that is not plainly ours is never replaced.
enum class KeyFile { Missing, Valid, Damaged, Refused };

// The key file must be a regular file of ours (no link, no FIFO to block on); one readable by others is tightened to 0600
// (the key has not left the user's own files, and dropping it would sign the user out).
KeyFile readKeyFile(const std::string& path, unsigned char* out) {
  base::UniqueFd fd{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (!fd.valid()) return errno == ENOENT ? KeyFile::Missing : KeyFile::Refused;
  struct stat st {};
  KeyFile result = KeyFile::Refused;
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      ((st.st_mode & 077) == 0 || ::fchmod(fd.get(), 0600) == 0)) {
    // One byte more than a key, so that a longer file shows: 33 bytes read, or fewer than 32,
    // means Damaged. `out` is written only for Valid.
    unsigned char buf[kKeySize + 1];
    ssize_t n;
    do n = ::read(fd.get(), buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    result = n == static_cast<ssize_t>(kKeySize) ? KeyFile::Valid : KeyFile::Damaged;
    if (result == KeyFile::Valid) std::memcpy(out, buf, kKeySize);
    OPENSSL_cleanse(buf, sizeof buf);
  }
  return result;
}

bool newKey(unsigned char* out) { return RAND_bytes(out, static_cast<int>(kKeySize)) == 1; }

std::string keyText(const unsigned char* key) {
  return std::string(reinterpret_cast<const char*>(key), kKeySize);
}

bool deriveKey(const unsigned char* master, const std::string& info, unsigned char* out) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
  // The context holds its own reference to the KDF, so this one can go now; freeing null is
  // allowed too.
  EVP_KDF_free(kdf);
  if (!ctx) return false;
  char digest[] = "SHA256";
  // The parameter constructors take non-const pointers and keep them, so these copies must live
  // until EVP_KDF_derive() has run.
  std::string salt = kKdfSalt;
  std::string infoCopy = info;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(master), kKeySize),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt.data(), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, infoCopy.data(), infoCopy.size()),
      OSSL_PARAM_construct_end()};
  bool ok = EVP_KDF_derive(ctx, out, kKeySize, params) == 1;
  EVP_KDF_CTX_free(ctx);
  return ok;
}

}  // namespace

SealedValues::SealedValues(platform::SecretStore& secrets, std::string keyFile, std::string machineId,
                           unsigned userId)
    : secrets_(secrets), keyFile_(std::move(keyFile)), machineId_(std::move(machineId)), userId_(userId) {}

SealedValues::~SealedValues() { OPENSSL_cleanse(key_, sizeof key_); }

bool SealedValues::masterKey(unsigned char* out) {
  std::string entry;
  // Declared after the string it guards: locals are destroyed in reverse order, so the wipe runs
  // while the buffer still exists.
  Wiped wipeEntry{entry};
  auto found = secrets_.lookup(kMasterKeyName, entry);
  if (found == platform::SecretStore::Result::Found) {
    std::string raw = base::base64::decode(entry);
    Wiped wipeRaw{raw};
    if (raw.size() == kKeySize) {
      std::memcpy(out, raw.data(), kKeySize);
      return true;
    }
    // A damaged entry: values sealed under it cannot be opened anyway, so it is replaced.
  }
  // A key file (from a session without a usable store) still opens the values it sealed.
  KeyFile file = readKeyFile(keyFile_, out);
  if (file == KeyFile::Valid) return true;
  // The store answered but had no usable key, and the key file had none either: make one and put
  // it in the store. If storing fails, `out` is left for the file path below.
  if (found != platform::SecretStore::Result::Unavailable) {
    unsigned char fresh[kKeySize];
    bool stored = false;
    if (newKey(fresh)) {
      std::string raw = keyText(fresh);
      Wiped wipeRaw{raw};
      std::string text = base::base64::encode(raw);
      Wiped wipeText{text};
      stored = secrets_.store(kMasterKeyName, text);
      if (stored) std::memcpy(out, fresh, kKeySize);
    }
    OPENSSL_cleanse(fresh, sizeof fresh);
    if (stored) return true;
  }
  // Reached when the store is unavailable or would not take the key. A missing or damaged file is
  // written anew.
  if (file == KeyFile::Refused || !newKey(out)) return false;
  std::string bytes = keyText(out);
  Wiped wipeBytes{bytes};
  // A key that could not be saved counts as no key: values sealed under it could not be opened in
  // the next run.
  return base::files::writeFileAtomic(keyFile_, bytes, 0600);
}

bool SealedValues::key() {
  if (resolved_) return haveKey_;
  // Set before the attempt, so a failure is remembered too: the store is not asked again for the
  // life of this object.
  resolved_ = true;
  unsigned char master[kKeySize];
  // For example "machine=m1;user=1000" for machine id "m1" and user 1000. The text is an input of
  // the key derivation, so its exact form must stay the same.
  std::string info = "machine=" + machineId_ + ";user=" + std::to_string(userId_);
  haveKey_ = masterKey(master) && deriveKey(master, info, key_);
  OPENSSL_cleanse(master, sizeof master);
  if (!haveKey_) OPENSSL_cleanse(key_, sizeof key_);
  return haveKey_;
}

std::string SealedValues::seal(const std::string& plaintext) {
  if (!key()) return {};
  // For a 5-byte plaintext the blob is 1 + 12 + 5 + 16 = 34 bytes: version at 0, nonce at 1,
  // ciphertext at 13, tag at 18. GCM ciphertext is as long as its plaintext.
  std::string blob(1 + kNonceSize + plaintext.size() + kTagSize, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(blob.data());
  bytes[0] = kVersion;
  unsigned char* nonce = bytes + 1;
  unsigned char* cipher = nonce + kNonceSize;
  unsigned char* tag = cipher + plaintext.size();
  // A fresh nonce for each call: GCM loses its protection when a nonce repeats under one key. It
  // also means that sealing the same text twice gives different results.
  if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) return {};

  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0, total = 0;
  // The update with a null output feeds the associated data, which is authenticated but not
  // stored; it has to come before the plaintext.
  bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key_, nonce) == 1 &&
            EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kAssociatedData),
                              static_cast<int>(sizeof kAssociatedData - 1)) == 1 &&
            EVP_EncryptUpdate(ctx, cipher, &len, reinterpret_cast<const unsigned char*>(plaintext.data()),
                              static_cast<int>(plaintext.size())) == 1;
  total = len;
  // The tag exists only after the final step, so it is fetched last.
  ok = ok && EVP_EncryptFinal_ex(ctx, cipher + total, &len) == 1 &&
       EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok ? base::base64::encode(blob) : std::string();
}

std::string SealedValues::unseal(const std::string& sealed) {
  std::string blob = base::base64::decode(sealed);
  // The shortest valid blob is 29 bytes, with an empty ciphertext. This check also keeps the
  // subtraction for cipherSize from wrapping below zero.
  if (blob.size() < 1 + kNonceSize + kTagSize || static_cast<unsigned char>(blob[0]) != kVersion) return {};
  if (!key()) return {};
  const auto* bytes = reinterpret_cast<const unsigned char*>(blob.data());
  const unsigned char* nonce = bytes + 1;
  const unsigned char* cipher = nonce + kNonceSize;
  size_t cipherSize = blob.size() - 1 - kNonceSize - kTagSize;
  const unsigned char* tag = cipher + cipherSize;

  std::string plain(cipherSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key_, nonce) == 1 &&
            EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kAssociatedData),
                              static_cast<int>(sizeof kAssociatedData - 1)) == 1 &&
            EVP_DecryptUpdate(ctx, out, &len, cipher, static_cast<int>(cipherSize)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                                const_cast<unsigned char*>(tag)) == 1;
  int total = len;
  // The final step compares the tag. Until it succeeds, the bytes in `plain` are unverified and
  // must not be returned.
  ok = ok && EVP_DecryptFinal_ex(ctx, out + total, &len) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return {};
  }
  return plain;
}

}  // namespace varnok::shell
