// Random values, digests and password hashes of the stand-in site, all on OpenSSL.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnok::devsite {

// `bytes` random bytes from RAND_bytes as lower-case hex; empty when the generator fails.
std::string randomHex(std::size_t bytes);

// SHA-256 of the bytes as 64 lower-case hex digits.
std::string sha256Hex(std::string_view data);

// Equality that takes the same time wherever the texts differ (their digests are compared).
bool constantTimeEquals(std::string_view a, std::string_view b);

// "pbkdf2-sha256$ITERATIONS$SALTHEX$HASHHEX" with a fresh 16-byte salt; empty on failure.
inline constexpr int kDefaultPasswordIterations = 210000;
std::string hashPassword(std::string_view password, int iterations = kDefaultPasswordIterations);

// True when `stored` is a hash of that form and the password matches it.
bool verifyPassword(std::string_view password, const std::string& stored);

}  // namespace varnok::devsite
