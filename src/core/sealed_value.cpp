#include "core/sealed_value.h"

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

namespace varnok::core {
namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr unsigned char kVersion = 1;
constexpr char kAssociatedData[] = "VarnokLauncherToken";
constexpr char kKdfSalt[] = "varnok-sealed-values";

// Wipes a string's bytes before it is freed.
struct Wiped {
  std::string& s;
  ~Wiped() { OPENSSL_cleanse(s.data(), s.size()); }
};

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
  EVP_KDF_free(kdf);
  if (!ctx) return false;
  char digest[] = "SHA256";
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

// The store's entry: the Base64 of a 32-byte key.
bool keyFromEntry(const std::string& entry, unsigned char* out) {
  std::string raw = base::base64::decode(entry);
  Wiped wipeRaw{raw};
  if (raw.size() != kKeySize) return false;
  std::memcpy(out, raw.data(), kKeySize);
  return true;
}

}  // namespace

SealedValues::SealedValues(platform::SecretStore& secrets, std::string keyFile, std::string machineId,
                           unsigned userId)
    : secrets_(secrets), keyFile_(std::move(keyFile)), machineId_(std::move(machineId)), userId_(userId) {}

SealedValues::~SealedValues() {
  OPENSSL_cleanse(key_, sizeof key_);
  OPENSSL_cleanse(freshKey_, sizeof freshKey_);
}

void SealedValues::settle(const unsigned char* master) {
  std::string info = "machine=" + machineId_ + ";user=" + std::to_string(userId_);
  state_ = master && deriveKey(master, info, key_) ? KeyState::Ready : KeyState::Missing;
  if (state_ != KeyState::Ready) OPENSSL_cleanse(key_, sizeof key_);
  const bool waited = sealWaiting_;
  sealWaiting_ = false;
  if (waited && state_ == KeyState::Ready && keyReady_) keyReady_();
}

void SealedValues::openExistingKey() {
  std::string entry;
  Wiped wipeEntry{entry};
  const auto found = storeUnavailable_ ? platform::SecretStore::Result::Unavailable
                                       : secrets_.lookup(kMasterKeyName, entry);
  if (found == platform::SecretStore::Result::Unavailable) storeUnavailable_ = true;
  unsigned char master[kKeySize];
  // A key file (from a session without a usable store) still opens the values it sealed.
  if ((found == platform::SecretStore::Result::Found && keyFromEntry(entry, master)) ||
      readKeyFile(keyFile_, master) == KeyFile::Valid)
    settle(master);
  // Otherwise nothing sealed can be opened; the first seal makes a key.
  OPENSSL_cleanse(master, sizeof master);
}

void SealedValues::fetchKey() {
  state_ = KeyState::Fetching;
  // The store failed or its prompt was cancelled in this run: it is not asked again.
  if (storeUnavailable_) return useKeyFile();
  std::weak_ptr<int> alive = alive_;
  secrets_.lookupAsync(kMasterKeyName, [this, alive](platform::SecretStore::Result found, const std::string& entry) {
    if (!alive.expired()) afterLookup(found, entry);
  });
}

void SealedValues::afterLookup(platform::SecretStore::Result found, const std::string& entry) {
  unsigned char master[kKeySize];
  if ((found == platform::SecretStore::Result::Found && keyFromEntry(entry, master)) ||
      readKeyFile(keyFile_, master) == KeyFile::Valid) {
    settle(master);
    OPENSSL_cleanse(master, sizeof master);
    return;
  }
  OPENSSL_cleanse(master, sizeof master);
  if (found == platform::SecretStore::Result::Unavailable) {
    storeUnavailable_ = true;
    return useKeyFile();
  }
  // No key yet, or a damaged entry (values sealed under it cannot be opened anyway): a new key
  // for the store to keep.
  if (!newKey(freshKey_)) return useKeyFile();
  std::string raw = keyText(freshKey_);
  Wiped wipeRaw{raw};
  std::string text = base::base64::encode(raw);
  Wiped wipeText{text};
  std::weak_ptr<int> alive = alive_;
  secrets_.storeAsync(kMasterKeyName, text, [this, alive](bool stored) {
    if (alive.expired()) return;
    if (stored) settle(freshKey_);
    OPENSSL_cleanse(freshKey_, sizeof freshKey_);
    if (!stored) useKeyFile();
  });
}

void SealedValues::useKeyFile() {
  unsigned char master[kKeySize];
  KeyFile file = readKeyFile(keyFile_, master);
  if (file == KeyFile::Valid) {
    settle(master);
  } else if (file == KeyFile::Refused || !newKey(master)) {
    settle(nullptr);
  } else {
    std::string bytes = keyText(master);
    Wiped wipeBytes{bytes};
    settle(base::files::writeFileAtomic(keyFile_, bytes, 0600) ? master : nullptr);
  }
  OPENSSL_cleanse(master, sizeof master);
}

std::string SealedValues::seal(const std::string& plaintext) {
  if (state_ == KeyState::Unknown) fetchKey();  // may be answered at once
  if (state_ == KeyState::Fetching) sealWaiting_ = true;
  if (state_ != KeyState::Ready) return {};
  std::string blob(1 + kNonceSize + plaintext.size() + kTagSize, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(blob.data());
  bytes[0] = kVersion;
  unsigned char* nonce = bytes + 1;
  unsigned char* cipher = nonce + kNonceSize;
  unsigned char* tag = cipher + plaintext.size();
  if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) return {};

  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0, total = 0;
  bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key_, nonce) == 1 &&
            EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kAssociatedData),
                              static_cast<int>(sizeof kAssociatedData - 1)) == 1 &&
            EVP_EncryptUpdate(ctx, cipher, &len, reinterpret_cast<const unsigned char*>(plaintext.data()),
                              static_cast<int>(plaintext.size())) == 1;
  total = len;
  ok = ok && EVP_EncryptFinal_ex(ctx, cipher + total, &len) == 1 &&
       EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok ? base::base64::encode(blob) : std::string();
}

std::string SealedValues::unseal(const std::string& sealed) {
  std::string blob = base::base64::decode(sealed);
  if (blob.size() < 1 + kNonceSize + kTagSize || static_cast<unsigned char>(blob[0]) != kVersion) return {};
  if (state_ == KeyState::Unknown) openExistingKey();
  if (state_ != KeyState::Ready) return {};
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
  ok = ok && EVP_DecryptFinal_ex(ctx, out + total, &len) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return {};
  }
  return plain;
}

}  // namespace varnok::core
