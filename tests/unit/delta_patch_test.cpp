// Updates that bring changed files as deltas: the signed delta list, and the download pass's
// delta path with every way it can fail, each ending in the same game folder as a whole-file
// update would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "base/files.h"
#include "patcher/delta_list.h"
#include "patcher/patch_session.h"
#include "support/patch_fixture.h"
#include "support/publish_fixture.h"

namespace varnok::patcher {
namespace {

using test::FileSet;

std::string bytesOf(const std::string& path) { return base::files::readFile(path).value_or("<missing>"); }

const std::string kSha(64, 'a');

TEST(DeltaList, ReadsWellFormedLinesAndRefusesTheWholeListForAnyBadOne) {
  const std::string good = "data/a.pak\t" + kSha + "\t120\t" + kSha + "\t5000\t" + kSha;
  std::optional<std::vector<DeltaEntry>> list = parseDeltaList(good + "\r\n\n" + "x.dat\t" + kSha + "\t1\t" + kSha +
                                                               "\t1\t" + kSha + "\textra piece\n");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].path, "data/a.pak");
  EXPECT_EQ((*list)[0].deltaSize, 120);
  EXPECT_EQ((*list)[0].resultSize, 5000);
  EXPECT_EQ(deltaListLine((*list)[0]), good + "\n");

  const std::string upper(64, 'A');
  struct Case {
    const char* what;
    std::string line;
  } bad[] = {
      {"five pieces", "data/a.pak\t" + kSha + "\t120\t" + kSha + "\t5000"},
      {"unsafe path", "../a.pak\t" + kSha + "\t120\t" + kSha + "\t5000\t" + kSha},
      {"short hash", "data/a.pak\t" + kSha.substr(1) + "\t120\t" + kSha + "\t5000\t" + kSha},
      {"upper-case hash", "data/a.pak\t" + kSha + "\t120\t" + upper + "\t5000\t" + kSha},
      {"size 0", "data/a.pak\t" + kSha + "\t0\t" + kSha + "\t5000\t" + kSha},
      {"signed size", "data/a.pak\t" + kSha + "\t+120\t" + kSha + "\t5000\t" + kSha},
      {"result past the delta limit",
       "data/a.pak\t" + kSha + "\t120\t" + kSha + "\t" + std::to_string(kMaxDeltaFileBytes + 1) + "\t" + kSha},
      {"the same file twice, in other letters", good + "\nDATA\\A.PAK\t" + kSha + "\t1\t" + kSha + "\t1\t" + kSha},
  };
  for (const Case& c : bad) EXPECT_FALSE(parseDeltaList(good + "\n" + c.line + "\n")) << c.what;
}

TEST(DeltaList, AddressOfADelta) {
  EXPECT_EQ(deltaFileUrl("https://h/autopatcher/7", "data/my file.pak"),
            "https://h/autopatcher/7/deltas/data/my%20file.pak.zst");
}

// Version 100 installed; version 101 changes a pack in three blocks and a small file, and is
// published with deltas from 100.
class DeltaUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::haveTestKey()) GTEST_SKIP() << "the build carries a release key";
    ASSERT_TRUE(site.start());
    ASSERT_TRUE(site.publishBase(100, v100));
    ASSERT_TRUE(site.publishVersion(100, v100));
    ASSERT_TRUE(site.publishVersionWithDeltas(101, v101, 100));
    ASSERT_TRUE(site.latest(101, 100));
    for (const char* name : {"/deltas.txt", "/deltas.sig", "/deltas/data/a.pak.zst"})
      published[name] = bytesOf(site.tree() + "/101" + name);
  }
  std::string served(const std::string& name) const { return site.tree() + "/101" + name; }
  void restoreTree() {
    for (const auto& [name, bytes] : published) ASSERT_TRUE(base::files::writeFileAtomic(served(name), bytes));
  }
  // The list with a.pak's line changed, signed again.
  void resignWith(const std::function<void(DeltaEntry&)>& change) {
    std::optional<std::vector<DeltaEntry>> list = parseDeltaList(published.at("/deltas.txt"));
    ASSERT_TRUE(list);
    std::string text;
    for (DeltaEntry& e : *list) {
      if (e.path == "data/a.pak") change(e);
      text += deltaListLine(e);
    }
    ASSERT_TRUE(test::writeSignedDocument(served("/deltas.txt"), text));
  }
  int requestsFor(const std::string& urlPath, std::size_t since, bool* ranged = nullptr) {
    std::vector<test::RecordedRequest> all = site.server().requests();
    int count = 0;
    for (std::size_t i = since; i < all.size(); ++i) {
      if (all[i].path != urlPath) continue;
      ++count;
      if (ranged) *ranged = all[i].hasHeader("range");
    }
    return count;
  }

  const std::string pack = test::randomBytes(300000, 1);
  const FileSet v100 = {{"Varnok.exe", test::randomBytes(20000, 2)},
                        {"data/a.pak", pack},
                        {"data/b.pak", test::randomBytes(6000, 3)}};
  const FileSet v101 = {{"Varnok.exe", v100.at("Varnok.exe")},
                        {"data/a.pak", test::withBlocksChanged(pack, 3, 10)},
                        {"data/b.pak", test::withBlocksChanged(v100.at("data/b.pak"), 1, 20)}};
  std::map<std::string, std::string> published;
  test::PatchSite site;
};

TEST_F(DeltaUpdate, EveryFailureOnTheDeltaPathEndsInTheSameFolderThroughTheWholeFile) {
  const std::string deltaUrl = "/autopatcher/101/deltas/data/a.pak.zst";
  const std::string packedUrl = "/autopatcher/101/files/data/a.pak.gz";
  const std::string delta = published.at("/deltas/data/a.pak.zst");
  ASSERT_LT(delta.size(), 20000u) << "three blocks of 4 KiB changed in a 300 KB pack";
  FileOps inUse = realFileOps();  // a running client holds the pack: it cannot be replaced, only set aside
  inUse.rename = [real = inUse.rename](int folder, const std::string& from, const std::string& to) {
    struct stat st {};
    return to == "a.pak" && ::fstatat(folder, "a.pak", &st, AT_SYMLINK_NOFOLLOW) == 0 ? EBUSY : real(folder, from, to);
  };
  struct Case {
    const char* what;
    std::function<void(test::TempDir& game)> arrange;
    int deltaRequests;   // for data/a.pak
    int packedRequests;
    bool resumed = false;  // the delta's transfer asked for the rest of a partial one
    FileOps ops = realFileOps();
  } cases[] = {
      {"the delta as published", [](test::TempDir&) {}, 1, 0},
      {"a partial delta left by an earlier run is resumed",
       [&](test::TempDir& game) { game.write("data/a.pak.delta", delta.substr(0, delta.size() / 2)); }, 1, 0, true},
      {"the delta damaged on the server",
       [&](test::TempDir&) {
         std::string damaged = delta;
         damaged[damaged.size() / 2] ^= 0x40;
         ASSERT_TRUE(base::files::writeFileAtomic(served("/deltas/data/a.pak.zst"), damaged));
       },
       1, 1},
      {"the delta missing on the server", [&](test::TempDir&) { ::unlink(served("/deltas/data/a.pak.zst").c_str()); },
       1, 1},
      {"a signed delta that is no zstd frame",
       [&](test::TempDir&) {
         std::string junk = test::randomBytes(delta.size(), 5);
         ASSERT_TRUE(base::files::writeFileAtomic(served("/deltas/data/a.pak.zst"), junk));
         resignWith([&](DeltaEntry& e) { e.deltaSha256 = net::sha256FileHex(served("/deltas/data/a.pak.zst")); });
       },
       1, 1},
      {"a result other than the listed one", [&](test::TempDir&) { resignWith([](DeltaEntry& e) { e.resultSha256 = kSha; }); },
       1, 1},
      {"more bytes sent than the signed delta size",
       [&](test::TempDir&) { resignWith([](DeltaEntry& e) { e.deltaSize -= 100; }); }, 1, 1},
      {"the local file is not the delta's base", [](test::TempDir& game) { game.write("data/a.pak", "the player's"); },
       0, 1},
      {"an unsigned list", [&](test::TempDir&) { ::unlink(served("/deltas.sig").c_str()); }, 0, 1},
      {"a list changed after it was signed",
       [&](test::TempDir&) {
         std::string text = published.at("/deltas.txt");
         text[text.find('\t') + 1] = text[text.find('\t') + 1] == '0' ? '1' : '0';
         ASSERT_TRUE(base::files::writeFileAtomic(served("/deltas.txt"), text));
       },
       0, 1},
      {"a file in use", [](test::TempDir&) {}, 1, 0, false, inUse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir game;
    for (const auto& [path, content] : v100) game.write(path, content);
    game.write("kaldor.ini", "100");
    restoreTree();
    c.arrange(game);
    const std::size_t since = site.server().requests().size();

    test::SessionRun run(site, game.path(), c.ops);
    PatchSnapshot end = run.runToEnd(PatchMode::Update);
    EXPECT_EQ(end.state, PatchState::Ready) << end.title << " " << end.message;
    EXPECT_EQ(end.message, "Update complete \u2014 you are ready to play.");
    EXPECT_TRUE(test::folderHolds(game.path(), v101));
    bool ranged = false;
    EXPECT_EQ(requestsFor(deltaUrl, since, &ranged), c.deltaRequests);
    EXPECT_EQ(requestsFor(packedUrl, since), c.packedRequests);
    EXPECT_EQ(ranged, c.resumed);
    if (c.packedRequests == 0) {
      EXPECT_LT(end.passBytes, static_cast<std::int64_t>(bytesOf(site.packedFile(101, "data/a.pak")).size()))
          << "the bytes counted are the deltas'";
    }
    // The progress ends at its total whichever way the files came.
    EXPECT_EQ(end.passBytes, end.passTotal);
    for (const char* leftover : {".delta", ".gz", ".new", ".old"}) {
      EXPECT_FALSE(base::files::fileExists(game.at(std::string("data/a.pak") + leftover))) << leftover;
    }
  }
}

}  // namespace
}  // namespace varnok::patcher
