// The page files compiled into the executable.
#include "platform/linux/gresource_resources.h"

#include <gtest/gtest.h>

#include "shell/files.h"
#include "shell/ui_files.h"
#include "support/temp_dir.h"

using varnok::platform::linux_layer::GResourceResources;

TEST(GResourceResources, HoldsThePageAsItIsInTheSourceTree) {
  GResourceResources resources;
  auto page = resources.load("ui/launcher.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_FALSE(page->empty());
  EXPECT_EQ(*page, varnok::files::readFile(VARNOK_SOURCE_DIR "/ui/launcher.html").value_or(""));
  EXPECT_FALSE(resources.load("ui/no-such-file.html").has_value());
  EXPECT_FALSE(resources.load("").has_value());

  // Every file the launcher writes that the source tree has is compiled in.
  for (const auto& file : varnok::uiFiles()) {
    std::string source = std::string(VARNOK_SOURCE_DIR "/ui/") +
                         (std::string(file.relativePath).starts_with("ui/") ? file.relativePath + 3 : file.relativePath);
    if (varnok::files::fileExists(source)) {
      EXPECT_TRUE(resources.load(file.relativePath).has_value()) << source;
    }
  }

  varnok::test::TempDir tmp;
  varnok::writeUiFiles(resources, tmp.path());
  EXPECT_EQ(varnok::files::readFile(tmp.at("ui/launcher.html")), page);
}
