// The page files compiled into the executable.
#include "platform/linux/gresource_resources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "base/files.h"
#include "shell/ui_files.h"
#include "support/temp_dir.h"

using varnok::platform::linux_layer::GResourceResources;

// The build stages the page files (it sets the site in the page's security policy, draws the
// pictures and copies the fonts) before compiling them in: the staged copies are the reference.
#define VARNOK_STAGED_UI VARNOK_BINARY_DIR "/ui-stage/files/"

TEST(GResourceResources, HoldsThePageFilesAsTheBuildStagedThem) {
  GResourceResources resources;
  auto page = resources.load("ui/launcher.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_FALSE(page->empty());
  EXPECT_EQ(*page, varnok::base::files::readFile(VARNOK_STAGED_UI "ui/launcher.html").value_or(""));
  EXPECT_FALSE(resources.load("ui/no-such-file.html").has_value());
  EXPECT_FALSE(resources.load("").has_value());

  // The build staged exactly the files the launcher writes, and compiled each in byte for byte.
  std::set<std::string> rows;
  for (const auto& file : varnok::shell::uiFiles()) {
    rows.insert(file.relativePath);
    auto staged = varnok::base::files::readFile(std::string(VARNOK_STAGED_UI) + file.relativePath);
    ASSERT_TRUE(staged.has_value()) << file.relativePath;
    EXPECT_EQ(resources.load(file.relativePath), staged) << file.relativePath;
  }
  std::set<std::string> stagedFiles;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(VARNOK_STAGED_UI))
    if (entry.is_regular_file())
      stagedFiles.insert(std::filesystem::relative(entry.path(), VARNOK_STAGED_UI).generic_string());
  EXPECT_EQ(stagedFiles, rows);

  varnok::test::TempDir tmp;
  varnok::shell::writeUiFiles(resources, tmp.path());
  EXPECT_EQ(varnok::base::files::readFile(tmp.at("ui/launcher.html")), page);
}
