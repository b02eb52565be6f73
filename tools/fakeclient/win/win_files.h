// Win32 file helpers of the Windows stand-in client. Paths are UTF-8; '/' and '\' both separate.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace fakeclient::win {

std::wstring wide(const std::string& utf8);
std::string utf8(const std::wstring& wide);
// "Windows error N: <system text>".
std::string windowsError(unsigned long code);

// The folder of this program's own file.
std::string ownFolder();

// Whole file; nullopt (and `error` set) when it is missing, unreadable, not a disk file or
// longer than `maxBytes`.
std::optional<std::string> readFile(const std::string& path, std::size_t maxBytes, unsigned long& error);
// Replaces `path` with `bytes` through a temporary file beside it, flushed and moved over the
// old one, so a crash leaves the old file or the new one, never a torn one. Missing folders on
// the way are created. False with the error when it failed; nothing is left behind.
bool writeFileAtomic(const std::string& path, const std::string& bytes, unsigned long& error);
// Appends `bytes` in one write at the end of the file (created when missing).
bool appendToFile(const std::string& path, const std::string& bytes, unsigned long& error);
// Deletes the file; one that is not there is no error.
bool removeFile(const std::string& path, unsigned long& error);
// The file's attributes have the read-only flag.
bool isReadOnly(const std::string& path);

}  // namespace fakeclient::win
