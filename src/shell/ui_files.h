// The page files the launcher carries inside its executable, written to appDir at every start.
#pragma once

#include <array>
#include <string>

#include "platform/resources.h"

namespace varnok {

struct UiFile {
  int resourceId;            // the file's number in the launcher's resource table
  const char* relativePath;  // its path below appDir, and its name in the resources
};

// The twenty page files: the page, its images and fonts, the sample feeds, the seasonal script.
const std::array<UiFile, 20>& uiFiles();

// Writes every page file to appDir + "/" + its relative path, each replaced atomically. A row
// that is missing, empty or cannot be written keeps the previous file and makes the result
// false; the other rows are still written.
bool writeUiFiles(const platform::Resources& resources, const std::string& appDir);

}  // namespace varnok
