/*
 * Builds the request that starts the game, choosing by the file's first two bytes between running
 * it directly and passing it to Wine as the first argument.
 */
#include "clients/game_runner.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/files.h"
#include "base/unique_fd.h"

namespace varnok::clients {

bool isWindowsImage(const std::string& path) {
  base::UniqueFd fd(base::files::openRegularFile(AT_FDCWD, path, O_RDONLY));
  // A file that cannot be opened counts as native, so the trouble surfaces when the start is
  // tried.
  if (fd.get() < 0) return false;
  char magic[2] = {0, 0};
  return ::pread(fd.get(), magic, sizeof magic, 0) == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

ClientStart clientStart(const std::string& clientPath, const std::string& gamePath,
                        const std::vector<std::string>& args, const WineSettings& wine) {
  ClientStart start;
  platform::StartRequest& request = start.request;
  request.workingFolder = gamePath;
  if (!isWindowsImage(clientPath)) {
    request.program = clientPath;
    request.args = args;
    return start;
  }
  start.throughWine = true;
  request.program = wine.command;
  request.args.push_back(clientPath);
  request.args.insert(request.args.end(), args.begin(), args.end());
  if (!wine.prefix.empty()) request.environment.emplace_back("WINEPREFIX", wine.prefix);
  // Nothing after the equals sign disables both DLLs, which is what keeps the Mono and Gecko
  // prompts away.
  request.environment.emplace_back("WINEDLLOVERRIDES", "mscoree,mshtml=");
  return start;
}

}  // namespace varnok::clients
