/*
 * Turns OpenSSL primitives into text: random bytes, SHA-256 digests and salted password hashes
 * leave as lower-case hex. Hashing a password joins four parts with "$"; verifying splits that
 * string again, repeats the derivation with the salt and iteration count found in it and compares
 * the raw bytes. No state is kept between calls. Failure shows as an empty string or false, so
 * callers have to test for it.
 */
#include "devsite/site_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <vector>

namespace varnok::devsite {
namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
// Holds for both directions: hashPassword refuses a larger count, and verifyPassword refuses a
// stored line that asks for one before any derivation runs.
constexpr int kMaxIterations = 10000000;
constexpr char kScheme[] = "pbkdf2-sha256";

std::string toHex(const unsigned char* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    hex += digits[data[i] >> 4];
    hex += digits[data[i] & 15];
  }
  return hex;
}

bool fromHex(std::string_view hex, std::vector<unsigned char>& out) {
  // Two digits make a byte, so an odd length is refused. The empty string is refused too, which
  // rejects a stored line with nothing in its salt or hash part.
  if (hex.empty() || hex.size() % 2) return false;
  out.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    // from_chars stops at the first character that is no hex digit: "4g" yields 4 with the end one
    // short, and only the end check catches it.
    if (ec != std::errc() || end != hex.data() + i + 2) return false;
    out.push_back(static_cast<unsigned char>(value));
  }
  return true;
}

bool pbkdf2(std::string_view password, const std::vector<unsigned char>& salt, int iterations,
            unsigned char* out, std::size_t outSize) {
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                           static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(outSize),
                           out) == 1;
}

}  // namespace

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  if (RAND_bytes(buffer.data(), static_cast<int>(bytes)) != 1) return {};
  return toHex(buffer.data(), bytes);
}

std::string sha256Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
  return toHex(digest, size);
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  // Hashing first gives both sides 64 digits whatever their own lengths, as CRYPTO_memcmp takes a
  // single length. The size checks keep two failed digests, both empty, from counting as equal.
  std::string da = sha256Hex(a), db = sha256Hex(b);
  return da.size() == 64 && db.size() == 64 && CRYPTO_memcmp(da.data(), db.data(), da.size()) == 0;
}

std::string hashPassword(std::string_view password, int iterations) {
  if (iterations < 1 || iterations > kMaxIterations) return {};
  std::vector<unsigned char> salt(kSaltBytes);
  unsigned char hash[kHashBytes];
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1 ||
      !pbkdf2(password, salt, iterations, hash, sizeof hash))
    return {};
  return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + toHex(salt.data(), salt.size()) + "$" +
         toHex(hash, sizeof hash);
}

bool verifyPassword(std::string_view password, const std::string& stored) {
  // scheme $ iterations $ salt $ hash
  std::vector<std::string_view> parts;
  std::string_view rest = stored;
  // Each pass cuts at the next "$" and the tail is added after the loop, so exactly three
  // separators give the four parts required below.
  for (std::size_t cut; (cut = rest.find('$')) != std::string_view::npos; rest.remove_prefix(cut + 1))
    parts.push_back(rest.substr(0, cut));
  parts.push_back(rest);
  if (parts.size() != 4 || parts[0] != kScheme) return false;
  int iterations = 0;
  auto [end, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
  if (ec != std::errc() || end != parts[1].data() + parts[1].size() || iterations < 1 || iterations > kMaxIterations)
    return false;
  std::vector<unsigned char> salt, expected;
  // A shortened hash would match the start of the real one: only the full length counts.
  if (!fromHex(parts[2], salt) || !fromHex(parts[3], expected) || expected.size() != kHashBytes) return false;
  std::vector<unsigned char> actual(expected.size());
  if (!pbkdf2(password, salt, iterations, actual.data(), actual.size())) return false;
  return CRYPTO_memcmp(actual.data(), expected.data(), expected.size()) == 0;
}

}  // namespace varnok::devsite
