#include "core/sealed_value.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/base64.h"
#include "base/files.h"
#include "fakes/fake_secret_store.h"
#include "support/temp_dir.h"

namespace varnok::shell {
namespace {

TEST(Base64, EncodesTheStandardVectors) {
  const std::pair<const char*, const char*> cases[] = {{"", ""},         {"f", "Zg=="},     {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},  {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"}};
  for (auto [plain, encoded] : cases) {
    EXPECT_EQ(base::base64::encode(plain), encoded);
    EXPECT_EQ(base::base64::decode(encoded), plain);
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(base::base64::decode(base::base64::encode(all)), all);
  // The bits 11111011 11111111 split into 62, 63 and a padded 60, so this pins + and /, the last
  // two characters of the standard alphabet.
  EXPECT_EQ(base::base64::encode("\xfb\xff"), "+/8=");
}

TEST(Base64, DecodeSkipsPaddingAndForeignCharacters) {
  // Without its padding Zm9vYg still carries 36 bits: four whole bytes come out and the spare four
  // bits are dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"Zm9v\r\nYmFy", "foobar"}, {"Zm9vYg", "foob"}, {"Zm=9v", "foo"}, {" *Zm9vYmE=* ", "fooba"}, {"@#!", ""}};
  for (auto [text, plain] : cases) EXPECT_EQ(base::base64::decode(text), plain) << text;
}

struct SealedFixture : ::testing::Test {
  test::TempDir dir;
  test::FakeSecretStore store;
  std::string keyFile = dir.at("data/launcher.key");

  core::SealedValues make(const std::string& machine = "machine-a", unsigned user = 1000) {
    return core::SealedValues(store, keyFile, machine, user);
  }
};

TEST_F(SealedFixture, RoundTripsAndKeepsTheKeyInTheStore) {
  core::SealedValues first = make();
  EXPECT_EQ(store.lookups, 0);  // nothing is asked before the first use
  std::string token = "tok-\xC3\xA9" + std::string(3000, 'x');
  std::string sealed = first.seal(token);
  ASSERT_FALSE(sealed.empty());
  EXPECT_EQ(sealed.find("tok-"), std::string::npos);
  EXPECT_NE(first.seal(token), sealed);  // a fresh nonce each time
  EXPECT_EQ(first.unseal(sealed), token);
  EXPECT_EQ(first.unseal(first.seal("")), "");
  EXPECT_EQ(store.lookups, 1);

  ASSERT_EQ(store.items.count(core::SealedValues::kMasterKeyName), 1u);
  EXPECT_EQ(base::base64::decode(store.items[core::SealedValues::kMasterKeyName]).size(), 32u);
  EXPECT_FALSE(base::files::fileExists(keyFile));
  EXPECT_EQ(make().unseal(sealed), token);  // a later run opens it
}

TEST_F(SealedFixture, ForeignOrDamagedValuesOpenAsEmpty) {
  std::string sealed = make().seal("secret token");
  std::string blob = base::base64::decode(sealed);
  ASSERT_EQ(blob.size(), 1 + 12 + 12 + 16u);

  EXPECT_EQ(make("machine-b", 1000).unseal(sealed), "");
  EXPECT_EQ(make("machine-a", 1001).unseal(sealed), "");

  core::SealedValues values = make();
  // One byte changed in the version, the nonce, the ciphertext and the tag.
  for (size_t at : {size_t{0}, size_t{5}, size_t{20}, blob.size() - 1}) {
    std::string tampered = blob;
    tampered[at] = static_cast<char>(tampered[at] ^ 0x01);
    EXPECT_EQ(values.unseal(base::base64::encode(tampered)), "") << "byte " << at;
  }
  for (const char* text : {"", "not base64 at all!", "AQ==", "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRob"})
    EXPECT_EQ(values.unseal(text), "") << text;
  EXPECT_EQ(values.unseal(sealed), "secret token");
}

TEST_F(SealedFixture, WithoutAStoreTheKeyLivesInAPrivateFile) {
  for (bool unavailable : {true, false}) {
    SCOPED_TRACE(unavailable ? "store unavailable" : "store refuses to keep the key");
    ::unlink(keyFile.c_str());
    // A key left from the first round would hide a failure in the second, so both places are
    // emptied.
    store.items.clear();
    store.unavailable = unavailable;
    store.failStore = !unavailable;
    std::string sealed = make().seal("token");
    ASSERT_FALSE(sealed.empty());
    struct stat st {};
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The file holds the 32 raw bytes, whereas the store holds them as base64.
    EXPECT_EQ(st.st_size, 32);
    EXPECT_EQ(make().unseal(sealed), "token");
  }
}

TEST_F(SealedFixture, AKeyFileReadableByOthersIsTightenedAndStillUsed) {
  store.unavailable = true;
  std::string sealed = make().seal("token");
  ASSERT_EQ(::chmod(keyFile.c_str(), 0644), 0);
  EXPECT_EQ(make().unseal(sealed), "token");
  struct stat st {};
  ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SealedFixture, AKeyFileStillOpensItsValuesOnceAStoreAppears) {
  store.unavailable = true;
  std::string sealed = make().seal("token");
  store.unavailable = false;
  // The store now answers but holds no key. The file has to be consulted before a new key is made,
  // or the earlier value could not be opened.
  EXPECT_EQ(make().unseal(sealed), "token");
}

// A keyring that must ask for its password answers whenever the player does: the first seal
// does not wait for it, and the key is there once it has answered.
TEST_F(SealedFixture, TheFirstSealDoesNotWaitForTheKeyring) {
  struct Case {
    const char* what;
    bool cancelled;     // the prompt was cancelled: the lookup answers Unavailable
    bool storeRefused;  // it was cancelled when asked to keep a new key
    bool keyInStore;
  } cases[] = {
      {"prompt answered", false, false, true},
      {"prompt cancelled", true, false, false},
      {"prompt cancelled when the key was to be kept", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(keyFile.c_str());
    store = test::FakeSecretStore();
    store.holdAnswers = true;
    core::SealedValues values = make();
    int ready = 0;
    values.onKeyReady([&ready] { ++ready; });

    EXPECT_EQ(values.seal("token"), "") << "no key yet, and none in the clear";
    EXPECT_EQ(values.seal("token"), "");
    EXPECT_EQ(store.held.size(), 1u) << "one question to the keyring";
    store.unavailable = c.cancelled;
    store.answerHeld();  // the lookup
    if (!c.cancelled) {
      EXPECT_EQ(ready, 0);
      ASSERT_EQ(store.held.size(), 1u) << "a new key for the keyring to keep";
      store.failStore = c.storeRefused;
      store.answerHeld();
    }
    EXPECT_EQ(ready, 1);
    EXPECT_TRUE(store.held.empty());
    std::string sealed = values.seal("token");
    ASSERT_FALSE(sealed.empty());
    EXPECT_EQ(store.items.count(core::SealedValues::kMasterKeyName), c.keyInStore ? 1u : 0u);
    EXPECT_EQ(base::files::fileExists(keyFile), !c.keyInStore) << "the key file stands in for the keyring";
    if (!c.keyInStore) {
      struct stat st {};
      ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    store.holdAnswers = false;
    store.unavailable = false;
    store.failStore = false;
    EXPECT_EQ(make().unseal(sealed), "token") << "a later run opens it";
  }
}

TEST_F(SealedFixture, AKeyringPromptCancelledAtStartIsNotAskedAgainInThatRun) {
  std::string sealed = make().seal("token");
  store.unavailable = true;  // locked, and the player cancels its prompt
  core::SealedValues values = make();
  EXPECT_EQ(values.unseal(sealed), "");
  const int asked = store.lookups;
  EXPECT_FALSE(values.seal("new token").empty());
  EXPECT_EQ(store.lookups, asked);
  EXPECT_TRUE(base::files::fileExists(keyFile));
}

TEST_F(SealedFixture, AKeyringAnsweringAfterTheValuesAreGoneChangesNothing) {
  store.holdAnswers = true;
  int ready = 0;
  {
    core::SealedValues values = make();
    values.onKeyReady([&ready] { ++ready; });
    EXPECT_EQ(values.seal("token"), "");
  }
  store.answerHeld();
  store.answerHeld();
  EXPECT_EQ(ready, 0);
  EXPECT_TRUE(store.held.empty());
}

TEST_F(SealedFixture, NoKeyAnywhereSealsNothing) {
  store.unavailable = true;
  std::string blocker = dir.write("blocker", "a file where a folder should be");
  core::SealedValues values(store, blocker + "/launcher.key", "machine-a", 1000);
  EXPECT_EQ(values.seal("token"), "");
  EXPECT_EQ(values.unseal(make().seal("token")), "");
}

}  // namespace
}  // namespace varnok::shell
