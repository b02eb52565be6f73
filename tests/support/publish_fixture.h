// Signed patch documents and published file sets for tests, made with the publisher's own code
// and the development key pair of the build.
#pragma once

#include <map>
#include <string>

#include "publish/signing_key.h"

namespace varnok::test {

// False when the build carries a release key and so has no private half to sign with; tests
// that sign then skip.
bool haveTestKey();
// The development private key, loaded once. Only valid when haveTestKey().
const publish::SigningKey& testSigningKey();
// The development public key PEM (the key built into the launcher of a development build).
std::string testPublicKeyPem();

// Writes `documentPath` (a ".txt" name) with exactly `text` and the ".sig" beside it.
bool writeSignedDocument(const std::string& documentPath, const std::string& text);

// Publishes `files` (relative path -> content) as a signed file set in `targetDir` (for example
// tree + "/7" or tree + "/base/3") through the publisher; with `deltaFromDir` (an earlier
// version's folder) also its deltas.
bool publishTestFileSet(const std::string& targetDir, const std::map<std::string, std::string>& files,
                        const std::string& deltaFromDir = {});

}  // namespace varnok::test
