#include "base/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace varnok::base::files {
namespace {

unsigned modeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
}

// A data folder as an older launcher and the web engine left it: everything below is closed to
// others, the owner's own bits stay, and a link out of the folder is not followed.
TEST(PrivateFolder, MakeTreePrivateClosesEverythingBelowButFollowsNoLink) {
  test::TempDir tmp;
  std::string data = tmp.at("data");
  tmp.write("data/settings.ini", "x");
  tmp.write("data/webview/cache/hsts-storage.sqlite", "x");
  tmp.write("data/app/tool", "x");
  std::string outside = tmp.write("outside.txt", "x");
  ::chmod(data.c_str(), 0755);
  ::chmod(tmp.at("data/webview").c_str(), 0775);
  ::chmod(tmp.at("data/webview/cache").c_str(), 0755);
  ::chmod(tmp.at("data/settings.ini").c_str(), 0644);
  ::chmod(tmp.at("data/webview/cache/hsts-storage.sqlite").c_str(), 0664);
  ::chmod(tmp.at("data/app/tool").c_str(), 0755);
  ::chmod(outside.c_str(), 0644);
  ASSERT_EQ(::symlink(outside.c_str(), tmp.at("data/link").c_str()), 0);

  makeTreePrivate(data);

  struct Case {
    const char* path;
    unsigned mode;
  } cases[] = {
      {"data", 0700},
      {"data/webview", 0700},
      {"data/webview/cache", 0700},
      {"data/settings.ini", 0600},
      {"data/webview/cache/hsts-storage.sqlite", 0600},
      {"data/app/tool", 0700},
      {"outside.txt", 0644},
  };
  for (const Case& c : cases) EXPECT_EQ(modeOf(tmp.at(c.path)), c.mode) << c.path;
}

TEST(PrivateFolder, EnsurePrivateFolderRefusesAFileInTheWay) {
  test::TempDir tmp;
  tmp.write("data", "a file");
  EXPECT_FALSE(ensurePrivateFolder(tmp.at("data")));
  EXPECT_FALSE(ensurePrivateFolder(tmp.at("data/VarnokLauncher")));
  EXPECT_FALSE(ensurePrivateFolder(""));
  EXPECT_TRUE(ensurePrivateFolder(tmp.at("a/b/c")));
  EXPECT_EQ(modeOf(tmp.at("a/b/c")), 0700u);
}

}  // namespace
}  // namespace varnok::base::files
