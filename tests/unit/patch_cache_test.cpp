#include "patcher/patch_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "patcher/patch_session.h"
#include "support/patch_fixture.h"
#include "support/publish_fixture.h"

namespace varnok::patcher {
namespace {

TEST(ClearCache, RemovesEveryPackedCopyAndDeltaUnderTheFolder) {
  test::TempDir game;
  test::TempDir elsewhere;
  for (const char* removed :
       {"a.pak.gz", "data/deep/b.gz", "f.gz/g.gz", "lib/log/crash.dmp.gz", "x.tar.gz", "data/c.pak.delta"})
    game.write(removed, "packed");
  for (const char* kept : {"c.GZ", "d.gzip", "e.gz.txt", "Varnok.exe", "data/c.pak.DELTA", "deltas"}) game.write(kept, "kept");
  std::string outside = elsewhere.write("outside.gz", "not in the game folder");
  ASSERT_EQ(::symlink(outside.c_str(), game.at("link.gz").c_str()), 0);
  bool asRoot = ::geteuid() == 0;
  if (!asRoot) {
    game.write("locked/h.gz", "cannot be reached");
    ::chmod(game.at("locked").c_str(), 0);
  }

  PatchSession idle(PatchSessionConfig{});
  EXPECT_EQ(clearCache(game.path(), idle), 6);
  for (const char* kept : {"c.GZ", "d.gzip", "e.gz.txt", "Varnok.exe", "data/c.pak.DELTA", "deltas"}) EXPECT_TRUE(base::files::fileExists(game.at(kept))) << kept;
  EXPECT_FALSE(base::files::fileExists(game.at("data/deep/b.gz")));
  EXPECT_TRUE(base::files::fileExists(outside));
  if (!asRoot) ::chmod(game.at("locked").c_str(), 0755);

  EXPECT_EQ(clearCache(game.at("no such folder"), idle), 0);
}

TEST(ClearCache, DoesNothingWhileARunIsUnderWay) {
  if (!test::haveTestKey()) GTEST_SKIP() << "the build carries a release key";
  test::PatchSite site;
  ASSERT_TRUE(site.start());
  ASSERT_TRUE(site.latest(7, 0));
  site.server().setFault("/autopatcher/latest.txt", test::Fault::stallAfterHeaders());
  test::TempDir game;
  game.write("data/a.pak.gz", "being downloaded");
  test::SessionRun run(site, game.path());
  run.session().start(PatchMode::Update);
  ASSERT_TRUE(run.waitForState(PatchState::Checking));
  EXPECT_EQ(clearCache(game.path(), run.session()), std::nullopt);
  EXPECT_TRUE(base::files::fileExists(game.at("data/a.pak.gz")));
  // Once the run has ended, the same call deletes the file it left alone before.
  run.session().stop();
  EXPECT_EQ(clearCache(game.path(), run.session()), 1);
}

}  // namespace
}  // namespace varnok::patcher
