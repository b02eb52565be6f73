// Detached signatures of the patch documents: RSA PKCS #1 v1.5 over the SHA-256 of the exact
// bytes as downloaded. The ".sig" file is the raw signature (256 bytes for RSA-2048).
#pragma once

#include <string_view>

namespace varnok::patcher {

// Checks against the public key built into the launcher.
bool verifyManifestSignature(std::string_view document, std::string_view signature);

// Checks against another public key (PEM SubjectPublicKeyInfo), for tools and tests that serve
// their own tree. False at once for an empty document or signature, or a key that does not parse.
bool verifyManifestSignature(std::string_view document, std::string_view signature,
                             std::string_view publicKeyPem);

}  // namespace varnok::patcher
