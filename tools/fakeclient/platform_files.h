// What each build of the client does its own way for the game folder's files (client_files.cpp):
// the process's own facts and the file operations. A failure comes back with the system's
// words for the message ("system error 13: Permission denied", "Windows error 5: ...").
#pragma once

#include <cstdint>
#include <string>

#include "client_records.h"

namespace fakeclient::platform {

// The pid the launch record, the session markers and the dump name carry.
std::uint32_t ownPid();
// The pid, the working folder and the program's file as the launch record gives them.
ProcessFacts ownProcess();

// Replaces the file atomically, missing folders on the way created; `mode` where the system
// has Unix modes. Nothing is left behind when it fails.
bool replaceFile(const std::string& path, const std::string& bytes, unsigned mode, std::string& error);
// Appends `bytes` in one write at the end of the file (created when missing), so that clients
// started together never interleave their lines.
bool appendToFile(const std::string& path, const std::string& bytes, std::string& error);
// Deletes the file; one that is not there is no error.
bool removeFile(const std::string& path, std::string& error);
// The client may not write the file (one that does not exist yet is writable).
bool isReadOnly(const std::string& path);

}  // namespace fakeclient::platform
