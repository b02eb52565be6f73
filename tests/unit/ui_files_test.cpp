#include "shell/ui_files.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/files.h"
#include "fakes/fake_resources.h"
#include "support/temp_dir.h"

using varnok::test::FakeResources;
using varnok::test::TempDir;

namespace {

FakeResources fullSet() {
  FakeResources resources;
  for (const auto& file : varnok::shell::uiFiles()) resources.files[file.relativePath] = "bytes of " + std::string(file.relativePath);
  return resources;
}

std::string readText(const std::string& path) { return varnok::base::files::readFile(path).value_or("<missing>"); }

}  // namespace

TEST(UiFiles, EveryRowIsWrittenBelowAppDir) {
  TempDir tmp;
  std::string appDir = tmp.at("data/VarnokLauncher/app");
  ASSERT_TRUE(varnok::shell::writeUiFiles(fullSet(), appDir));
  std::set<std::string> paths;
  std::set<int> numbers;
  for (const auto& file : varnok::shell::uiFiles()) {
    paths.insert(file.relativePath);
    numbers.insert(file.resourceId);
    EXPECT_EQ(readText(appDir + "/" + file.relativePath), "bytes of " + std::string(file.relativePath));
  }
  // One row per file and per resource number; the page comes with its sheet and all its scripts.
  EXPECT_EQ(paths.size(), varnok::shell::uiFiles().size());
  EXPECT_EQ(numbers.size(), varnok::shell::uiFiles().size());
  for (const char* part : {"ui/launcher.html", "ui/launcher.css", "ui/texts.js", "ui/mock-host.js", "ui/launcher.js",
                           "ui/festive.js", "feeds-samples/nav.json"})
    EXPECT_TRUE(paths.count(part)) << part;
}

TEST(UiFiles, MissingOrEmptyRowsFailWithoutStoppingTheOthers) {
  TempDir tmp;
  std::string appDir = tmp.at("app");
  tmp.write("app/ui/assets/bg.jpg", "previous background");
  FakeResources resources = fullSet();
  resources.files.erase("ui/assets/bg.jpg");
  resources.files["feeds-samples/tips.json"] = "";

  EXPECT_FALSE(varnok::shell::writeUiFiles(resources, appDir));
  EXPECT_EQ(readText(appDir + "/ui/assets/bg.jpg"), "previous background");
  EXPECT_FALSE(varnok::base::files::fileExists(appDir + "/feeds-samples/tips.json"));
  EXPECT_EQ(readText(appDir + "/" + varnok::shell::uiFiles().back().relativePath),
            "bytes of " + std::string(varnok::shell::uiFiles().back().relativePath));  // the last row
  EXPECT_EQ(readText(appDir + "/ui/launcher.html"), "bytes of ui/launcher.html");
}

TEST(UiFiles, EditsOnDiskAreReplacedOnTheNextStart) {
  TempDir tmp;
  std::string appDir = tmp.at("app");
  ASSERT_TRUE(varnok::shell::writeUiFiles(fullSet(), appDir));
  tmp.write("app/ui/launcher.html", "<script>edited</script>");
  ASSERT_TRUE(varnok::shell::writeUiFiles(fullSet(), appDir));
  EXPECT_EQ(readText(appDir + "/ui/launcher.html"), "bytes of ui/launcher.html");
}

TEST(UiFiles, AnUnwritableFolderIsReportedNotFatal) {
  TempDir tmp;
  tmp.write("app", "a file where the folder should be");
  EXPECT_FALSE(varnok::shell::writeUiFiles(fullSet(), tmp.at("app")));
  EXPECT_EQ(readText(tmp.at("app")), "a file where the folder should be");
}
