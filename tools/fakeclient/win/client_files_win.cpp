// The game folder's files as the Windows client keeps them (the declarations are shared with
// the Linux client in ../client_files.h). Under Wine the launch record carries Unix paths, the
// ones the launcher on Linux sees.
#include <windows.h>

#include <cstdio>

#include "base/product.h"
#include "client_files.h"
#include "client_records.h"
#include "game_config.h"
#include "win_files.h"

namespace fakeclient {
namespace {

namespace product = varnok::base::product;
using win::windowsError;

void writeOrWarn(const std::string& path, const std::string& bytes) {
  unsigned long error = 0;
  if (!win::writeFileAtomic(path, bytes, error)) warn("cannot write " + path + " (" + windowsError(error) + ")");
}

// Wine's own kernel32 exports; absent on Windows.
using UnixNameOf = char*(__cdecl*)(const wchar_t*);

UnixNameOf wineUnixNameOf() {
  return reinterpret_cast<UnixNameOf>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

// The Unix path of a Windows path under Wine; the Windows path itself elsewhere.
std::string hostPath(const std::wstring& windowsPath) {
  if (UnixNameOf unixNameOf = wineUnixNameOf()) {
    if (char* name = unixNameOf(windowsPath.c_str())) {
      std::string path = name;
      HeapFree(GetProcessHeap(), 0, name);
      return path;
    }
  }
  return win::utf8(windowsPath);
}

// The Windows process id: under Wine not the Unix pid that the launcher started and that the
// window's _NET_WM_PID carries (no Windows call tells that one).
std::uint32_t ownPid() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

std::wstring currentFolder() {
  std::wstring path(32768, L'\0');
  path.resize(GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data()));
  return path;
}

std::wstring ownFile() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

}  // namespace

void warn(const std::string& message) {
  std::fprintf(stderr, "fakeclient: %s\n", message.c_str());
  std::fflush(stderr);
}

void appendLaunchRecord(const std::string& gameFolder, const std::vector<std::string>& args,
                        const ClientArgs& parsed, std::int64_t startMs) {
  ProcessFacts process{ownPid(), hostPath(currentFolder()), hostPath(ownFile())};
  std::string path = gameFolder + kLaunchLog;
  unsigned long error = 0;
  if (!win::appendToFile(path, launchRecordLine(process, args, parsed, startMs), error))
    warn("cannot append to " + path + " (" + windowsError(error) + ")");
}

void writeSessionMarkers(const std::string& gameFolder, std::int64_t startMs) {
  std::string text = sessionMarkerText(ownPid(), startMs);
  writeOrWarn(gameFolder + product::kClientSessionFile, text);
  writeOrWarn(gameFolder + product::kLastSessionMarker, text);
}

void removeSessionMarkers(const std::string& gameFolder) {
  for (const char* marker : {product::kClientSessionFile, product::kLastSessionMarker}) {
    std::string path = gameFolder + marker;
    unsigned long error = 0;
    if (!win::removeFile(path, error)) warn("cannot remove " + path + " (" + windowsError(error) + ")");
  }
}

void writePlayReminder(const std::string& gameFolder, long long dueSeconds, int extra) {
  writeOrWarn(gameFolder + product::kPlayReminderFile, playReminderText(dueSeconds, extra));
}

void writeCrashDump(const std::string& gameFolder, std::int64_t nowMs) {
  writeOrWarn(gameFolder + kDumpFolder + crashDumpName(ownPid(), nowMs), crashDumpBytes(ownPid(), nowMs));
}

std::optional<GameConfigSnapshot> readGameConfig(const std::string& gameFolder) {
  std::string path = gameFolder + kGameConfig;
  unsigned long error = 0;
  auto text = win::readFile(path, kGameConfigMaxBytes, error);
  if (!text) {
    if (error == ERROR_FILE_TOO_LARGE || error == ERROR_INVALID_FUNCTION)
      warn(path + " is not a regular file of at most " + std::to_string(kGameConfigMaxBytes) +
           " bytes; it is not read or rewritten");
    else if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
      warn("cannot read " + path + " (" + windowsError(error) + ")");
    return std::nullopt;
  }
  return GameConfigSnapshot{*text};  // the mode is a Unix notion; Windows keeps the attributes
}

void writeBackGameConfig(const std::string& gameFolder, const GameConfigSnapshot& snapshot) {
  std::string path = gameFolder + kGameConfig;
  if (win::isReadOnly(path)) {
    warn(path + " is read-only; the settings are not saved");
    return;
  }
  writeOrWarn(path, rewriteGameConfig(snapshot.text));
}

}  // namespace fakeclient
