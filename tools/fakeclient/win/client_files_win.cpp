// The game folder's files as the Windows client reads them, and the operations the shared
// writers (../client_files.cpp) use. Under Wine the launch record carries Unix paths, the ones
// the launcher on Linux sees.
#include <windows.h>

#include "client_files.h"
#include "game_config.h"
#include "platform_files.h"
#include "win_files.h"

namespace fakeclient {
namespace {

using win::windowsError;

constexpr std::size_t kControlFileMaxBytes = 1 << 20;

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

// Keeps a failed Win32 call's code as the message's words.
bool succeeded(bool ok, unsigned long code, std::string& error) {
  if (!ok) error = windowsError(code);
  return ok;
}

}  // namespace

namespace platform {

// The Windows process id: under Wine not the Unix pid that the launcher started and that the
// window's _NET_WM_PID carries (no Windows call tells that one).
std::uint32_t ownPid() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

ProcessFacts ownProcess() { return {ownPid(), hostPath(currentFolder()), hostPath(ownFile())}; }

// Windows keeps attributes, not a mode: `mode` does not apply.
bool replaceFile(const std::string& path, const std::string& bytes, unsigned, std::string& error) {
  unsigned long code = 0;
  return succeeded(win::writeFileAtomic(path, bytes, code), code, error);
}

bool appendToFile(const std::string& path, const std::string& bytes, std::string& error) {
  unsigned long code = 0;
  return succeeded(win::appendToFile(path, bytes, code), code, error);
}

bool removeFile(const std::string& path, std::string& error) {
  unsigned long code = 0;
  return succeeded(win::removeFile(path, code), code, error);
}

bool isReadOnly(const std::string& path) { return win::isReadOnly(path); }

}  // namespace platform

std::optional<std::string> readControlFile(const std::string& path) {
  unsigned long error = 0;
  auto text = win::readFile(path, kControlFileMaxBytes, error);
  if (!text && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
    warn("cannot read " + path + " (" + windowsError(error) + "); using the defaults");
  return text;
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

}  // namespace fakeclient
