// The page files compiled into the executable.
#include "platform/linux/gresource_resources.h"

#include <gtest/gtest.h>

#include "shell/files.h"
#include "shell/ui_files.h"
#include "support/temp_dir.h"

using varnok::platform::linux_layer::GResourceResources;

// The build stages the page files (it pins the page's script in its security policy, draws the
// pictures and copies the fonts) before compiling them in: the staged copies are the reference.
#define VARNOK_STAGED_UI VARNOK_BINARY_DIR "/ui-stage/files/"

TEST(GResourceResources, HoldsThePageFilesAsTheBuildStagedThem) {
  GResourceResources resources;
  auto page = resources.load("ui/launcher.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_FALSE(page->empty());
  EXPECT_EQ(*page, varnok::files::readFile(VARNOK_STAGED_UI "ui/launcher.html").value_or(""));
  EXPECT_FALSE(resources.load("ui/no-such-file.html").has_value());
  EXPECT_FALSE(resources.load("").has_value());

  // Every file the launcher writes that the build staged is compiled in, byte for byte.
  for (const auto& file : varnok::uiFiles()) {
    auto staged = varnok::files::readFile(std::string(VARNOK_STAGED_UI) + file.relativePath);
    if (staged) {
      EXPECT_EQ(resources.load(file.relativePath), staged) << file.relativePath;
    }
  }

  varnok::test::TempDir tmp;
  varnok::writeUiFiles(resources, tmp.path());
  EXPECT_EQ(varnok::files::readFile(tmp.at("ui/launcher.html")), page);
}
