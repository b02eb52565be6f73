// The page files the launcher carries inside its executable, written to appDir at every start.
#pragma once

#include <span>
#include <string>

#include "platform/resources.h"

namespace varnok::shell {

struct UiFile {
  int resourceId;            // the file's number in the launcher's resource table
  const char* relativePath;  // its path below appDir, and its name in the resources
};

// The page files: the page, its style sheet and scripts, its images and fonts, the sample feeds.
// The rows come from ui/files.txt, the list the build stages and compiles in.
std::span<const UiFile> uiFiles();

// Writes every page file to appDir + "/" + its relative path, each replaced atomically. A row
// that is missing, empty or cannot be written keeps the previous file and makes the result
// false; the other rows are still written.
bool writeUiFiles(const platform::Resources& resources, const std::string& appDir);

}  // namespace varnok::shell
