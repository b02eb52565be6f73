// Stateless transfer helpers shared by everything that moves files: HTTPS download into memory,
// HTTPS download into a file with resume, SHA-256 of a file, gunzip of a file.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace varnok::net {

// While set, every running transfer aborts at its next progress notification.
extern std::atomic<bool> transferCancelFlag;

enum class TransferResult { Ok = 0, Cancelled = 1, FileError = 2, Failed = 3 };

// True only when the transfer completed and the status was exactly 200. `body` is emptied first.
bool downloadToMemory(const std::string& url, std::string& body);

// Fresh file (resumeOffset 0) expects 200, a resumed one (appending from resumeOffset) 206.
// fileCounter receives resumeOffset + bytes received; aggregateCounter every positive increase.
TransferResult downloadToFile(const std::string& url, const std::string& targetPath,
                              std::atomic<std::int64_t>* fileCounter,
                              std::atomic<std::int64_t>* aggregateCounter, std::int64_t resumeOffset);

// 64 lower-case hex digits, or empty when the file cannot be read.
std::string sha256FileHex(const std::string& path);

// Unpacks a gzip file (plain files pass through unchanged). False on corrupt or truncated input
// or a write failure; the partial output is left for the caller to delete.
bool gunzipFile(const std::string& gzipPath, const std::string& outputPath);

}  // namespace varnok::net
