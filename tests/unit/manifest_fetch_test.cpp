#include "patcher/manifest_fetch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "base/files.h"
#include "base/process_values.h"
#include "support/publish_fixture.h"
#include "support/temp_dir.h"
#include "support/test_https_server.h"

namespace varnok::patcher {
namespace {

const std::string kSha(64, 'a');
constexpr int kStableLauncher = 279;
constexpr int kBetaLauncher = 281;  // tells which document was used when the versions are equal

// A signed tree served at "/autopatcher" by the test server, and a source pointing at it.
class ManifestFetch : public ::testing::Test {
 protected:
  // The skip has to come first: it leaves SetUp at once and the test body does not run. The
  // channel is cleared because a default ManifestSource takes it from the process-wide setting,
  // which would otherwise decide which documents are read.
  void SetUp() override {
    if (!test::haveTestKey()) GTEST_SKIP() << "the build carries a release key";
    test::trustTestCa();
    ASSERT_TRUE(server.start());
    source.patchRoot = server.url("/autopatcher");
    source.publicKeyPem = test::testPublicKeyPem();
    source.channelPath.clear();
  }

  // A signed document below the tree ("latest.txt", "channels/beta/latest.txt", "7/checksums.txt").
  void signedDocument(const std::string& relative, const std::string& text) {
    // A failed assertion here leaves only this helper; the calling test carries on with the
    // failure recorded.
    ASSERT_TRUE(test::writeSignedDocument(site.at("autopatcher/" + relative), text)) << relative;
  }
  void latest(const std::string& relative, int gameVersion, int launcherVersion = kStableLauncher) {
    signedDocument(relative, "game_version=" + std::to_string(gameVersion) +
                                 "\nlauncher_version=" + std::to_string(launcherVersion) + "\n");
  }
  // Removing a tree that does not exist yet is no error, so the first case of a table can call
  // this too.
  void clearTree() { std::filesystem::remove_all(site.at("autopatcher")); }

  test::TempDir site;
  // Declared after the folder because it is built from its path; it is also destroyed first, so
  // the folder outlasts the server.
  test::TestHttpsServer server{site.path()};
  ManifestSource source;
};

TEST_F(ManifestFetch, LatestIsDownloadedVerifiedAndParsed) {
  signedDocument("latest.txt", "game_version=102\nbase_version=100\nlauncher_version=280\nlauncher_checksum=" +
                                   kSha + "\nlauncher_size=5000\n");
  VersionInfo info;
  ASSERT_TRUE(fetchLatest(source.patchRoot, info, true, source));
  EXPECT_EQ(info.gameVersion, 102);
  EXPECT_EQ(info.baseVersion, 100);
  EXPECT_EQ(info.launcherVersion, 280);
  EXPECT_EQ(info.launcherChecksum, kSha);
  EXPECT_EQ(info.launcherSize, 5000);

  VersionInfo withoutBase;
  // The same document is read without asking for the base version: the field stays 0 although the
  // text says 100.
  ASSERT_TRUE(fetchLatest(source.patchRoot, withoutBase, false, source));
  EXPECT_EQ(withoutBase.baseVersion, 0);
  EXPECT_EQ(withoutBase.gameVersion, 102);
}

TEST_F(ManifestFetch, LatestFailsOnADownloadSignatureOrFormatFault) {
  // Only the last case succeeds. Its key stands under a section header and so does not count as
  // the game version, yet the document is signed and well formed, so the fetch returns true with
  // version 0.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool ok;
  } cases[] = {
      {"no documents", [] {}, false},
      {"no signature", [&] { site.write("autopatcher/latest.txt", "game_version=5\n"); }, false},
      {"text changed after signing",
       [&] {
         latest("latest.txt", 5);
         // Overwrites the text alone. The signature made for version 5 stays beside a document
         // that now says 6.
         site.write("autopatcher/latest.txt", "game_version=6\nlauncher_version=279\n");
       },
       false},
      {"server error on the signature",
       [&] {
         latest("latest.txt", 5);
         // The fault is spent after one request and the signature behind it is valid, so a second
         // try would succeed; the expected false means one server error ends the fetch.
         server.setFault("/autopatcher/latest.sig", test::Fault::respond(500, "oops").once());
       },
       false},
      {"signed but malformed", [&] { signedDocument("latest.txt", "game_version=5\n # note\n"); }, false},
      {"signed without a usable game version", [&] { signedDocument("latest.txt", "[s]\ngame_version=5\n"); },
       true},
  };
  for (const Case& c : cases) {
    clearTree();
    c.arrange();
    VersionInfo info;
    // A value no document here holds, so the 0 checked below must have been written by the fetch.
    info.gameVersion = -7;
    EXPECT_EQ(fetchLatest(source.patchRoot, info, true, source), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(info.gameVersion, 0) << c.what;
    }
  }
}

TEST_F(ManifestFetch, ChannelRuleChoosesStableOrBeta) {
  // Beta wins when its version is at least the stable one: 9 against 10 gives stable, 10 against
  // 10 gives beta. At equal versions only the launcher version, 281 or 279, shows which document
  // was read. If one document is missing, the other is used.
  struct Case {
    const char* what;
    int stable;  // 0: no stable document
    int beta;    // 0: no beta document
    bool channel;
    bool ok;
    int gameVersion;
    bool betaChosen;
  } cases[] = {
      {"beta one version behind", 10, 9, true, true, 10, false},
      {"beta at the same version", 10, 10, true, true, 10, true},
      {"beta ahead", 10, 11, true, true, 11, true},
      {"stable unreachable", 0, 9, true, true, 9, true},
      {"beta unreachable", 10, 0, true, true, 10, false},
      {"neither reachable", 0, 0, true, false, 0, false},
      {"no channel chosen", 10, 11, false, true, 10, false},
  };
  for (const Case& c : cases) {
    clearTree();
    if (c.stable) latest("latest.txt", c.stable);
    if (c.beta) latest("channels/beta/latest.txt", c.beta, kBetaLauncher);
    source.channelPath = c.channel ? "/channels/beta" : "";
    VersionInfo info;
    std::string root;
    EXPECT_EQ(fetchLatestForChannel(info, root, source), c.ok) << c.what;
    // Checked before the failure exit on purpose: with neither document reachable the root is
    // still set, to the stable one.
    EXPECT_EQ(root, c.betaChosen ? source.patchRoot + "/channels/beta" : source.patchRoot) << c.what;
    if (!c.ok) continue;
    EXPECT_EQ(info.gameVersion, c.gameVersion) << c.what;
    EXPECT_EQ(info.launcherVersion, c.betaChosen ? kBetaLauncher : kStableLauncher) << c.what;
  }

  // The default source follows the channel of the settings.
  base::setChannelPath("beta");
  EXPECT_EQ(ManifestSource{}.channelPath, "/channels/beta");
  // The setting belongs to the process, so it is put back for the tests that run after this one.
  base::setChannelPath("");
  EXPECT_EQ(ManifestSource{}.channelPath, "");
}

TEST_F(ManifestFetch, FileListsOfPublishedFoldersReadBack) {
  ASSERT_TRUE(
      test::publishTestFileSet(site.at("autopatcher/7"), {{"Varnok.exe", "abc"}, {"data/x.bin", "12345"}}));
  ASSERT_TRUE(test::publishTestFileSet(site.at("autopatcher/base/3"), {{"Varnok.exe", "full install"}}));

  // Starts at -1 so that a total never written would show. The contents are 3 and 5 bytes long,
  // which gives 8.
  std::atomic<std::int64_t> total{-1};
  std::vector<ManifestEntry> list = fetchFileList(versionRoot(source.patchRoot, 7), &total, source);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].path, "Varnok.exe");
  EXPECT_EQ(list[1].path, "data/x.bin");
  EXPECT_EQ(total.load(), 8);

  list = fetchFileList(baseRoot(source.patchRoot, 3), &total, source);
  ASSERT_EQ(list.size(), 1u);
  // The 12 bytes of the one base file replace the earlier 8; the counter is set, not added to.
  EXPECT_EQ(total.load(), 12);
}

TEST_F(ManifestFetch, FileListFailuresGiveAnEmptyListAndLeaveTheCounter) {
  // A complete line has five fields separated by tabs. The short line in the table has four and
  // yields no entry.
  const std::string good = "Varnok.exe\t3\t20\tFF\t" + kSha + "\n";
  // A single bad path empties the whole list: that case puts a valid line before it, and the valid
  // line is not returned either.
  struct Case {
    const char* what;
    std::function<void()> arrange;
  } cases[] = {
      {"not published", [] {}},
      {"text changed after signing",
       [&] {
         signedDocument("7/checksums.txt", good);
         site.write("autopatcher/7/checksums.txt", good + good);
       }},
      {"a path that leaves the game folder",
       [&] { signedDocument("7/checksums.txt", good + "../x\t1\t1\tFF\t" + kSha + "\n"); }},
      {"only short lines", [&] { signedDocument("7/checksums.txt", "Varnok.exe\t3\t20\tFF\n"); }},
  };
  for (const Case& c : cases) {
    clearTree();
    c.arrange();
    // 99 stands for an earlier total, which a failed fetch must leave alone.
    std::atomic<std::int64_t> total{99};
    EXPECT_TRUE(fetchFileList(versionRoot(source.patchRoot, 7), &total, source).empty()) << c.what;
    EXPECT_EQ(total.load(), 99) << c.what;
  }
}

TEST_F(ManifestFetch, ThePublishedGameTakesTheLargerOfItsFullInstallSetAndItsCurrentVersion) {
  struct Case {
    const char* what;
    std::string latestText;
    bool publishBase, publishCurrent;
    std::int64_t expected;
  } cases[] = {
      // The full-install set (12 bytes) updated to version 7 (8 bytes): the set is the larger.
      {"base and current", "game_version=7\nbase_version=3\n", true, true, 12},
      {"current only", "game_version=7\n", true, true, 8},
      {"full-install list missing", "game_version=7\nbase_version=3\n", false, true, 8},
      {"no list at all", "game_version=7\nbase_version=3\n", false, false, 0},
      {"no usable version", "base_version=3\n", true, true, 0},
      {"no version document", "", true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearTree();
    if (!c.latestText.empty()) signedDocument("latest.txt", c.latestText);
    if (c.publishCurrent) {
      ASSERT_TRUE(test::publishTestFileSet(site.at("autopatcher/7"), {{"Varnok.exe", "abc"}, {"data/x.bin", "12345"}}));
    }
    if (c.publishBase) {
      ASSERT_TRUE(test::publishTestFileSet(site.at("autopatcher/base/3"), {{"Varnok.exe", "full install"}}));
    }
    EXPECT_EQ(publishedGameBytes(source), c.expected);
  }
}

}  // namespace
}  // namespace varnok::patcher
