#include "support/publish_fixture.h"

#include <stdexcept>

#include "base/files.h"
#include "publish/publish_tree.h"
#include "support/temp_dir.h"

namespace varnok::test {

bool haveTestKey() { return std::string(VARNOK_TEST_PRIVATE_KEY).size() > 0; }

const publish::SigningKey& testSigningKey() {
  // A failed load throws before the static is set, so the next call tries again.
  static const publish::SigningKey key = [] {
    std::string error;
    std::optional<publish::SigningKey> loaded = publish::SigningKey::load(VARNOK_TEST_PRIVATE_KEY, error);
    if (!loaded) throw std::runtime_error("development key: " + error);
    return std::move(*loaded);
  }();
  return key;
}

std::string testPublicKeyPem() { return base::files::readFile(VARNOK_TEST_PUBLIC_KEY).value_or(""); }

bool writeSignedDocument(const std::string& documentPath, const std::string& text) {
  std::string signature = testSigningKey().sign(text);
  // Cuts at the last dot: "a/latest.txt" gives "a/latest.sig".
  std::string signaturePath = documentPath.substr(0, documentPath.rfind('.')) + ".sig";
  return !signature.empty() && base::files::writeFileAtomic(documentPath, text) &&
         base::files::writeFileAtomic(signaturePath, signature);
}

bool publishTestFileSet(const std::string& targetDir, const std::map<std::string, std::string>& files,
                        const std::string& deltaFromDir) {
  TempDir game;
  for (const auto& [path, content] : files) game.write(path, content);
  publish::FileSetSummary summary;
  std::string error;
  return publish::publishFileSet(testSigningKey(), game.path(), targetDir, summary, error, deltaFromDir);
}

}  // namespace varnok::test
