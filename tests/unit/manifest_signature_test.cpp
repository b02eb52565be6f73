/*
 * Checks that a manifest signature holds only for the very bytes that were signed and only under
 * the matching key. The fixture signs with the test key, which verification uses when no other key
 * is passed. One test varies the document and the signature, the other varies the key.
 */
#include "patcher/manifest_signature.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "publish/signing_key.h"
#include "support/publish_fixture.h"
#include "support/temp_dir.h"

using varnok::patcher::verifyManifestSignature;

namespace {

class ManifestSignature : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!varnok::test::haveTestKey()) GTEST_SKIP() << "the build carries a release key";
  }
  std::string sign(const std::string& text) { return varnok::test::testSigningKey().sign(text); }
};

const std::string kDocument = "game_version=12\nlauncher_version=279\n";

}  // namespace

TEST_F(ManifestSignature, AcceptsOnlyTheExactSignedBytes) {
  std::string signature = sign(kDocument);
  // The edits below rely on this length: index 100 lies inside the signature, and keeping 255
  // bytes drops exactly one.
  ASSERT_EQ(signature.size(), 256u);
  EXPECT_TRUE(verifyManifestSignature(kDocument, signature));

  std::string crlf = "game_version=12\r\nlauncher_version=279\r\n";
  std::string tamperedDocument = kDocument;
  // "game_version=" takes up indexes 0 to 12, so this changes the first digit and 12 becomes 32,
  // with the length unchanged.
  tamperedDocument[13] = '3';
  std::string flippedBit = signature;
  flippedBit[100] ^= 0x01;
  struct Case {
    const char* what;
    std::string document;
    std::string signature;
  } rejected[] = {
      {"signed with CRLF, served with LF", kDocument, sign(crlf)},
      {"document changed", tamperedDocument, signature},
      {"signature bit flipped", kDocument, flippedBit},
      {"signature cut short", kDocument, signature.substr(0, 255)},
      {"empty document", "", signature},
      {"empty signature", kDocument, ""},
  };
  for (const Case& c : rejected) EXPECT_FALSE(verifyManifestSignature(c.document, c.signature)) << c.what;
}

TEST_F(ManifestSignature, OtherKeysOnlyThroughTheKeySeam) {
  varnok::test::TempDir dir;
  std::string error;
  ASSERT_TRUE(varnok::publish::generateKeyPair(dir.path(), error)) << error;
  std::optional<varnok::publish::SigningKey> otherKey =
      varnok::publish::SigningKey::load(dir.at("private.pem"), error);
  ASSERT_TRUE(otherKey) << error;
  std::string otherPem = varnok::base::files::readFile(dir.at("public.pem")).value();
  std::string signature = otherKey->sign(kDocument);

  EXPECT_FALSE(verifyManifestSignature(kDocument, signature));  // not the built-in key
  EXPECT_TRUE(verifyManifestSignature(kDocument, signature, otherPem));
  // A passed key replaces the built-in one and is not tried in addition to it, so a signature from
  // the built-in key fails here.
  EXPECT_FALSE(verifyManifestSignature(kDocument, sign(kDocument), otherPem));

  // The signature is one the complete otherPem accepts, so these rejections come from the key
  // text. A key that cannot be read gives false.
  const std::string badKeys[] = {"", "not a key", otherPem.substr(0, 200)};
  for (const std::string& pem : badKeys) EXPECT_FALSE(verifyManifestSignature(kDocument, signature, pem)) << pem;
}
