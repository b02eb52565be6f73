/*
 * Makes a uniquely named folder under the system's temporary directory and, on destruction, widens
 * folder permissions before deleting the tree. Failures to create or write throw, while cleanup
 * errors are dropped.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "base/files.h"

namespace varnok::test {

TempDir::TempDir() {
  // mkdtemp replaces the six X's in this buffer, so afterwards it holds the real name.
  std::string base = std::filesystem::temp_directory_path().string() + "/varnok-test-XXXXXX";
  if (!::mkdtemp(base.data())) throw std::runtime_error("mkdtemp failed");
  path_ = base;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable so they can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator yields a folder before entering it, so the added rights are there in time.
    // Links are skipped because permissions() would follow them to a target that may lie outside
    // the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::at(const std::string& relative) const { return path_ + "/" + relative; }

std::string TempDir::write(const std::string& relative, const std::string& bytes) const {
  std::string full = at(relative);
  if (!base::files::ensureFolders(full) || !base::files::writeFileAtomic(full, bytes))
    throw std::runtime_error("cannot write " + full);
  return full;
}

}  // namespace varnok::test
