// A file of a download pass as its stages see it: its folder, held open from the walk down from
// the game folder, and its name there; the packed, unpacked and delta copies lie beside it.
#pragma once

#include <string>

#include "patcher/download_engine.h"
#include "patcher/file_list.h"
#include "patcher/folder_handles.h"

namespace varnok::patcher {

struct TargetFile {
  FolderHandles::Handle folder;
  std::string name;
  std::string path;  // for the folder syncs and the set-aside names

  int fd() const { return folder->fd(); }
  std::string packed() const { return name + ".gz"; }
  std::string unpacked() const { return name + ".new"; }
  std::string delta() const { return name + ".delta"; }
};

// The replaced file keeps its permissions (the client stays executable); a new file is
// executable only when it is a program.
unsigned modeForTarget(int folder, const std::string& name);

// The entry fails with `reason`, counted in `result` (`local`: a cause on this machine).
void recordFailure(ManifestEntry& entry, const std::string& reason, DownloadResult& result, bool local);

}  // namespace varnok::patcher
