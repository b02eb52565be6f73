/*
 * Reads, replaces, appends to and deletes files through the Win32 wide-character calls, for
 * callers that hold UTF-8 paths. A path goes through widePath on its way to Windows, and the file
 * calls that fail hand back a GetLastError code, which windowsError can turn into text.
 * writeFileAtomic ties the private helpers together: ensureFolders makes the parent, writeAll
 * fills a temporary file held by a Handle, and a move puts it in place.
 */
#include "win_files.h"

#include <windows.h>

#include <algorithm>

namespace fakeclient::win {
namespace {

// Win32 wants '\' in the paths it is given as they are (a "\\?\" prefix, long names).
std::wstring widePath(const std::string& path) {
  std::wstring out = wide(path);
  for (auto& c : out)
    if (c == L'/') c = L'\\';
  return out;
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  bool close() {
    // Closing twice is harmless: the second call finds the invalid value and returns true. A
    // caller can thus close early to learn the result and leave the destructor nothing to do.
    bool ok = !valid() || CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

bool writeAll(HANDLE file, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // WriteFile counts in 32 bits, so the bytes go out in pieces of at most 1 MiB; 2.5 MiB takes
    // rounds of 1, 1 and 0.5 if each is written whole.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20)), written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

// Creates each missing folder on the way to the file's parent. Levels that cannot be made (a
// drive, a share) are passed over; only the parent has to exist in the end.
bool ensureFolders(const std::wstring& filePath) {
  std::size_t last = filePath.rfind(L'\\');
  if (last == std::wstring::npos) return true;
  // For C:\a\b.txt this tries "C:", whose failure is ignored, then "C:\a". The next find gives
  // npos, which is greater than last and ends the loop.
  for (std::size_t at = filePath.find(L'\\'); at <= last; at = filePath.find(L'\\', at + 1))
    if (at > 0) CreateDirectoryW(filePath.substr(0, at).c_str(), nullptr);
  DWORD attributes = GetFileAttributesW(filePath.substr(0, last).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The first call only measures, the second converts. With an explicit length no terminator is
  // counted, and the empty string has to return earlier because the API rejects a length of 0.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string windowsError(unsigned long code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence the
  // cast and the LocalFree below. A code without a text leaves it null and n at 0.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text ? text : L"", n);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
    message.pop_back();
  return "Windows error " + std::to_string(code) + (message.empty() ? "" : ": " + utf8(message));
}

std::string ownFolder() {
  std::wstring path(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  std::size_t cut = path.find_last_of(L"\\/");
  // A failed lookup gives n = 0, so the path is empty, no separator is found and the result is
  // ".".
  return cut == std::wstring::npos ? "." : utf8(path.substr(0, cut));
}

std::optional<std::string> readFile(const std::string& path, std::size_t maxBytes, unsigned long& error) {
  Handle file(CreateFileW(widePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    error = GetLastError();
    return std::nullopt;
  }
  // Only a file on disk: a pipe or device at the name is refused.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    error = ERROR_INVALID_FUNCTION;
    return std::nullopt;
  }
  // Read to the end rather than by the size: pseudo files (Wine's view of /proc) say 0.
  std::string text;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      error = GetLastError();
      return std::nullopt;
    }
    if (got == 0) return text;
    // Checked before the append, so `text` never grows past the limit; a file of exactly maxBytes
    // still passes.
    if (text.size() + got > maxBytes) {
      error = ERROR_FILE_TOO_LARGE;
      return std::nullopt;
    }
    text.append(buffer, got);
  }
}

bool writeFileAtomic(const std::string& path, const std::string& bytes, unsigned long& error) {
  std::wstring target = widePath(path);
  std::wstring tmp = target + L".tmp";
  if (!ensureFolders(target)) {
    error = GetLastError();
    return false;
  }
  // A temporary file left by an interrupted run would make CREATE_NEW fail.
  DeleteFileW(tmp.c_str());
  Handle file(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  bool ok = file.valid() && writeAll(file.get(), bytes) && FlushFileBuffers(file.get());
  // Taken before the close and the delete below, which could overwrite the thread's last error.
  if (!ok) error = GetLastError();
  // The handle shares nothing, so it must be closed before the move can rename the file. A failed
  // close counts only if no earlier error is already recorded.
  if (!file.close() && ok) {
    ok = false;
    error = GetLastError();
  }
  if (ok && !MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
    error = GetLastError();
  }
  if (!ok) DeleteFileW(tmp.c_str());
  return ok;
}

bool appendToFile(const std::string& path, const std::string& bytes, unsigned long& error) {
  // FILE_APPEND_DATA alone: every write goes to the end, so clients started together never
  // interleave their lines.
  Handle file(CreateFileW(widePath(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  bool ok = file.valid() && WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  if (!ok) error = GetLastError();
  return ok;
}

bool removeFile(const std::string& path, unsigned long& error) {
  if (DeleteFileW(widePath(path).c_str())) return true;
  error = GetLastError();
  // `error` stays set even when a missing file makes the result true, so callers must go by the
  // return value.
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool isReadOnly(const std::string& path) {
  DWORD attributes = GetFileAttributesW(widePath(path).c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set; without the first test a missing file would count as
  // read-only.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

}  // namespace fakeclient::win
